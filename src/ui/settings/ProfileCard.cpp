/*
 * Builds the profile section: a photo row with upload and removal, a read-only form of name,
 * e-mail and phone, and an editor that takes the form's place while editing. refresh() re-derives
 * every label, the avatar and each button's enabled state from the account's profile, the online
 * status and the busy flags, and it runs on every account change, connectivity change and language
 * change. save, uploadPhoto and removePhoto are coroutines that set a busy flag, await the
 * account, then check a QPointer before touching the card again, because the card may be deleted
 * while they wait. m_avatar caches one downloaded picture per address so a refresh does not fetch
 * it again.
 */
#include "ui/settings/ProfileCard.h"

#include "core/Connectivity.h"
#include "host/ImagePicker.h"
#include "i18n/Translator.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/AvatarPicture.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Side of the square avatar label and of the round pixmap drawn into it.
constexpr int PICTURE_PX = 64;

QString initialOf(const UserProfile& profile)
{
    for (const QString& text : {profile.full_name.value_or(QString()).trimmed(), profile.email.trimmed()})
        if (!text.isEmpty())
            return text.left(1).toUpper();
    return QStringLiteral("?");
}

QPixmap roundPicture(const QPixmap& source)
{
    // Expanding keeps the aspect ratio while covering the whole square: a 200×100 source becomes
    // 128×64, and the offset (64 − 128) / 2 = −32 below centres it so the clip crops both sides
    // equally.
    const QPixmap scaled = source.scaled(PICTURE_PX, PICTURE_PX, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(PICTURE_PX, PICTURE_PX);
    // Transparent fill keeps the corners outside the circle see-through.
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, PICTURE_PX, PICTURE_PX);
    // The clip must be set before drawing so only the circle of the picture lands on the pixmap.
    painter.setClipPath(circle);
    painter.drawPixmap((PICTURE_PX - scaled.width()) / 2, (PICTURE_PX - scaled.height()) / 2, scaled);
    return round;
}

// Built outside the co_await expression: GCC 12 cannot keep a string literal's array there.
QJsonObject avatarPatch(const QJsonValue& address)
{
    // A null QJsonValue clears the avatar, a string sets it.
    return QJsonObject{{QStringLiteral("avatar_url"), address}};
}

