/*
 * Declares the profile card. Its accessors expose the inner widgets and the editing state; the
 * three public coroutines are what its buttons start and can also be awaited directly.
 */
#pragma once

#include "ui/settings/SettingsCard.h"

#include <QCoroTask>
#include <QPixmap>

class QLabel;
class QPushButton;

namespace sapor {

class AccountSettings;
class ImagePicker;
class OnlineStatus;
class StatusLine;
class TextField;

// Profile: the photo with upload and removal, the name, e-mail and phone, read or edited.
class ProfileCard final : public SettingsCard
{
    Q_OBJECT
public:
    // All three services are held by reference and must outlive the card.
    ProfileCard(AccountSettings& account, ImagePicker& picker, OnlineStatus& online, QWidget* parent = nullptr);

    QPushButton* editButton() const { return m_edit; }
    QPushButton* uploadButton() const { return m_upload; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* picture() const { return m_picture; }
    QLabel* photoError() const { return m_photoError; }
    TextField* nameField() const { return m_name; }
    TextField* emailField() const { return m_email; }
    TextField* phoneField() const { return m_phone; }
    QPushButton* saveButton() const { return m_save; }
    StatusLine* status() const { return m_status; }
    bool isEditing() const { return m_editing; }

    QCoro::Task<void> save();
    QCoro::Task<void> uploadPhoto();
    QCoro::Task<void> removePhoto();

private:
    void setEditing(bool editing);
    void fillFromProfile();
    void refresh();
    // The picture at the profile's avatar address (downloaded once per address), else the initial.
    void showAvatar(const QString& address, const QString& initial);
    QCoro::Task<void> loadAvatar(QString address);
    void setPhotoBusy(bool busy);
    void showPhotoFailure(const QString& key);

    AccountSettings& m_account;
    ImagePicker& m_picker;
    OnlineStatus& m_online;
    QLabel* m_picture;
    QPushButton* m_upload;
    QPushButton* m_remove;
    QLabel* m_offline;
    StatusLine* m_photoError;
    QWidget* m_reading;
    QLabel* m_nameValue;
    QLabel* m_emailValue;
    QLabel* m_phoneValue;
    QWidget* m_editor;
    TextField* m_name;
    TextField* m_email;
    TextField* m_phone;
    QPushButton* m_edit;
    QPushButton* m_save;
    QPushButton* m_cancel;
    StatusLine* m_status;
    // Pairs an address with the picture decoded from it, so showAvatar can tell a cache hit from a
    // stale picture.
    struct ShownAvatar
    {
        QString address;
        QPixmap picture; // null while loading or when the address gave no picture
    };
    ShownAvatar m_avatar;
    // True while the editor replaces the read-only form; refresh then leaves the fields alone.
    bool m_editing = false;
    // Set during upload or removal; disables both photo buttons and turns away a second request.
    bool m_photoBusy = false;
    // Set from sending the profile patch until its reply; disables saving.
    bool m_saving = false;
};

} // namespace sapor
