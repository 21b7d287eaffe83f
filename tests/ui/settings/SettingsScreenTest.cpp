/*
 * Drives the settings screen against a scriptable account fake, a real sync service over a test
 * mirror and scripted backend, and host fakes for the theme, image picker and link opener.
 * FakeAccount records every request and has switches for each fault. Its updateProfile applies a
 * patch to `current` and emits `changed`, which the screen reacts to. SetUp builds the sync
 * service, but the screen is only built in start(), so a test can first set the account,
 * connectivity or stored keys. TearDown destroys the screen, then waits for any sync run to end.
 */
#include "ui/settings/SettingsScreen.h"

#include "core/AppError.h"
#include "core/Connectivity.h"
#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"
#include "host/fakes/FakeHostServices.h"
#include "i18n/Translator.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/DangerZoneCard.h"
#include "ui/settings/NotificationsCard.h"
#include "ui/settings/ProfileCard.h"
#include "ui/settings/SecurityCard.h"
#include "ui/settings/SyncCard.h"
#include "ui/shell/ThemeController.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/TextField.h"

#include "support/TempDir.h"
#include "sync/SyncTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace sapor {
namespace {

// The signed-in user's id: the profile's id, and what the sync service's user provider returns.
const QString USER = QStringLiteral("u-1");

// The account as the backend would answer, with named faults.
class FakeAccount final : public AccountSettings
{
public:
    // The signed-in profile, set by SetUp before any screen exists. signOut resets it to nullopt.
    std::optional<UserProfile> current;
    QList<QJsonObject> patches;
    QList<QByteArray> uploads;
    // Bytes served by downloadAvatar, keyed by the exact avatar address. Any address not in the
    // map throws a 404 BackendError.
    QHash<QString, QByteArray> storedPictures; // by avatar address
    QStringList downloads;
    // Fault switches read on each call, so a test can flip them between clicks.
    bool failUpdates = false;
    bool failUploads = false;
    bool passwordAccepted = true;
    QList<std::pair<QString, QString>> passwordChanges;
    // When set, deleteAccount throws a copy of this error after counting the attempt.
    std::optional<BackendError> deletionError;
    int deletions = 0;
    int signOuts = 0;

    std::optional<UserProfile> profile() const override { return current; }

    // The patch is recorded before the failure check, so tests can inspect what was sent even when
    // it fails. Only string values fill the text fields; null or non-string values clear
    // full_name, phone and avatar_url to nullopt and email to empty. `changed` is emitted only
    // when the update succeeds.
    QCoro::Task<void> updateProfile(QJsonObject patch) override
    {
        patches.append(patch);
        if (failUpdates)
            throw NetworkError(QStringLiteral("offline"));
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            const auto text = it.value().isString() ? std::optional<QString>(it.value().toString()) : std::nullopt;
            if (it.key() == QLatin1String("full_name"))
                current->full_name = text;
            else if (it.key() == QLatin1String("email"))
                current->email = text.value_or(QString());
            else if (it.key() == QLatin1String("phone"))
                current->phone = text;
            else if (it.key() == QLatin1String("avatar_url"))
                current->avatar_url = text;
            else if (it.key() == QLatin1String("notification_prefs"))
                current->notification_prefs = it.value().toObject();
        }
        Q_EMIT changed();
        co_return;
    }
    QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword) override
    {
        passwordChanges.append({currentPassword, newPassword});
        const bool accepted = passwordAccepted; // a copy: see FakeImagePicker
        co_return accepted;
    }
    // The picture is recorded even when the upload then fails, so tests can count attempts and
    // check the sent size. On success the returned address ends in "avatar.png?v=2", which the
    // upload test looks for.
    QCoro::Task<QString> uploadAvatar(QByteArray picture, QString) override
    {
        uploads.append(picture);
        if (failUploads)
            throw BackendError(QStringLiteral("storage refused"), {}, {}, {}, 500);
        co_return QStringLiteral("https://backend.test/storage/v1/object/public/avatars/u-1/avatar.png?v=2");
    }
    QCoro::Task<void> removeAvatar() override { co_return; }
    QCoro::Task<QByteArray> downloadAvatar(QString address) override
    {
        downloads.append(address);
        const auto stored = storedPictures.constFind(address);
        if (stored == storedPictures.constEnd())
            throw BackendError(QStringLiteral("Object not found"), {}, {}, {}, 404);
        const QByteArray bytes = *stored; // a copy: see FakeImagePicker
        co_return bytes;
    }
    // Counting comes before the throw, so refused deletions are counted too; the deletion test
    // expects 3 for two failures and one success.
    QCoro::Task<void> deleteAccount() override
    {
        ++deletions;
        if (deletionError)
            throw *deletionError;
        co_return;
    }
    // Clearing the profile and emitting `changed` lets the screen see the signed-out state.
    QCoro::Task<void> signOut() override
    {
        ++signOuts;
        current.reset();
        Q_EMIT changed();
        co_return;
    }
};

