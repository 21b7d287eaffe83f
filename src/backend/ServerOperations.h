#pragma once

#include "backend/BackendClient.h"
#include "backend/ErrorRules.h"
#include "core/AppError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <optional>
#include <type_traits>

namespace sapor {

// The outcome of a checked server call: the parsed data, or an invite error code.
template<typename T>
struct RpcOutcome
{
    std::optional<T> data;
    InviteError error;

    static RpcOutcome success(T value) { return {std::move(value), {}}; }
    static RpcOutcome failure(InviteError error) { return {std::nullopt, std::move(error)}; }
    bool ok() const { return data.has_value(); }
};

// A server function call to be queued and replayed later by the sync engine.
struct RpcCall
{
    QString fn;
    QJsonObject args;
    bool operator==(const RpcCall&) const = default;
};

struct InvitedClient
{
    QString relationId;
    QString clientId;
    QString clientEmail;
};

struct InviteLink
{
    QString inviteId;
    QString token;
    QString url;
    QString expiresAt;
};

struct ResentInvitation
{
    QString relationId;
    QString invitedAt;
};

struct InviteDelivery
{
    QString delivery;  // "resend" or "dry-run"
    std::optional<QString> recipientMasked;
    std::optional<QString> url;
};

struct ReminderResult
{
    bool rateLimited = false;
    qint64 nextAllowedMs = 0;
};

// Calls a server function and parses the first row (or the object) it returns. The parser turns
// that data into T, or nothing when it is not the expected shape or a needed field is missing or
// not text. Never throws. The parser is taken as it is, not as a std::function: callers pass a
// lambda inside a co_await expression, where GCC 12 destroys a converted temporary wrongly.
template<typename T, typename Parser>
    requires std::is_invocable_r_v<std::optional<T>, Parser, const QJsonValue&>
QCoro::Task<RpcOutcome<T>> callRpc(BackendClient& http, QString name, QJsonObject args, Parser parser)
{
    QJsonValue result;
    try {
        result = co_await http.rpc(name, args);
    } catch (const std::exception& error) {
        co_return RpcOutcome<T>::failure(classifyInviteError(error));
    }
    const QJsonValue data = result.isArray() ? result.toArray().at(0) : result;
    std::optional<T> parsed = parser(data);
    if (!parsed)
        co_return RpcOutcome<T>::failure({InviteCode::Unknown, std::nullopt});
    co_return RpcOutcome<T>::success(std::move(*parsed));
}

// The queued server functions, as calls for the offline queue.
RpcCall setPatientAnthroFormulaCall(const QString& clientId, const QString& formula);
RpcCall setPatientDemographicsCall(const QString& clientId, const QJsonValue& sex, const QJsonValue& birthDate);
RpcCall setPatientGoalCall(const QString& clientId, const QJsonValue& goal);
RpcCall deletePatientCall(const QString& clientId);
// Called directly while the backend is reachable; queued when it is not (a merge of the same
// flags can be replayed safely).
inline constexpr char MERGE_NOTIFICATION_PREFS[] = "merge_notification_prefs";
RpcCall mergeNotificationPrefsCall(const QJsonObject& patch);

// The rule for send_patient_reminder's answer: its instant, else now + 24 hours. A P0429
// error is the rate limit (its details give the instant); any other error is rethrown.
ReminderResult reminderResultFromAnswer(const QJsonValue& answer);
ReminderResult reminderResultFromError(const BackendError& error);

// The catalogue key for a failed delete_account.
QString deleteAccountErrorKey(const std::exception& error);

// The avatar's object name for a picture type: png, webp, anything else jpg.
QString avatarObjectName(const QString& userId, const QString& mimeType);

// Every direct server operation of the application. Throwing calls throw BackendError /
// NetworkError; checked calls never throw.
class ServerOperations
{
public:
    explicit ServerOperations(BackendClient& http) : m_http(http) {}

    // Server functions called directly.
    QCoro::Task<InvitedClient> inviteClient(QString email);
    QCoro::Task<QJsonValue> mergeNotificationPrefs(QJsonObject patch);
    QCoro::Task<void> touchLastSeen();
    QCoro::Task<ReminderResult> sendPatientReminder(QString clientId, QString reason);
    // Nothing when there is no other professional or the call failed.
    QCoro::Task<std::optional<QString>> crossProfessionalName(QString professionalId, QString clientId);
    QCoro::Task<void> deleteAccount();
    // Replays a queued call.
    QCoro::Task<QJsonValue> replay(RpcCall call);

    // The checked invite family.
    QCoro::Task<RpcOutcome<InviteLink>> createProfessionalInvite(QString email, QString serviceType);
    QCoro::Task<RpcOutcome<InviteLink>> updateProfessionalInviteEmail(QString inviteId, QString email);
    QCoro::Task<RpcOutcome<QString>> deleteProfessionalInvite(QString inviteId);
    QCoro::Task<RpcOutcome<ResentInvitation>> resendInvitation(QString relationId);
    // The send-professional-invite edge function; the language is the interface language.
    QCoro::Task<RpcOutcome<InviteDelivery>> sendProfessionalInvite(QString inviteId, QString language);

    // Direct table operations.
    QCoro::Task<QJsonObject> readProfile(QString userId);
    QCoro::Task<void> updateProfile(QString userId, QJsonObject fields);
    QCoro::Task<QJsonValue> readRoleConfirmed(QString userId);
    QCoro::Task<void> updateRole(QString userId, QString role, bool confirmed);
    QCoro::Task<QJsonValue> readProfileLanguage(QString userId);
    QCoro::Task<QJsonArray> listOpenProfessionalInvites();
    QCoro::Task<QJsonArray> activeTrainingProfessionals(QString clientId);
    QCoro::Task<QJsonArray> patientRoutines(QString clientId);
    // Foods whose column contains the text, ignoring case; at most 50, by name.
    QCoro::Task<QJsonArray> searchFoods(QString column, QString text);
    QCoro::Task<QJsonObject> readFood(QString id);
    QCoro::Task<QJsonArray> notificationsSince(QString userId, QString sinceIso);

    // The avatars bucket. Upload returns the public address with a cache-busting "?v=".
    QCoro::Task<QString> uploadAvatar(QString userId, QByteArray picture, QString mimeType);
    QCoro::Task<void> removeAvatar(QString userId);
    // The picture at an avatar address. Only public objects of this backend's avatars bucket
    // are fetched: any other address, an error status or an answer larger than an avatar
    // throws.
    QCoro::Task<QByteArray> downloadAvatar(QString address);

private:
    BackendClient& m_http;
};

} // namespace sapor
