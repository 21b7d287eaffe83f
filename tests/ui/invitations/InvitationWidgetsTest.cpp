// The invite dialog and the pending invitations, driven as a nutritionist would, against a
// scripted backend, with screenshots in light and dark.
#include "Await.h"
#include "support/FakeTransport.h"
#include "store/StoreFixture.h"

#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/TimeColumns.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/invitations/PatientInviteStore.h"
#include "domain/patients/PatientStore.h"
#include "host/fakes/FakeHostServices.h"
#include "i18n/Translator.h"
#include "store/Database.h"
#include "ui/invitations/EditInviteEmailDialog.h"
#include "ui/invitations/InviteActionsRow.h"
#include "ui/invitations/InvitePatientDialog.h"
#include "ui/invitations/OpenInvitesBox.h"
#include "ui/invitations/PendingInvitationsWidget.h"
#include "ui/invitations/PendingRelationsBox.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Id of the signed-in professional: the services lambda returns it, and every seeded relation is
// stored under it, so loadPatients(PRO) finds them.
const QString PRO = QStringLiteral("11111111-1111-4111-8111-111111111111");
// Fixed instant that the ManualClock starts at; every time in the seeded rows is an offset from
// it, so texts such as "Invited 3 days ago" do not depend on when the test runs.
const qint64 NOW = QDateTime(QDate(2026, 3, 18), QTime(10, 0)).toUTC().toMSecsSinceEpoch();
// One day in milliseconds, used both for invite expiry times and for relation ages.
const qint64 DAY = 86'400'000;
// REST and RPC paths the scripted transport answers; a test registers a reply for a path before
// the click that should reach it.
const QString INVITE_CLIENT = QStringLiteral("rest/v1/rpc/invite_client");
const QString CREATE = QStringLiteral("rest/v1/rpc/create_professional_invite");
const QString LIST = QStringLiteral("rest/v1/professional_invites");
const QString RESEND = QStringLiteral("rest/v1/rpc/resend_invitation");
const QString UPDATE = QStringLiteral("rest/v1/rpc/update_professional_invite_email");

// Builds one row as the invite list endpoint returns it, created three days before NOW. When
// sentAt is omitted, sent_at is JSON null, which is the never-emailed case.
QJsonObject inviteRow(const QString& id, const QString& email, int sendCount, qint64 expiresAt,
                      std::optional<qint64> sentAt = std::nullopt)
{
    return {{"id", id},
            {"email", email},
            {"service_type", "nutrition"},
            {"created_at", isoFromMs(NOW - 3 * DAY)},
            {"expires_at", isoFromMs(expiresAt)},
            {"sent_at", sentAt ? QJsonValue(isoFromMs(*sentAt)) : QJsonValue(QJsonValue::Null)},
            {"send_count", sendCount}};
}

// Reply of the create and update RPCs: a one-element array carrying the token and URL built from
// the id, expiring fourteen days after NOW. The tests compare the copied and shown link against
// this URL.
QJsonArray linkAnswer(const QString& id)
{
    return {QJsonObject{{"invite_id", id},
                        {"token", "k7Hq2" + id},
                        {"url", "https://altaviasapor.com/invite/k7Hq2" + id},
                        {"expires_at", isoFromMs(NOW + 14 * DAY)}}};
}

// A 400 reply whose code and message pick the text a dialog shows. For example, a CLIENT_NOT_FOUND
// reply is expected to open the no-account box rather than an error.
HttpResponse serverError(const QString& code, const QString& message)
{
    return jsonResponse(400, QJsonObject{{"code", code}, {"message", message}});
}

// Members are constructed in declaration order, and later ones take references to earlier ones:
// http uses settings and transport, and services uses the stores, fakes and toasts. Reordering
// them would hand out references to unbuilt objects. window comes last, so it is destroyed first,
// and its child widgets go before the services they hold.
struct InvitationWidgetsFixture : ::testing::Test
{
    ManualClock clock{NOW};
    // Lives after clock and keeps it installed as the time source for the whole test.
    ScopedClockOverride clockOverride{clock};
    StoreFile file;
    BackendSettings settings{QUrl(QStringLiteral("http://127.0.0.1:54321")), QStringLiteral("anon-key")};
    FakeTransport transport;
    BackendClient http{settings, transport};
    ServerOperations operations{http};
    // Starts online; tests flip it to check the offline states and the reload that follows on
    // reconnect.
    ManualOnlineStatus online{true};
    PatientStore patients{file.local};
    PatientInvitations invitations{operations, file.local, patients};
    PatientInviteStore invites{{operations, online, [] { return QStringLiteral("en"); }}};
    fakes::FakeClipboard clipboard;
    fakes::FakeOpener opener;
    Toasts toasts;
    InvitationServices services{invites, invitations, patients, online, clipboard, opener, toasts, [] { return PRO; }};
    QWidget window;