// The avatar address points at a stored picture, so starting the screen requests exactly one
// download. The preferences hold only email_marketing = true, the "stored" value the notifications
// test checks against defaults.
UserProfile anaProfile()
{
    UserProfile profile;
    profile.id = USER;
    profile.email = QStringLiteral("ana@clinic.test");
    profile.full_name = QStringLiteral("Ana Ruiz");
    profile.role = QStringLiteral("nutritionist");
    profile.avatar_url = QStringLiteral("https://backend.test/storage/v1/object/public/avatars/u-1/avatar.jpg?v=1");
    profile.phone = QStringLiteral("+34 600 111 222");
    profile.notification_prefs = QJsonObject{{"email_marketing", true}};
    return profile;
}

// `screen` is declared last, so it is destroyed before the fakes and services it references.
struct SettingsScreenTest : ::testing::Test
{
    FakeAccount account;
    test::Mirror mirror;
    test::ScriptedBackend backend;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    std::unique_ptr<SyncService> sync;
    fakes::FakeWindowControl window;
    fakes::FakeDarkModePreference systemDark;
    MemoryKeyValueStore keyValues;
    std::unique_ptr<ThemeController> theme;
    fakes::FakeImagePicker picker;
    fakes::FakeOpener opener;
    test::TempDir files;
    std::unique_ptr<SettingsScreen> screen;

    void SetUp() override
    {
        account.current = anaProfile();
        // Every backend request gets 200 with an empty array, so sync runs succeed without
        // changing anything.
        backend.transport.onAnyRequest([](const HttpRequest&) { return test::jsonResponse(200, QJsonArray()); });
        // The user provider is a lambda that calls an inner coroutine lambda at once and returns
        // its task, which yields USER.
        sync = std::make_unique<SyncService>(SyncService::Dependencies{
            mirror.local, mirror.bookkeeping, backend.client,
            [] { return []() -> QCoro::Task<std::optional<QString>> { co_return USER; }(); }, online, failures});
        appTranslator().setLanguage(QStringLiteral("en"));
    }

    void start()
    {
        // Built here rather than in SetUp so the controller starts from whatever `keyValues` and
        // `systemDark` the test has already set.
        theme = std::make_unique<ThemeController>(keyValues, systemDark, window);
        theme->start();
        // Knows only "patient-1", the client of the plan the sync tests dead-letter; every other
        // id has no name.
        const PatientNameLookup names = [](const QString& id) {
            return id == QLatin1String("patient-1") ? std::optional<QString>(QStringLiteral("Bruno Sala")) : std::nullopt;
        };
        screen = std::make_unique<SettingsScreen>(SettingsServices{account, sync->status(), *theme, online, picker, opener,
                                                                   names, [] { return false; },
                                                                   QStringLiteral("https://altavia.test/")});
        // Tall enough that every card is laid out and visible. Visibility checks such as the
        // offline note depend on the widgets actually being shown.
        screen->resize(900, 2400);
        screen->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The screen goes first; then the test waits up to 10 s for a sync run started by the test
        // or the screen. This way none is still running when the fixture's members are destroyed.
        // The language is reset because the translator is global.
        screen.reset();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !sync->status().state().isSyncing; }, 10000));
        appTranslator().setLanguage(QStringLiteral("en"));
    }

    // Writes a flat-coloured image file to the temporary directory. The upload test expects to see
    // this same colour after a successful upload.
    QString picture(const char* name, QSize size, const char* format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x2f, 0x85, 0x5a));
        image.save(files.path(QString::fromLatin1(name)), format);
        return files.path(QString::fromLatin1(name));
    }
};

