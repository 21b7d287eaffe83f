#pragma once

#include <QCoroTask>
#include <QString>

class QMainWindow;

namespace sapor {

class Application;
class Router;

// Walks the running application through its main screens and saves a PNG of each: sign-in,
// the wait for a provider sign-in, registration, loading, wrong role, the dashboard in light
// and dark, the notification panel, the search palette and the sync review with changes given
// up on, then the patients (filtered too), the invite dialogs and the pending invitations, a patient, the meal plans, the builder, the foods and the settings.
// A developer tool for looking at the screens.
class ScreenshotTour
{
public:
    struct Settings
    {
        QString folder;
        QString language;
        QString email;
        QString password;
        QString wrongRoleEmail;
    };

    ScreenshotTour(Application& application, QMainWindow& window, Settings settings);

    // Quits the application with 0 when every shot was written, 1 otherwise.
    QCoro::Task<void> run();

private:
    QCoro::Task<void> steps();
    QCoro::Task<void> showProviderWaiting();
    QCoro::Task<void> signInThroughTheForm(QString email);
    QCoro::Task<void> adoptTourLanguage();
    void giveUpSomeChanges();
    QCoro::Task<void> visitWorkScreens(Router& router);
    QCoro::Task<void> visitInvitations();
    // One shot in light and one in dark ("<name>-light", "<name>-dark"), then light again.
    QCoro::Task<void> shootBothThemes(QString name);
    void shoot(const QString& name);

    Application& m_app;
    QMainWindow& m_window;
    Settings m_settings;
};

} // namespace sapor