    void SetUp() override
    {
        // Language and appearance act across the whole process, so each test starts from English
        // and light mode whatever ran before.
        appTranslator().setLanguage(QStringLiteral("en"));
        appearance().apply(false);
        window.resize(760, 900);
        // Top-aligned layout that practice() and the tests add the widget under test to.
        auto* layout = new QVBoxLayout(&window);
        layout->setAlignment(Qt::AlignTop);
        // Shown so isVisible() checks on child widgets can be true, because a widget only counts
        // as visible when its ancestors are shown.
        window.show();
    }
    // Puts light mode back in case a test switched to dark.
    void TearDown() override { appearance().apply(false); }

    // Scripts a fixed reply for one method and path. The tests register a new reply for the same
    // path between clicks and expect the latest one to be used.
    void answer(const QByteArray& method, const QString& path, HttpResponse response)
    {
        transport.on(method, path, [response](const HttpRequest&) { return response; });
    }
    // Messages of the toasts visible now, in order; tests check last() for the newest one.
    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast& toast : toasts.visible())
            texts << toast.message;
        return texts;
    }
    // Seeds a pending relation with invited_at in seconds, as the database column holds it. A
    // profile row is written only when an email is given, so the no-email case has no profile at
    // all and its row is expected to read "No name".
    void pendingPatient(const QString& relationId, const QString& clientId, std::optional<QString> name,
                        std::optional<QString> email, qint64 invitedAtMs)
    {
        file.build().relation({{"id", relationId}, {"professional_id", PRO}, {"client_id", clientId},
                               {"status", "pending"}, {"invited_at", invitedAtMs / 1000}});
        if (email)
            file.build().profile({{"id", clientId}, {"email", *email}, {"full_name", name ? QVariant(*name) : QVariant()},
                                  {"role", "client"}});
    }
    // A practice with two pending patients and three invites by link.
    PendingInvitationsWidget* practice()
    {
        // Three days old, so the reminder button is enabled.
        pendingPatient("rel-ana", "c-ana", QStringLiteral("Ana Belén Rodríguez"), QStringLiteral("ana.rodriguez@correo.es"),
                       NOW - 3 * DAY);
        // Two hours old with no name. The row is expected to show its address, and the reminder
        // wait to read "Available in 22 h": 24 h minus the 2 h that have passed.
        pendingPatient("rel-new", "c-new", std::nullopt, QStringLiteral("giulia.ricci@posta.it"), NOW - 2 * 3600'000);
        // No profile, which gives the "No name" row.
        pendingPatient("rel-ghost", "c-ghost", std::nullopt, std::nullopt, NOW - 9 * DAY);
        patients.loadPatients(PRO);
        // Three invites by link: one emailed a minute ago with one send; one at five sends,
        // expected to be at the email limit; and one never sent that expired a day ago.
        answer("GET", LIST,
               jsonResponse(200, QJsonArray{inviteRow("inv-fresh", "marta.soler@example.com", 1, NOW + 12 * DAY, NOW - 60'000),
                                            inviteRow("inv-limit", "paolo.conti@example.it", 5, NOW + 9 * DAY, NOW - DAY),
                                            inviteRow("inv-old", "late.patient@example.com", 0, NOW - DAY)}));
        auto* widget = new PendingInvitationsWidget(services, &window);
        window.layout()->addWidget(widget);
        widget->show();
        // Lets the list request and its scripted answer run through the event loop before any
        // checks.
        QTest::qWait(20);
        return widget;
    }
    // Finds a link invite by the exact text of its address label, or returns nullptr, which
    // callers check with ASSERT_TRUE.
    OpenInviteItem* item(PendingInvitationsWidget* widget, const QString& email)
    {
        for (OpenInviteItem* candidate : widget->linkInvitesBox()->items())
            if (candidate->addressLabel()->text() == email)
                return candidate;
        return nullptr;
    }
    void screenshot(QWidget* widget, const QString& name)
    {
        // SCREENSHOT_DIR is a compile-time string; the folder is created if missing, and the short
        // wait lets pending paint events run before grab().
        QDir().mkpath(SCREENSHOT_DIR);
        QTest::qWait(50);
        widget->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }
};

} // namespace