// The colour in the middle of the round picture, or nothing while it shows the initial.
std::optional<QColor> shownPictureColour(const ProfileCard& card)
{
    // A null pixmap means the card is showing the initial as text. The centre pixel is sampled
    // because the picture is drawn round.
    const QPixmap shown = card.picture()->pixmap();
    if (shown.isNull())
        return std::nullopt;
    return shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2);
}

// Encodes a 96×96 flat image in memory, used as the bytes the fake account serves for an avatar.
QByteArray encodedPicture(QColor colour, const char* format)
{
    QImage image(QSize(96, 96), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST_F(SettingsScreenTest, TheAvatarIsDownloadedOnceAndAFailedOrForeignDownloadShowsTheInitial)
{
    const QString stored = *anaProfile().avatar_url;
    const struct
    {
        const char* name;
        std::optional<QByteArray> served; // nothing: the download fails
        bool shown;
    } cases[] = {
        {"a picture", encodedPicture(Qt::red, "png"), true},
        {"a failed download", std::nullopt, false},
        {"a page that is no picture", QByteArray("<html>not found</html>"), false},
    };
    // Each case rebuilds the screen from scratch: a real picture is shown, while a failed download
    // or HTML bytes leave the initial in place.
    for (const auto& c : cases) {
        account.storedPictures.clear();
        account.downloads.clear();
        if (c.served)
            account.storedPictures.insert(stored, *c.served);
        screen.reset();
        start();
        ProfileCard* profile = screen->profileCard();
        // Waits until the download has been requested, then gives its result 20 ms to be applied.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !account.downloads.isEmpty(); }, 2000)) << c.name;
        QTest::qWait(20);
        EXPECT_EQ(shownPictureColour(*profile).has_value(), c.shown) << c.name;
        if (!c.shown) {
            // "A" is the first letter of the profile's full name.
            EXPECT_EQ(profile->picture()->text(), "A") << c.name;
        }
        // After `changed`, the download list must still hold the address once, even after a failed
        // download. The screen does not fetch the same address again.
        Q_EMIT account.changed();
        QTest::qWait(20);
        EXPECT_EQ(account.downloads, QStringList{stored}) << c.name << ": once per address";
    }
}

TEST_F(SettingsScreenTest, AFailedAvatarUploadKeepsTheOldAvatar)
{
    account.storedPictures.insert(*anaProfile().avatar_url, encodedPicture(Qt::red, "png"));
    start();
    ProfileCard* profile = screen->profileCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPictureColour(*profile).has_value(); }, 2000));
    picker.chosen = picture("me.png", {800, 800}, "png");

    // Refused by the storage, or stored but not saved on the profile.
    for (const bool storageRefuses : {true, false}) {
        account.failUploads = storageRefuses;
        account.failUpdates = !storageRefuses;
        QTest::mouseClick(profile->uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return profile->uploadButton()->isEnabled(); }, 2000));
        EXPECT_EQ(account.current->avatar_url, anaProfile().avatar_url);
        EXPECT_EQ(shownPictureColour(*profile), QColor(Qt::red)) << "the old picture stays";
        EXPECT_EQ(profile->photoError()->text(), "Something went wrong. Please try again.");
    }
    ASSERT_EQ(account.uploads.size(), 2);
    // The chosen file is 800×800; the bytes actually sent are 512×512.
    EXPECT_EQ(QImage::fromData(account.uploads.first()).size(), QSize(512, 512)); // scaled before upload

    account.failUploads = false;
    account.failUpdates = false;
    // With both faults off, the patch carries the returned address and the error hides. The new
    // picture is shown from the local file, so the download count stays at the single one from
    // start().
    QTest::mouseClick(profile->uploadButton(), Qt::LeftButton);
    EXPECT_TRUE(account.patches.last().value("avatar_url").toString().endsWith("avatar.png?v=2"));
    EXPECT_FALSE(profile->photoError()->isVisible());
    EXPECT_EQ(shownPictureColour(*profile), QColor(0x2f, 0x85, 0x5a)) << "the new picture, from the chosen file";
    EXPECT_EQ(account.downloads.size(), 1) << "the uploaded picture is not downloaded again";
}