// Plain text keeps profile values from being read as rich text, and they stay selectable for
// copying.
QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Value labels are parented to m_reading and the fields and save/cancel to m_editor, so setEditing
// swaps the two modes by toggling the two containers alone.
ProfileCard::ProfileCard(AccountSettings& account, ImagePicker& picker, OnlineStatus& online, QWidget* parent)
    : SettingsCard(QStringLiteral("user"), parent)
    , m_account(account)
    , m_picker(picker)
    , m_online(online)
    , m_picture(new QLabel(this))
    , m_upload(new QPushButton(this))
    , m_remove(new QPushButton(this))
    , m_offline(offlineNote(QStringLiteral("offline.needsConnection"), this))
    , m_photoError(new StatusLine(this))
    , m_reading(new QWidget(this))
    , m_nameValue(valueLabel(m_reading))
    , m_emailValue(valueLabel(m_reading))
    , m_phoneValue(valueLabel(m_reading))
    , m_editor(new QWidget(this))
    , m_name(new TextField(m_editor))
    , m_email(new TextField(m_editor))
    , m_phone(new TextField(m_editor))
    , m_edit(new QPushButton(this))
    , m_save(new QPushButton(m_editor))
    , m_cancel(new QPushButton(m_editor))
    , m_status(new StatusLine(this))
{
    setObjectName(QStringLiteral("profileCard"));
    m_edit->setProperty("variant", "ghost");
    setTitleAction(m_edit);

    m_picture->setObjectName(QStringLiteral("avatarPicture"));
    m_picture->setProperty("role", "avatar");
    m_picture->setFixedSize(PICTURE_PX, PICTURE_PX);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setTextFormat(Qt::PlainText);
    auto* photoText = new QVBoxLayout;
    auto* avatarTitle = new QLabel(this);
    avatarTitle->setProperty("role", "fieldLabel");
    auto* avatarHint = new QLabel(this);
    avatarHint->setProperty("role", "caption");
    auto* photoButtons = new QHBoxLayout;
    photoButtons->addWidget(m_upload);
    photoButtons->addWidget(m_remove);
    photoButtons->addStretch();
    photoText->addWidget(avatarTitle);
    photoText->addWidget(avatarHint);
    photoText->addLayout(photoButtons);
    photoText->addWidget(m_offline);
    photoText->addWidget(m_photoError);
    auto* photoRow = new QHBoxLayout;
    photoRow->setSpacing(Space::lg);
    photoRow->addWidget(m_picture, 0, Qt::AlignTop);
    photoRow->addLayout(photoText, 1);
    body()->addLayout(photoRow);

    auto* reading = new QFormLayout(m_reading);
    reading->setContentsMargins(0, Space::sm, 0, 0);
    auto* nameLabel = new QLabel(m_reading);
    auto* emailLabel = new QLabel(m_reading);
    auto* phoneLabel = new QLabel(m_reading);
    for (QLabel* label : {nameLabel, emailLabel, phoneLabel})
        label->setProperty("role", "muted");
    reading->addRow(nameLabel, m_nameValue);
    reading->addRow(emailLabel, m_emailValue);
    reading->addRow(phoneLabel, m_phoneValue);
    body()->addWidget(m_reading);

    auto* editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, Space::sm, 0, 0);
    m_name->setObjectName(QStringLiteral("fullNameField"));
    m_email->setObjectName(QStringLiteral("emailField"));
    m_phone->setObjectName(QStringLiteral("phoneField"));
    // Input hints only steer on-screen keyboards; nothing here restricts what the fields accept.
    m_phone->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    editor->addWidget(m_name);
    editor->addWidget(m_email);
    editor->addWidget(m_phone);
    auto* editButtons = new QHBoxLayout;
    m_save->setProperty("variant", "primary");
    editButtons->addWidget(m_save);
    editButtons->addWidget(m_cancel);
    editButtons->addStretch();
    editor->addLayout(editButtons);
    body()->addWidget(m_editor);
    body()->addWidget(m_status);

    // Refilling from the profile first discards anything left from an earlier, cancelled edit.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        fillFromProfile();
        m_status->clear();
        setEditing(true);
        m_name->input()->setFocus();
    });
    // Cancel reverts the fields to the stored profile so the next edit starts clean.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        fillFromProfile();
        m_status->clear();
        setEditing(false);
    });
    // The task is started and not awaited; save itself returns early while a save is running, so
    // repeated clicks do not stack requests.
    connect(m_save, &QPushButton::clicked, this, [this] { (void)save(); });
    // Pressing Enter in any of the three fields saves the same way as the button.
    for (TextField* field : {m_name, m_email, m_phone})
        connect(field, &TextField::submitted, this, [this] { (void)save(); });
    connect(m_upload, &QPushButton::clicked, this, [this] { (void)uploadPhoto(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { (void)removePhoto(); });
    // Both account changes and connectivity changes feed the one refresh, which recomputes
    // everything from scratch.
    connect(&m_account, &AccountSettings::changed, this, &ProfileCard::refresh);
    connect(&m_online, &OnlineStatus::onlineChanged, this, &ProfileCard::refresh);

    // The placeholder "no name" text depends on the language, so the callback ends with refresh to
    // redraw the read-only values too.
    followLanguage(this, [=, this] {
        setTitle(translate(QStringLiteral("settings.profile")));
        m_edit->setText(translate(QStringLiteral("settings.editProfile")));
        avatarTitle->setText(translate(QStringLiteral("settings.avatar")));
        avatarHint->setText(translate(QStringLiteral("settings.avatarHint")));
        m_upload->setText(translate(QStringLiteral("settings.uploadAvatar")));
        m_remove->setText(translate(QStringLiteral("settings.removeAvatar")));
        nameLabel->setText(translate(QStringLiteral("auth.fullName")));
        emailLabel->setText(translate(QStringLiteral("auth.email")));
        phoneLabel->setText(translate(QStringLiteral("settings.phone")));
        m_name->setLabel(translate(QStringLiteral("auth.fullName")));
        m_email->setLabel(translate(QStringLiteral("auth.email")));
        m_phone->setLabel(translate(QStringLiteral("settings.phone")));
        m_phone->setPlaceholder(translate(QStringLiteral("settings.phonePlaceholder")));
        m_save->setText(translate(QStringLiteral("settings.saveProfile")));
        m_cancel->setText(translate(QStringLiteral("settings.cancelEdit")));
        refresh();
    });
    // The card starts in reading mode.
    setEditing(false);
}

void ProfileCard::setEditing(bool editing)
{
    m_editing = editing;
    m_reading->setVisible(!editing);
    m_editor->setVisible(editing);
    m_edit->setVisible(!editing);
}

// With no profile all three fields are emptied.
void ProfileCard::fillFromProfile()
{
    const std::optional<UserProfile> profile = m_account.profile();
    m_name->setText(profile ? profile->full_name.value_or(QString()) : QString());
    m_email->setText(profile ? profile->email : QString());
    m_phone->setText(profile ? profile->phone.value_or(QString()) : QString());
}

void ProfileCard::refresh()
{
    const std::optional<UserProfile> profile = m_account.profile();
    // An avatar counts only when the address is present and non-empty.
    const bool hasAvatar = profile && profile->avatar_url && !profile->avatar_url->isEmpty();
    // An empty address makes showAvatar draw the initial and start no download.
    showAvatar(hasAvatar ? *profile->avatar_url : QString(), profile ? initialOf(*profile) : QStringLiteral("?"));
    const QString name = profile ? profile->full_name.value_or(QString()).trimmed() : QString();
    m_nameValue->setText(name.isEmpty() ? translate(QStringLiteral("settings.noName")) : name);
    m_emailValue->setText(profile ? profile->email : QString());
    const QString phone = profile ? profile->phone.value_or(QString()).trimmed() : QString();
    m_phoneValue->setText(phone.isEmpty() ? QStringLiteral("—") : phone);
    // While editing, profile changes do not overwrite what the user is typing.
    if (!m_editing)
        fillFromProfile();

    const bool online = m_online.isOnline();
    // Upload also needs a loaded profile; removal is only shown when there is an avatar to remove.
    m_upload->setEnabled(online && !m_photoBusy && profile);
    m_remove->setVisible(hasAvatar);
    m_remove->setEnabled(online && !m_photoBusy);
    m_offline->setVisible(!online);
    // The save button stays disabled while a save is in flight.
    m_save->setEnabled(!m_saving);
}

void ProfileCard::showAvatar(const QString& address, const QString& initial)
{
    // A cache hit: the address matches the one already downloaded and a picture was decoded, so it
    // is redrawn without a download.
    if (!address.isEmpty() && address == m_avatar.address && !m_avatar.picture.isNull()) {
        m_picture->setPixmap(roundPicture(m_avatar.picture));
        return;
    }
    // Otherwise the initial stands in, both while a picture loads and when there is none.
    m_picture->setPixmap({});
    m_picture->setText(initial);
    // A download starts only for a new address; the cache entry is reset first so an older picture
    // is never paired with it. An address already tried, still loading or failed, is not fetched
    // again.
    if (!address.isEmpty() && address != m_avatar.address) {
        m_avatar = {address, {}};
        (void)loadAvatar(address);
    }
}

QCoro::Task<void> ProfileCard::loadAvatar(QString address)
{
    QPointer<ProfileCard> self(this);
    AccountSettings& account = m_account; // outlives this card
    QByteArray bytes;
    try {
        bytes = co_await account.downloadAvatar(address);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[settings] avatar not shown:" << error.what();
        co_return;
    }
    // The result is dropped when the card is gone or the address changed meanwhile, for example
    // after an upload replaced it.
    if (!self || m_avatar.address != address)
        co_return;
    QPixmap picture;
    // Bytes that do not decode leave the picture null, and with the address unchanged showAvatar
    // keeps the initial.
    if (!picture.loadFromData(bytes)) {
        qDebug().noquote() << "[settings] avatar not shown: the download is not a picture";
        co_return;
    }
    m_avatar.picture = picture;
    // refresh now hits the cache in showAvatar and draws the picture.
    refresh();
}

// Each busy change goes through refresh so the upload and remove buttons follow it.
void ProfileCard::setPhotoBusy(bool busy)
{
    m_photoBusy = busy;
    refresh();
}

void ProfileCard::showPhotoFailure(const QString& key)
{
    m_photoError->showError(translate(key));
}

// Returns at once with no profile or while a save runs. The e-mail is sent as typed, the phone
// trimmed, and an empty phone is sent as JSON null; the name is sent as typed.
QCoro::Task<void> ProfileCard::save()
{
    const std::optional<UserProfile> profile = m_account.profile();
    if (!profile || m_saving)
        co_return;
    const QString email = m_email->text();
    const QString phone = m_phone->text().trimmed();
    const QJsonObject patch{{QStringLiteral("full_name"), m_name->text()},
                            {QStringLiteral("email"), email},
                            {QStringLiteral("phone"), phone.isEmpty() ? QJsonValue() : QJsonValue(phone)}};
    QPointer<ProfileCard> self(this);
    // The flag is set before awaiting so a second click or Enter is turned away by the guard
    // above.
    m_saving = true;
    m_status->clear();
    refresh();
    bool saved = false;
    try {
        co_await m_account.updateProfile(patch);
        saved = true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] profile update failed:" << error.what();
    }
    // If the card was deleted during the request nothing else is touched.
    if (!self)
        co_return;
    m_saving = false;
    if (saved) {
        // Compares the typed e-mail with the profile snapshot taken before the save: a changed
        // address shows the confirmation message. On failure the editor stays open with the typed
        // values for a retry.
        m_status->showSuccess(translate(email != profile->email ? QStringLiteral("settings.emailConfirmation")
                                                                : QStringLiteral("settings.profileUpdated")));
        setEditing(false);
    } else {
        m_status->showError(translate(QStringLiteral("errors.generic")));
    }
    refresh();
}