TEST_F(InvitationWidgetsFixture, AnAddressWithoutAnAccountLeadsToAnInviteByLink)
{
    auto* dialog = InvitePatientDialog::openOver(&window, services);
    QPointer<InvitePatientDialog> alive(dialog);
    // With the field empty, the submit button starts disabled.
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    QTest::keyClicks(dialog->emailField()->input(), QStringLiteral("not an address"));
    // An invalid address is rejected on submit without any request reaching the transport.
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->emailField()->error(), "Please enter a valid email address.");
    EXPECT_TRUE(transport.requests.isEmpty());

    dialog->emailField()->input()->clear();
    // Typed with capitals; the mailto checked below expects it lowercased.
    QTest::keyClicks(dialog->emailField()->input(), QStringLiteral("Lucia.Navarro@Example.com"));
    EXPECT_TRUE(dialog->emailField()->error().isEmpty());
    // The server reports that no account has this address, which should open the no-account box
    // instead of an error, and write no relation to the local database.
    answer("POST", INVITE_CLIENT, serverError("P0002", "CLIENT_NOT_FOUND: no account has this address"));
    // Return in the field submits just like the button does.
    QTest::keyClick(dialog->emailField()->input(), Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_TRUE(dialog->noAccountBox()->isVisible());
    EXPECT_TRUE(dialog->emailField()->error().isEmpty());
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT count(*) FROM professional_clients")).toLongLong(), 0);

    // Going offline while the no-account box is open disables creating the link and shows the
    // hint; going back online reverses both.
    online.setOnline(false);
    EXPECT_FALSE(dialog->createInviteButton()->isEnabled());
    EXPECT_TRUE(dialog->createOfflineHint()->isVisible());
    screenshot(dialog, QStringLiteral("invite-dialog-no-account-offline"));
    online.setOnline(true);
    EXPECT_TRUE(dialog->createInviteButton()->isEnabled());
    EXPECT_FALSE(dialog->createOfflineHint()->isVisible());

    answer("POST", CREATE, jsonResponse(200, linkAnswer("inv-9")));
    QTest::mouseClick(dialog->createInviteButton(), Qt::LeftButton);
    QTest::qWait(10);
    ASSERT_TRUE(dialog->createdView());
    EXPECT_TRUE(dialog->createdView()->isVisible());
    EXPECT_EQ(dialog->linkLabel()->text(), "https://altaviasapor.com/invite/k7Hq2inv-9");
    // Plain text, so a URL from the server is shown as literal text and never rendered as markup.
    EXPECT_EQ(dialog->linkLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dialog->inviteActions()->emailButton()->isEnabled());
    EXPECT_EQ(dialog->inviteActions()->emailButton()->text(), "Send by email");
    // Copying puts the exact server URL on the fake clipboard and shows a toast.
    QTest::mouseClick(dialog->inviteActions()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard.text, "https://altaviasapor.com/invite/k7Hq2inv-9");
    EXPECT_EQ(toastTexts().last(), "Link copied");
    // The mail-app button opens one mailto URL whose path is the invited address in lowercase.
    QTest::mouseClick(dialog->inviteActions()->mailAppButton(), Qt::LeftButton);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].scheme(), "mailto");
    EXPECT_EQ(opener.opened[0].path(), "lucia.navarro@example.com");
    screenshot(dialog, QStringLiteral("invite-dialog-created"));

    // Done closes the dialog and deletes it; the QPointer goes null once the wait has run the
    // deferred deletion.
    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_FALSE(alive);
}