TEST_F(SettingsScreenTest, AvatarRefusalsHappenBeforeAnyUpload)
{
    start();
    ProfileCard* profile = screen->profileCard();
    QFile gif(files.path(QStringLiteral("me.gif")));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="));
    gif.close();
    picker.chosen = gif.fileName();
    // The refusal comes from preparing the file, before any upload call. A picker with no choice
    // then counts as cancelled and changes nothing.
    QTest::mouseClick(profile->uploadButton(), Qt::LeftButton);
    EXPECT_EQ(profile->photoError()->text(), "Use PNG, JPG, or WebP.");
    EXPECT_TRUE(account.uploads.isEmpty());
    picker.chosen.reset(); // cancelled: nothing changes
    QTest::mouseClick(profile->uploadButton(), Qt::LeftButton);
    EXPECT_TRUE(account.uploads.isEmpty());
}

TEST_F(SettingsScreenTest, OfflineAtStartShowsWhatNeedsTheBackendAsUnavailable)
{
    // Clearing the stored preferences leaves no values to show, which the notifications card
    // answers with the unavailable note.
    account.current->notification_prefs.reset();
    online.setOnline(false);
    start();
    NotificationsCard* notifications = screen->notificationsCard();
    EXPECT_TRUE(notifications->unavailableNote()->isVisible());
    EXPECT_FALSE(notifications->toggle(QStringLiteral("push_messages"))->isVisible());
    EXPECT_FALSE(screen->profileCard()->uploadButton()->isEnabled());
    EXPECT_FALSE(screen->profileCard()->removeButton()->isEnabled());
    EXPECT_TRUE(screen->profileCard()->findChild<QLabel*>(QStringLiteral("offlineNote"))->isVisible());

    // Even with the right word typed, deletion stays disabled while offline. Going online below
    // re-enables it and the upload button without rebuilding the screen.
    screen->dangerZoneCard()->confirmField()->setText(QStringLiteral("DELETE"));
    Q_EMIT screen->dangerZoneCard()->confirmField()->edited(QStringLiteral("DELETE"));
    EXPECT_FALSE(screen->dangerZoneCard()->deleteButton()->isEnabled());

    online.setOnline(true);
    EXPECT_TRUE(screen->profileCard()->uploadButton()->isEnabled());
    EXPECT_TRUE(screen->dangerZoneCard()->deleteButton()->isEnabled());
}

TEST_F(SettingsScreenTest, ProfileSaveSaysWhatHappened)
{
    start();
    ProfileCard* profile = screen->profileCard();
    // Opens edit mode, replaces the field text and saves, as a user would for one field.
    const auto edit = [&](TextField* field, const QString& text) {
        QTest::mouseClick(profile->editButton(), Qt::LeftButton);
        field->setText(text);
        QTest::mouseClick(profile->saveButton(), Qt::LeftButton);
    };
    // Surrounding spaces are trimmed before sending; a whitespace-only phone is sent as null.
    edit(profile->phoneField(), QStringLiteral("  +39 333 000  "));
    EXPECT_EQ(account.patches.last().value("phone"), "+39 333 000");
    EXPECT_EQ(profile->status()->text(), "Profile updated successfully");
    EXPECT_FALSE(profile->isEditing());

    edit(profile->phoneField(), QStringLiteral("   "));
    EXPECT_TRUE(account.patches.last().value("phone").isNull());

    // Changing the email gets its own message about confirming the new address.
    edit(profile->emailField(), QStringLiteral("ana.ruiz@clinic.test"));
    EXPECT_EQ(profile->status()->text(), "A confirmation email has been sent to your new address");

    // A failed save keeps the card in edit mode with the typed name, so nothing the user entered
    // is lost.
    account.failUpdates = true;
    edit(profile->nameField(), QStringLiteral("Ana R."));
    EXPECT_EQ(profile->status()->text(), "Something went wrong. Please try again.");
    EXPECT_TRUE(profile->isEditing());
    EXPECT_EQ(profile->nameField()->text(), "Ana R."); // what was typed stays
}

