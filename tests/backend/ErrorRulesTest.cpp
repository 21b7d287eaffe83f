/*
 * Checks the error-mapping functions with tables of inputs and expected results.
 * classifyInviteError turns a thrown error or a BackendError record into an InviteError code plus
 * an optional wait in seconds. inviteErrorMessage and remainingTimeText turn that into catalogue
 * keys with a rounded-up time. friendlyErrorMessage decides whether an error's own text reaches
 * the user or is replaced by a translated generic sentence.
 */
#include "backend/BackendErrors.h"
#include "backend/ErrorRules.h"
#include "i18n/Translator.h"

#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Builds a BackendError with status 400 and the argument after the code left empty.
BackendError record(const char* message, const char* code = "", const char* hint = "")
{
    return BackendError(QString::fromUtf8(message), QString::fromLatin1(code), {}, QString::fromUtf8(hint), 400);
}

} // namespace

// Codes in the message are recognised case-sensitively in a fixed order, and beat the error code.
// The RESEND_TOO_SOON wait is read from a hint of the form "retry after N seconds", in either case
// but with single spaces. The code PT429 also maps to RESEND_TOO_SOON. Code 42501 splits on the
// message into NOT_AUTHENTICATED or FORBIDDEN. Network wording counts as NETWORK, but "timer
// outage" does not.
TEST(ClassifyInviteError, FirstMatchingRuleWins)
{
    struct Case
    {
        BackendError error;
        InviteError expected;
    };
    const Case cases[] = {
        {record("ACCOUNT_EXISTS: has an account"), {"ACCOUNT_EXISTS", std::nullopt}},
        // Both codes present: the earlier one in recognition order.
        {record("INVITE_NOT_FOUND or INVITATION_NOT_FOUND"), {"INVITATION_NOT_FOUND", std::nullopt}},
        {record("RESEND_TOO_SOON", "P0001", "Retry after 120 seconds"), {"RESEND_TOO_SOON", 120}},
        {record("RESEND_TOO_SOON", "P0001", "try later"), {"RESEND_TOO_SOON", std::nullopt}},
        {record("rate limited", "PT429", "retry after 90 seconds"), {"RESEND_TOO_SOON", 90}},
        {record("rate limited", "PT429", "retry  after 90 seconds"), {"RESEND_TOO_SOON", std::nullopt}},
        // A server code in the message outranks the error code.
        {record("INVITE_EXPIRED", "42501"), {"INVITE_EXPIRED", std::nullopt}},
        {record("caller must be authenticated", "42501"), {"NOT_AUTHENTICATED", std::nullopt}},
        {record("permission denied for table", "42501"), {"FORBIDDEN", std::nullopt}},
        {record("TypeError: Failed to fetch"), {"NETWORK", std::nullopt}},
        {record("Network request failed"), {"NETWORK", std::nullopt}},
        {record("request timed out"), {"NETWORK", std::nullopt}},
        {record("Time out waiting"), {"NETWORK", std::nullopt}},
        {record("TIMEOUT"), {"NETWORK", std::nullopt}},
        {record("timer outage"), {"UNKNOWN", std::nullopt}},
        {record("account_exists"), {"UNKNOWN", std::nullopt}},
        {record(""), {"UNKNOWN", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyInviteError(c.error), c.expected) << c.error.message().toStdString();

    EXPECT_EQ(classifyInviteError(NetworkError(QStringLiteral("fetch failed: Connection refused"))).code, "NETWORK");
    // A thrown value that is no error class, here an int, still yields UNKNOWN.
    EXPECT_EQ(classifyInviteError(std::make_exception_ptr(42)).code, "UNKNOWN");
}

// Waits round up to the unit shown: 0.2 gives 1 s, 59.5 gives 60 s, 60 gives 1 min, 90 gives 2
// min, 3600 gives 1 h and 3601 gives 2 h. A wait of zero or none uses the key without a time.
TEST(InviteErrorMessage, KeysAndRemainingTime)
{
    struct Case
    {
        const char* code;
        std::optional<double> wait;
        CatalogueText expected;
    };
    const auto withTime = [](const char* key, const char* time) {
        return CatalogueText{QString::fromLatin1(key), {{QStringLiteral("time"), QString::fromLatin1(time)}}};
    };
    const Case cases[] = {
        {"RESEND_TOO_SOON", 90, withTime("invites.errors.resendTooSoonIn", "2 min")},
        {"RESEND_TOO_SOON", std::nullopt, {"invites.errors.resendTooSoon", {}}},
        {"RESEND_TOO_SOON", 0, {"invites.errors.resendTooSoon", {}}},
        {"SEND_THROTTLED", 0.2, withTime("invites.errors.sendCooldownIn", "1 s")},
        {"SEND_THROTTLED", 59.5, withTime("invites.errors.sendCooldownIn", "60 s")},
        {"SEND_THROTTLED", 60, withTime("invites.errors.sendCooldownIn", "1 min")},
        {"SEND_THROTTLED", 3600, withTime("invites.errors.sendCooldownIn", "1 h")},
        {"SEND_THROTTLED", 3601, withTime("invites.errors.sendCooldownIn", "2 h")},
        // A wait is named only for the two cooldown codes.
        {"INVITE_SEND_LIMIT", 30, {"invites.errors.sendLimit", {}}},
        {"INVALID_SERVICE_TYPE", std::nullopt, {"invites.errors.generic", {}}},
        {"FORBIDDEN", std::nullopt, {"invites.errors.generic", {}}},
        {"NOT_AUTHENTICATED", std::nullopt, {"invites.errors.sessionExpired", {}}},
        {"INVITE_EXPIRED", std::nullopt, {"invites.errors.expired", {}}},
        {"NETWORK", std::nullopt, {"invites.errors.network", {}}},
        {"SOMETHING_NEW", std::nullopt, {"invites.errors.generic", {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inviteErrorMessage(QString::fromLatin1(c.code), c.wait), c.expected) << c.code;
    // NaN and negative waits both become "1 s".
    EXPECT_EQ(remainingTimeText(std::nan("")), "1 s");
    EXPECT_EQ(remainingTimeText(-5), "1 s");
}

// Platform-client exceptions show their text. BackendError records, network and database errors,
// and non-errors are shown as the generic sentence. An AppError is shown only if it is non-empty,
// at most 160 characters, and free of technical markers. "Cannot SELECT here" is hidden, while
// "Selected plan is archived" is shown.
TEST(FriendlyErrorMessage, ShowsOnlyShortMessagesMeantForPeople)
{
    appTranslator().setLanguage(QStringLiteral("en"));
    const QString generic = QStringLiteral("Something went wrong. Please try again.");
    const QString wrongPassword = QStringLiteral("Invalid login credentials");
    struct Case
    {
        std::exception_ptr error;
        QString expected;
    };
    const Case cases[] = {
        // Auth answers are exceptions of the platform client: their text reaches the user.
        {std::make_exception_ptr(BackendException(wrongPassword, "invalid_credentials", {}, {}, 400)), wrongPassword},
        // REST and server-function errors are records: never shown.
        {std::make_exception_ptr(BackendError(QStringLiteral("Patient not found"), "P0002")), generic},
        {std::make_exception_ptr(AppError(QStringLiteral("duplicate key value violates unique constraint"))), generic},
        {std::make_exception_ptr(AppError(QStringLiteral("Cannot SELECT here"))), generic},
        {std::make_exception_ptr(AppError(QStringLiteral("Selected plan is archived"))), QStringLiteral("Selected plan is archived")},
        {std::make_exception_ptr(AppError(QStringLiteral("new row violates row-level security policy"))), generic},
        {std::make_exception_ptr(AppError(QStringLiteral("PGRST116: no rows"))), generic},
        {std::make_exception_ptr(AppError(QStringLiteral("Edge Function returned a non-2xx status code"))), generic},
        {std::make_exception_ptr(NetworkError(QStringLiteral("fetch failed: Host unreachable"))), generic},
        {std::make_exception_ptr(DatabaseError(QStringLiteral("disk is full"))), generic},
        {std::make_exception_ptr(AppError(QString(160, QLatin1Char('a')))), QString(160, QLatin1Char('a'))},
        {std::make_exception_ptr(AppError(QString(161, QLatin1Char('a')))), generic},
        {std::make_exception_ptr(AppError(QString())), generic},
        {std::make_exception_ptr(42), generic},
    };
    for (const Case& c : cases)
        EXPECT_EQ(friendlyErrorMessage(c.error), c.expected);

    // The string overload follows the same rules as the exception form.
    EXPECT_EQ(friendlyErrorMessage(QStringLiteral("Email not confirmed")), "Email not confirmed");
    EXPECT_EQ(friendlyErrorMessage(QStringLiteral("undefined is not a function")), generic);
}

TEST(FriendlyErrorMessage, GenericTextFollowsTheInterfaceLanguage)
{
    appTranslator().setLanguage(QStringLiteral("es"));
    EXPECT_EQ(friendlyErrorMessage(QString()), QString::fromUtf8("Se ha producido un error. Inténtelo de nuevo."));
    // The translator is global, so English is restored for later tests.
    appTranslator().setLanguage(QStringLiteral("en"));
}
