/*
 * Declares the settings page widget and the bundle of services it is built from. SettingsServices
 * holds references to stores and controllers that must outlive the screen, together with a
 * patient-name lookup, a schema-drift check and the website address, which are held by value. The
 * screen keeps its own copy of the bundle. Accessors expose the section cards and controls, and
 * private builders make the simpler sections as plain widgets.
 */
#pragma once

#include "sync/SyncStatus.h"

#include <QWidget>
#include <functional>

class QPushButton;

namespace sapor {

class AccountSettings;
class DangerZoneCard;
class ExternalOpener;
class ImagePicker;
class NotificationsCard;
class OnlineStatus;
class ProfileCard;
class SecurityCard;
class SegmentedControl;
class SyncCard;
class ThemeController;

// Because the members are references, the struct cannot be copy-assigned. It is built in one go
// and then copied or moved into the screen.
struct SettingsServices
{
    AccountSettings& account;
    SyncStore& sync;
    ThemeController& theme;
    OnlineStatus& online;
    ImagePicker& imagePicker;
    ExternalOpener& opener;
    PatientNameLookup patientNames;
    std::function<bool()> hasSchemaDrift;
    QString websiteUrl; // the product website's base address
};

// The settings page (/settings): one card per section in a centred, scrolling column.
class SettingsScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsScreen(SettingsServices services, QWidget* parent = nullptr);

    ProfileCard* profileCard() const { return m_profile; }
    SecurityCard* securityCard() const { return m_security; }
    NotificationsCard* notificationsCard() const { return m_notifications; }
    SegmentedControl* languageControl() const { return m_language; }
    QPushButton* themeButton(const QString& theme) const;
    SyncCard* syncCard() const { return m_sync; }
    DangerZoneCard* dangerZoneCard() const { return m_dangerZone; }

private:
    QWidget* languageCard();
    QWidget* appearanceCard();
    QWidget* shortcutsCard();
    QWidget* legalCard();
    QWidget* aboutCard();
    void openLegalPage(const QString& page);

    // The screen's own copy of the services. The referenced stores and controllers are shared with
    // the rest of the program, not owned here.
    SettingsServices m_services;
    ProfileCard* m_profile;
    SecurityCard* m_security;
    NotificationsCard* m_notifications;
    // Starts null and is only set once the language section has been built.
    SegmentedControl* m_language = nullptr;
    // Holds the whole group of theme buttons as one widget. It starts null.
    QWidget* m_themeButtons = nullptr;
    SyncCard* m_sync;
    DangerZoneCard* m_dangerZone;
};

} // namespace sapor