TEST_F(SettingsScreenTest, ANotificationSwitchSendsTheWholeSetAndMovesAtOnce)
{
    start();
    NotificationsCard* notifications = screen->notificationsCard();
    QCheckBox* logged = notifications->toggle(QStringLiteral("patient_logged_meal"));
    EXPECT_TRUE(notifications->toggle(QStringLiteral("email_marketing"))->isChecked()); // stored
    EXPECT_FALSE(logged->isChecked());                                                  // default
    // One click sends the whole set of ten keys, not just the changed one. Stored values
    // (email_marketing) and defaults (weekly_nutrition_report true) are filled in alongside the
    // new value.
    logged->click();
    ASSERT_EQ(account.patches.size(), 1);
    const QJsonObject sent = account.patches.first().value("notification_prefs").toObject();
    EXPECT_EQ(sent.size(), 10);
    EXPECT_EQ(sent.value("patient_logged_meal"), true);
    EXPECT_EQ(sent.value("email_marketing"), true);
    EXPECT_EQ(sent.value("weekly_nutrition_report"), true);
    EXPECT_EQ(notifications->status()->text(), "Preferences saved.");

    account.failUpdates = true;
    QCheckBox* water = notifications->toggle(QStringLiteral("patient_water_goal"));
    // On failure the switch keeps its new position instead of flipping back, and the error shows
    // in the card's status.
    water->click();
    EXPECT_FALSE(water->isChecked()); // keeps its new position
    EXPECT_TRUE(logged->isChecked());
    EXPECT_EQ(notifications->status()->text(), "Something went wrong. Please try again.");
}

TEST_F(SettingsScreenTest, ThemeFromTheOlderKeyAndSystemFollowsTheOperatingSystem)
{
    // Only the legacy dark-mode key is stored; the controller reads it as dark when no theme key
    // exists.
    keyValues.setValue(SettingKeys::LEGACY_DARK_MODE, QStringLiteral("true"));
    systemDark.set(false);
    start();
    EXPECT_TRUE(screen->themeButton(QStringLiteral("dark"))->isChecked());
    // Choosing "system" writes "system" to the theme key and then follows `systemDark` live:
    // turning it on makes the theme dark without another click.
    QTest::mouseClick(screen->themeButton(QStringLiteral("system")), Qt::LeftButton);
    EXPECT_TRUE(screen->themeButton(QStringLiteral("system"))->isChecked());
    EXPECT_FALSE(screen->themeButton(QStringLiteral("dark"))->isChecked());
    EXPECT_EQ(keyValues.value(SettingKeys::THEME), "system");
    EXPECT_FALSE(theme->isDark());
    systemDark.set(true);
    EXPECT_TRUE(theme->isDark());
}

TEST_F(SettingsScreenTest, LanguageChoiceSwitchesTheScreenAndTheLegalPages)
{
    start();
    SegmentedControl* language = screen->languageControl();
    const auto chosenOption = [language] {
        for (QPushButton* option : language->findChildren<QPushButton*>())
            if (option->isChecked())
                return option;
        return static_cast<QPushButton*>(nullptr);
    };
    // Right arrow on the checked option moves to the next language: English, then Spanish, then
    // Italian.
    QTest::keyClick(chosenOption(), Qt::Key_Right);
    EXPECT_EQ(appTranslator().currentLanguage(), "es");
    // The link text is compared with translate() after the switch, so it must have been
    // retranslated into Spanish.
    EXPECT_EQ(screen->findChild<QPushButton*>(QStringLiteral("privacyLink"))->text(), translate("settings.privacyPolicy"));
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("privacyLink")), Qt::LeftButton);
    QTest::keyClick(chosenOption(), Qt::Key_Right);
    EXPECT_EQ(appTranslator().currentLanguage(), "it");
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("termsLink")), Qt::LeftButton);
    // The Spanish privacy page has no language segment, while the Italian terms page gets the /it/
    // segment; the opener records both in order.
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl("https://altavia.test/privacy"), QUrl("https://altavia.test/it/terms")}));
}