// The picker is awaited before anything is marked busy; the card may be gone by the time it
// returns, hence the check right after.
QCoro::Task<void> ProfileCard::uploadPhoto()
{
    if (!m_account.profile() || m_photoBusy)
        co_return;
    QPointer<ProfileCard> self(this);
    const std::optional<QString> path = co_await m_picker.pickImage();
    if (!self || !path)
        co_return;
    m_photoError->clear();
    // prepareAvatar yields either the bytes and MIME type to send or a catalogue key refusing the
    // file, which is shown and nothing is uploaded.
    const std::variant<AvatarUpload, QString> prepared = prepareAvatar(*path);
    if (const auto* refusal = std::get_if<QString>(&prepared)) {
        showPhotoFailure(*refusal);
        co_return;
    }
    const AvatarUpload upload = std::get<AvatarUpload>(prepared);
    AccountSettings& account = m_account; // outlives this card
    setPhotoBusy(true);
    // The shown avatar is saved so a failure in either step below puts the earlier picture back.
    const ShownAvatar previous = m_avatar;
    try {
        const QString address = co_await account.uploadAvatar(upload.bytes, upload.mimeType);
        // Shown from the chosen file rather than downloaded again.
        if (self) {
            // Caching the new address with the chosen file's bytes makes the next refresh a cache
            // hit, so the picture just uploaded is not downloaded again.
            m_avatar = {address, {}};
            m_avatar.picture.loadFromData(upload.bytes);
        }
        // The upload alone does not change the profile; the new address is stored by this second
        // request.
        co_await account.updateProfile(avatarPatch(address));
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] avatar upload failed:" << error.what();
        if (self) {
            m_avatar = previous;
            showPhotoFailure(QStringLiteral("errors.generic"));
        }
    }
    // Busy is cleared on success and failure alike, as long as the card still exists.
    if (self)
        setPhotoBusy(false);
}

// Removes the stored file, then clears the profile's address; a failure in either step shows the
// generic error. m_avatar is left as is, and once the profile has no address refresh shows the
// initial.
QCoro::Task<void> ProfileCard::removePhoto()
{
    if (!m_account.profile() || m_photoBusy)
        co_return;
    QPointer<ProfileCard> self(this);
    AccountSettings& account = m_account; // outlives this card
    m_photoError->clear();
    setPhotoBusy(true);
    try {
        co_await account.removeAvatar();
        co_await account.updateProfile(avatarPatch(QJsonValue()));
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] avatar removal failed:" << error.what();
        if (self)
            showPhotoFailure(QStringLiteral("errors.generic"));
    }
    if (self)
        setPhotoBusy(false);
}

} // namespace sapor