TEST_F(InvitationWidgetsFixture, RegisteredPatientsAreInvitedOrToldTheyAreAlready)
{
    auto* dialog = InvitePatientDialog::openOver(&window, services);
    QPointer<InvitePatientDialog> alive(dialog);
    QTest::keyClicks(dialog->emailField()->input(), QStringLiteral("sofia.romano@example.it"));
    // Offline, a submit is refused at once with a message in the field, and no request is sent.
    online.setOnline(false);
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->emailField()->error(), "No connection. Invites are sent online only, and nothing is queued.");
    EXPECT_TRUE(transport.requests.isEmpty());
    online.setOnline(true);
    // The already-invited reply is shown as its own sentence in the field.
    answer("POST", INVITE_CLIENT, serverError("23505", "CLIENT_ALREADY_INVITED: this patient is already invited or active"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(dialog->emailField()->error(), "This patient is already invited or active");
    screenshot(dialog, QStringLiteral("invite-dialog-already-invited"));

    // An unrecognised server error falls back to a generic message, shown both in the field and as
    // a toast.
    answer("POST", INVITE_CLIENT, serverError("XX000", "violates check constraint"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(dialog->emailField()->error(), "Something went wrong. Please try again.");
    EXPECT_EQ(toastTexts().last(), "Something went wrong. Please try again.");

    // Success: a toast, and the new relation reaches the patient store. The dialog stays open for
    // a moment and is gone within 600 ms.
    answer("POST", INVITE_CLIENT,
           jsonResponse(200, QJsonArray{QJsonObject{{"relation_id", "rel-1"}, {"client_id", "c-1"}, {"client_email", "sofia.romano@example.it"}}}));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(toastTexts().last(), "Invitation sent successfully");
    ASSERT_EQ(patients.state().patients.size(), 1);
    EXPECT_TRUE(alive);
    QTest::qWait(600);
    EXPECT_FALSE(alive);
}

TEST_F(InvitationWidgetsFixture, TheLinkInviteDialogShowsTheServersReason)
{
    // Opened straight in link mode, so the submit goes to the create RPC rather than
    // invite_client.
    auto* dialog = InvitePatientDialog::openOver(&window, services, InvitePatientDialog::Mode::InviteByLink);
    QTest::keyClicks(dialog->emailField()->input(), QStringLiteral("daniel.ortega@example.com"));
    // The account-exists reply is turned into a sentence that sends the user to the add screen.
    answer("POST", CREATE, serverError("23505", "ACCOUNT_EXISTS: invite this person from the add screen"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(dialog->emailField()->error(), "This address already has an account. Invite them directly from the add screen.");
    screenshot(dialog, QStringLiteral("link-invite-dialog-account-exists"));

    // Offline, this mode's submit button is expected to be disabled outright.
    online.setOnline(false);
    EXPECT_FALSE(dialog->submitButton()->isEnabled());
    dialog->close();
}

TEST_F(InvitationWidgetsFixture, PendingInvitationsShowEachInvitesState)
{
    // Builds the seeded practice and waits for its invite list reply.
    PendingInvitationsWidget* widget = practice();
    const QList<PendingRelationRow*> rows = widget->relationsBox()->rows();
    // One row per pending relation, including the one with no profile.
    ASSERT_EQ(rows.size(), 3);
    QStringList names;
    for (PendingRelationRow* row : rows)
        names << row->nameLabel()->text();
    EXPECT_TRUE(names.contains("Ana Belén Rodríguez"));
    EXPECT_TRUE(names.contains("giulia.ricci@posta.it"));
    EXPECT_TRUE(names.contains("No name"));
    // Rows are matched by label text, because their order is not checked.
    for (PendingRelationRow* row : rows) {
        if (row->nameLabel()->text() == "Ana Belén Rodríguez") {
            EXPECT_EQ(row->ageLabel()->text(), "Invited 3 days ago");
            EXPECT_TRUE(row->resendButton()->isEnabled());
        } else if (row->nameLabel()->text() == "giulia.ricci@posta.it") {
            EXPECT_EQ(row->ageLabel()->text(), "Invited today");
            EXPECT_FALSE(row->resendButton()->isEnabled());
            EXPECT_EQ(row->reminderHint()->text(), "Available in 22 h");
        }
    }

    ASSERT_EQ(widget->linkInvitesBox()->items().size(), 3);
    OpenInviteItem* fresh = item(widget, "marta.soler@example.com");
    OpenInviteItem* limit = item(widget, "paolo.conti@example.it");
    OpenInviteItem* expired = item(widget, "late.patient@example.com");
    ASSERT_TRUE(fresh && limit && expired);
    // One send reads "Emailed once". The expiry is twelve days after NOW, shown as a date in the
    // label.
    EXPECT_EQ(fresh->detailLabel()->text(), "Emailed once · Expires Mar 30, 2026");
    EXPECT_FALSE(fresh->actions()->emailButton()->isEnabled());
    EXPECT_EQ(fresh->actions()->emailButton()->text(), "Send again");
    // sent_at is one minute before NOW, and the hint expects four minutes left, which implies a
    // five-minute wait between sends.
    EXPECT_EQ(fresh->actions()->hintLabel()->text(), "Available in 4 min");
    EXPECT_TRUE(limit->actions()->copyButton()->isEnabled());
    EXPECT_FALSE(limit->actions()->emailButton()->isEnabled());
    // With five sends recorded, copying stays enabled but emailing is disabled, and the hint
    // points to the link instead.
    EXPECT_EQ(limit->actions()->hintLabel()->text(), "This invite reached its email limit. Share the link instead.");
    // An expired invite hides copy and offers a new link.
    EXPECT_FALSE(expired->actions()->copyButton()->isVisible());
    EXPECT_TRUE(expired->actions()->newLinkButton()->isEnabled());
    screenshot(&window, QStringLiteral("pending-invitations-light"));
    // The same window is captured in dark mode, then light mode is restored before the language
    // checks.
    appearance().apply(true);
    screenshot(&window, QStringLiteral("pending-invitations-dark"));
    appearance().apply(false);
    // Switching language updates widgets that already exist: the copy button reads in Spanish
    // without the list being rebuilt.
    appTranslator().setLanguage(QStringLiteral("es"));
    EXPECT_EQ(limit->actions()->copyButton()->text(), "Copiar enlace");
    screenshot(&window, QStringLiteral("pending-invitations-es"));
    appTranslator().setLanguage(QStringLiteral("it"));
    screenshot(&window, QStringLiteral("pending-invitations-it"));
    appTranslator().setLanguage(QStringLiteral("en"));

    // Offline: a link not fetched yet cannot be copied, nothing can be sent, and the box says why.
    online.setOnline(false);
    // The list rows carry no URL, so a link not fetched yet cannot be copied offline. Editing is
    // off, the mail app is hidden, and the hint says nothing is queued.
    EXPECT_FALSE(fresh->actions()->copyButton()->isEnabled());
    EXPECT_FALSE(fresh->editButton()->isEnabled());
    EXPECT_FALSE(fresh->actions()->mailAppButton()->isVisible());
    EXPECT_EQ(fresh->actions()->hintLabel()->text(), "Reconnect to send. Nothing is queued.");
    EXPECT_TRUE(widget->linkInvitesBox()->noticeLabel()->isVisible());
    // Reminders to pending patients are disabled offline too.
    for (PendingRelationRow* row : rows)
        EXPECT_FALSE(row->resendButton()->isEnabled());
    screenshot(&window, QStringLiteral("pending-invitations-offline"));

    // Back online, the invites are read again.
    const int listReads = transport.requestsTo(LIST).size();
    online.setOnline(true);
    QTest::qWait(10);
    EXPECT_EQ(transport.requestsTo(LIST).size(), listReads + 1);
}

TEST_F(InvitationWidgetsFixture, RemindingAndCancellingAPendingPatient)
{
    PendingInvitationsWidget* widget = practice();
    PendingRelationRow* ana = nullptr;
    for (PendingRelationRow* row : widget->relationsBox()->rows())
        if (row->nameLabel()->text() == "Ana Belén Rodríguez")
            ana = row;
    ASSERT_TRUE(ana);
    // The reply carries the new invited_at as NOW.
    answer("POST", RESEND, jsonResponse(200, QJsonArray{QJsonObject{{"relation_id", "rel-ana"}, {"invited_at", isoFromMs(NOW)}}}));
    QTest::mouseClick(ana->resendButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(toastTexts().last(), "Reminder sent.");
    // The stored invited_at is replaced with the server's value in seconds, NOW / 1000.
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT invited_at FROM professional_clients WHERE id = 'rel-ana'")).toLongLong(),
              NOW / 1000);
    // The row refreshes to today, and the wait restarts at the full 24 h.
    EXPECT_EQ(ana->ageLabel()->text(), "Invited today");
    EXPECT_FALSE(ana->resendButton()->isEnabled());
    EXPECT_EQ(ana->reminderHint()->text(), "Available in 24 h");

    // Cancelling works offline and asks first.
    online.setOnline(false);
    QTest::mouseClick(ana->cancelButton(), Qt::LeftButton);
    auto* confirm = window.findChild<ConfirmDialog*>();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->cancelButton()->text(), "Back");
    screenshot(confirm, QStringLiteral("cancel-invitation-confirm"));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    QTest::qWait(10);
    EXPECT_EQ(toastTexts().last(), "Invitation cancelled");
    // After confirming, the row is gone and the relation is marked pending_sync = 1, so it is
    // recorded locally for a later sync.
    EXPECT_EQ(widget->relationsBox()->rows().size(), 2);
    EXPECT_EQ(file.db().queryValue(QStringLiteral("SELECT pending_sync FROM professional_clients WHERE id = 'rel-ana'")).toLongLong(), 1);
}

TEST_F(InvitationWidgetsFixture, CorrectingAnInvitesAddress)
{
    PendingInvitationsWidget* widget = practice();
    // Uses the invite emailed a minute ago, whose edit button is enabled online.
    OpenInviteItem* fresh = item(widget, "marta.soler@example.com");
    ASSERT_TRUE(fresh);
    QTest::mouseClick(fresh->editButton(), Qt::LeftButton);
    auto* dialog = window.findChild<EditInviteEmailDialog*>();
    ASSERT_TRUE(dialog);
    QPointer<EditInviteEmailDialog> alive(dialog);
    // The dialog opens filled with the current address.
    EXPECT_EQ(dialog->emailField()->text(), "marta.soler@example.com");
    // Select-all makes the typed text replace the old address instead of appending to it.
    dialog->emailField()->input()->selectAll();
    QTest::keyClicks(dialog->emailField()->input(), QStringLiteral("marta.soler@"));
    // A half-typed address is refused on save.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->emailField()->error(), "Please enter a valid email address.");
    // Typing continues from the half address and completes it with a capitalised domain; the
    // request body is expected to carry it lowercased.
    QTest::keyClicks(dialog->emailField()->input(), QStringLiteral("Example.org"));
    answer("POST", UPDATE, jsonResponse(200, linkAnswer("inv-fresh")));
    // Return saves, the dialog closes, and a toast warns that the old link is dead.
    QTest::keyClick(dialog->emailField()->input(), Qt::Key_Return);
    QTest::qWait(10);
    EXPECT_FALSE(alive);
    EXPECT_EQ(toastTexts().last(), "Email updated. The previous link no longer works.");
    EXPECT_EQ(QJsonDocument::fromJson(transport.requestsTo(UPDATE).last().body).object().value("p_email"), "marta.soler@example.org");
    EXPECT_TRUE(item(widget, "marta.soler@example.org"));
    // left(15) is exactly "Not emailed yet", so only the start of the detail text is checked.
    EXPECT_EQ(item(widget, "marta.soler@example.org")->detailLabel()->text().left(15), "Not emailed yet");
}

TEST_F(InvitationWidgetsFixture, CopyingFetchesALinkNotKnownYet)
{
    PendingInvitationsWidget* widget = practice();
    OpenInviteItem* limit = item(widget, "paolo.conti@example.it");
    // The invite's list row has no URL, so copying is expected to call the create RPC with its
    // address and copy the returned URL.
    answer("POST", CREATE, jsonResponse(200, linkAnswer("inv-limit")));
    // Driven by keyboard: Space on the focused button triggers the copy.
    limit->actions()->copyButton()->setFocus();
    QTest::keyClick(limit->actions()->copyButton(), Qt::Key_Space);
    QTest::qWait(10);
    EXPECT_EQ(clipboard.text, "https://altaviasapor.com/invite/k7Hq2inv-limit");
    EXPECT_EQ(QJsonDocument::fromJson(transport.requestsTo(CREATE).last().body).object().value("p_email"), "paolo.conti@example.it");
    // Known now, so it can be copied offline too.
    online.setOnline(false);
    EXPECT_TRUE(limit->actions()->copyButton()->isEnabled());
}

TEST_F(InvitationWidgetsFixture, OverlongTypedTextNeitherStretchesNorBreaksTheList)
{
    // Each repeat is 11 characters with a bell and a tab, 13,750 characters in all.
    const QString longName = QString(QStringLiteral("Ana\u0007\tMaría ")).repeated(1250);
    // An address of 10,012 characters, used both for the relation's profile and for an invite.
    const QString longEmail = QString(10'000, QLatin1Char('a')) + QStringLiteral("@example.com");
    pendingPatient("rel-long", "c-long", longName, longEmail, NOW - DAY);
    patients.loadPatients(PRO);
    answer("GET", LIST, jsonResponse(200, QJsonArray{inviteRow("inv-long", longEmail, 0, NOW + DAY)}));
    auto* widget = new PendingInvitationsWidget(services, &window);
    window.layout()->addWidget(widget);
    widget->show();
    QTest::qWait(20);

    ASSERT_EQ(widget->relationsBox()->rows().size(), 1);
    PendingRelationRow* row = widget->relationsBox()->rows().first();
    // The control characters are expected to collapse so each repeat reads as two words with one
    // space. The label is cut to 47 characters plus an ellipsis: 48 in all.
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("Ana María Ana María Ana María Ana María Ana Mar\u2026"));
    // Plain text, so the typed name is never read as markup.
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    // The tooltip lets the cut name be read, as escaped text of a readable length.
    EXPECT_TRUE(row->nameLabel()->toolTip().contains(QStringLiteral("Ana María Ana María")));
    // The tooltip holds the readable start of the name, but stays under 700 characters.
    EXPECT_LT(row->nameLabel()->toolTip().size(), 700);
    EXPECT_EQ(row->ageLabel()->text(), "Invited yesterday");
    ASSERT_EQ(widget->linkInvitesBox()->items().size(), 1);
    // The address label is cut to the same 48 characters as the name.
    EXPECT_EQ(widget->linkInvitesBox()->items().first()->addressLabel()->text().size(), 48);
    // The cut texts keep the widget's preferred width under 1000 pixels, so the window is not
    // stretched.
    EXPECT_LT(widget->sizeHint().width(), 1000);
    screenshot(&window, QStringLiteral("pending-invitations-overlong"));

    // Its confirmation and the address dialog stay a dialog's width too.
    OpenInviteItem* invite = widget->linkInvitesBox()->items().first();
    // Delete opens a confirmation, which is measured and then rejected so it has no effect.
    QTest::mouseClick(invite->deleteButton(), Qt::LeftButton);
    auto* confirm = window.findChild<ConfirmDialog*>();
    ASSERT_TRUE(confirm);
    EXPECT_LT(confirm->sizeHint().width(), 800);
    confirm->reject();
    // The edit dialog opens filled with the 10,012-character address.
    QTest::mouseClick(invite->editButton(), Qt::LeftButton);
    auto* edit = window.findChild<EditInviteEmailDialog*>();
    ASSERT_TRUE(edit);
    EXPECT_LT(edit->sizeHint().width(), 800);
    // An address longer than mail can deliver to is refused before any request.
    const int requests = transport.requests.size();
    // Saving the prefilled address is refused in the field, and the request count stays the same.
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    EXPECT_EQ(edit->emailField()->error(), "Please enter a valid email address.");
    EXPECT_EQ(transport.requests.size(), requests);
    edit->reject();
}

TEST_F(InvitationWidgetsFixture, TheInviteDialogRefusesOverlongAddressesAndCutsLongOnesInItsText)
{
    auto* dialog = InvitePatientDialog::openOver(&window, services);
    // insert() puts the whole address in at once instead of as ten thousand key events.
    dialog->emailField()->input()->insert(QString(10'000, QLatin1Char('a')) + QStringLiteral("@example.com"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->emailField()->error(), "Please enter a valid email address.");
    // The overlong address is refused without any request, and the dialog keeps its width.
    EXPECT_TRUE(transport.requests.isEmpty());
    EXPECT_LT(dialog->sizeHint().width(), 800);

    // The longest deliverable address is invited, and the text that names it stays readable.
    const QString longest = QString(240, QLatin1Char('a')) + QStringLiteral("@example.com");
    dialog->emailField()->input()->clear();
    dialog->emailField()->input()->insert(longest);
    // With no account for it, the no-account box opens and the link is created for the same
    // address.
    answer("POST", INVITE_CLIENT, serverError("P0002", "CLIENT_NOT_FOUND: no account has this address"));
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    QTest::qWait(10);
    answer("POST", CREATE, jsonResponse(200, linkAnswer("inv-long")));
    QTest::mouseClick(dialog->createInviteButton(), Qt::LeftButton);
    QTest::qWait(10);
    ASSERT_TRUE(dialog->createdView());
    // The create request carries the 252-character address unchanged.
    EXPECT_EQ(QJsonDocument::fromJson(transport.requestsTo(CREATE).last().body).object().value("p_email"), longest);
    // The created view names the address, yet the dialog still stays under 800 pixels wide.
    EXPECT_LT(dialog->sizeHint().width(), 800);
    screenshot(dialog, QStringLiteral("invite-dialog-created-long-address"));
    dialog->close();
}