TEST_F(SettingsScreenTest, PasswordChangeChecksBeforeSending)
{
    start();
    SecurityCard* security = screen->securityCard();
    // Fills all three fields, then emits `edited` on the confirm field so the card re-checks
    // whether it can submit, and clicks submit.
    const auto submit = [&](const char* current, const char* next, const char* confirm) {
        security->currentField()->setText(QString::fromLatin1(current));
        security->newField()->setText(QString::fromLatin1(next));
        security->confirmField()->setText(QString::fromLatin1(confirm));
        Q_EMIT security->confirmField()->edited(security->confirmField()->text());
        QTest::mouseClick(security->submitButton(), Qt::LeftButton);
    };
    // An empty current password keeps submit disabled. The short and mismatched entries are
    // refused locally, so changePassword is never reached.
    submit("", "whatever1", "whatever1");
    EXPECT_FALSE(security->submitButton()->isEnabled());
    submit("old-secret", "short", "short");
    EXPECT_EQ(security->status()->text(), "Password must be at least 8 characters.");
    submit("old-secret", "new-secret-1", "new-secret-2");
    EXPECT_EQ(security->status()->text(), "Passwords don't match.");
    EXPECT_TRUE(account.passwordChanges.isEmpty());

    // A rejected change shows the generic error and keeps the current password typed. An accepted
    // one clears the new-password field.
    account.passwordAccepted = false;
    submit("wrong", "new-secret-1", "new-secret-1");
    EXPECT_EQ(security->status()->text(), "Something went wrong. Please try again.");
    EXPECT_EQ(security->currentField()->text(), "wrong");

    account.passwordAccepted = true;
    submit("old-secret", "new-secret-1", "new-secret-1");
    EXPECT_EQ(security->status()->text(), "Password updated.");
    EXPECT_TRUE(security->newField()->text().isEmpty());
    EXPECT_EQ(account.passwordChanges.last(), std::make_pair(QStringLiteral("old-secret"), QStringLiteral("new-secret-1")));
}

TEST_F(SettingsScreenTest, AccountDeletionNeedsItsWordAndSignsOutWhenDone)
{
    start();
    DangerZoneCard* danger = screen->dangerZoneCard();
    // Sets the text and emits `edited` so the card re-checks the confirmation word.
    const auto type = [&](const QString& text) {
        danger->confirmField()->setText(text);
        Q_EMIT danger->confirmField()->edited(text);
    };
    type(QStringLiteral("delet"));
    EXPECT_FALSE(danger->deleteButton()->isEnabled());
    type(QStringLiteral("  delete "));
    EXPECT_TRUE(danger->deleteButton()->isEnabled());

    // An error carrying this code gets the translated own-gym message and no sign-out. An error
    // with another code gets the generic text.
    account.deletionError = BackendError(QStringLiteral("update or delete violates foreign key"), QStringLiteral("23503"));
    QTest::mouseClick(danger->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(danger->status()->text(), translate("settings.deleteAccountOwnsGym"));
    EXPECT_EQ(account.signOuts, 0);

    account.deletionError = BackendError(QStringLiteral("boom"), QStringLiteral("XX000"));
    QTest::mouseClick(danger->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(danger->status()->text(), "Something went wrong. Please try again.");

    account.deletionError.reset();
    QTest::mouseClick(danger->deleteButton(), Qt::LeftButton);
    // Three attempts in all; only the last succeeds, and it signs out exactly once.
    EXPECT_EQ(account.deletions, 3);
    EXPECT_EQ(account.signOuts, 1);
}

TEST_F(SettingsScreenTest, SpanishNeedsTheSpanishWord)
{
    appTranslator().setLanguage(QStringLiteral("es"));
    start();
    DangerZoneCard* danger = screen->dangerZoneCard();
    // In Spanish the English word is refused, and the Spanish word with a leading space is
    // accepted after trimming.
    for (const auto& [typed, enabled] : {std::pair{"delete", false}, std::pair{" eliminar", true}}) {
        danger->confirmField()->setText(QString::fromLatin1(typed));
        Q_EMIT danger->confirmField()->edited(QString::fromLatin1(typed));
        EXPECT_EQ(danger->deleteButton()->isEnabled(), enabled) << typed;
    }
}

TEST_F(SettingsScreenTest, SyncCardShowsGivenUpChangesWithTheirPatients)
{
    // One meal plan for "patient-1" is tried once and then given up on. The dead-letter count is
    // refreshed before start() so the card shows it from the beginning.
    mirror.insert(QStringLiteral("meal_plans"), test::planRow(QStringLiteral("plan-1"), USER, {{"client_id", "patient-1"}}));
    mirror.bookkeeping.markRowAttempt(QStringLiteral("meal_plans"), QStringLiteral("plan-1"));
    mirror.bookkeeping.deadLetterRow(QStringLiteral("meal_plans"), QStringLiteral("plan-1"), QStringLiteral("name too long"));
    sync->status().refreshDeadLetterCount();
    start();
    SyncCard* card = screen->syncCard();
    EXPECT_EQ(card->lastSyncLabel()->text(), "Last sync: —");
    EXPECT_TRUE(card->deadLetteredLabel()->isVisible());
    EXPECT_TRUE(card->deadLetteredLabel()->text().startsWith("1 change was given up on"));
    EXPECT_EQ(card->deadLetteredNames()->text(), "Stuck on: Bruno Sala");
    // After the run ends, the last-sync label must show something other than the dash shown before
    // any sync.
    QTest::mouseClick(card->syncNowButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sync->status().state().isSyncing; }, 10000));
    EXPECT_NE(card->lastSyncLabel()->text(), "Last sync: —");
}

// PNGs for a person to look at: three languages, light and dark.
TEST_F(SettingsScreenTest, Screenshots)
{
    // Same dead-lettered plan as the sync card test, so the screenshots include the given-up
    // change.
    mirror.insert(QStringLiteral("meal_plans"), test::planRow(QStringLiteral("plan-1"), USER, {{"client_id", "patient-1"}}));
    mirror.bookkeeping.markRowAttempt(QStringLiteral("meal_plans"), QStringLiteral("plan-1"));
    mirror.bookkeeping.deadLetterRow(QStringLiteral("meal_plans"), QStringLiteral("plan-1"), QStringLiteral("name too long"));
    sync->status().refreshDeadLetterCount();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    for (const char* language : {"en", "es", "it"}) {
        for (const bool dark : {false, true}) {
            appTranslator().setLanguage(QString::fromLatin1(language));
            // The theme key is written before start() because the theme controller is rebuilt
            // there and reads it when it starts.
            keyValues.setValue(SettingKeys::THEME, dark ? QStringLiteral("dark") : QStringLiteral("light"));
            start();
            // On the window's background, as inside the application's layout.
            QWidget page;
            page.setObjectName(QStringLiteral("pageBackground"));
            page.setAttribute(Qt::WA_StyledBackground);
            auto* layout = new QVBoxLayout(&page);
            layout->setContentsMargins(0, 0, 0, 0);
            // Adding the screen to the layout makes it a child of `page`, drawn on the page
            // background.
            layout->addWidget(screen.get());
            page.resize(900, 2500);
            page.show();
            QCoreApplication::processEvents();
            const QString name = QStringLiteral(SCREENSHOT_DIR "/settings-%1-%2.png")
                                     .arg(QString::fromLatin1(language), dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(page.grab().save(name));
            // Reset before `page` leaves scope: deleting the screen removes it from `page` first,
            // so the page's destruction does not delete it a second time.
            screen.reset();
        }
    }
}

} // namespace
} // namespace sapor
