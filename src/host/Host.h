#pragma once

#include "host/Clipboard.h"
#include "host/DarkModePreference.h"
#include "host/DesktopOpener.h"
#include "host/DownloadsFolder.h"
#include "host/HostServices.h"
#include "host/HostSettings.h"
#include "host/HtmlPrinter.h"
#include "host/ImagePicker.h"
#include "host/MessageDialog.h"
#include "host/ProcessControl.h"
#include "host/TrayNotifier.h"
#include "host/UrlSchemeService.h"
#include "host/WindowControl.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QMainWindow;

namespace sapor {

class SchemeRegistrar;
class SingleInstanceGuard;
class Tray;

// The running host: its services, the main window and the tray. Built in the start-up order:
// the constructor starts the URL-scheme service, the services and the database declaration;
// then createMainWindow, then runStartupHook.
class Host final : public QObject
{
    Q_OBJECT
public:
    // `arguments` are the process's own (program path first). Launches forwarded to the
    // guard are answered from here on.
    Host(const QStringList& arguments, const QString& dataFolder, SingleInstanceGuard& guard, QObject* parent = nullptr);
    ~Host() override;

    // The window `main` ("Altavia Sapor", 1200 x 800, at least 960 x 640) showing the given
    // content. Closing it ends the application unless the interface vetoes the close.
    QMainWindow& createMainWindow(QWidget* content);

    // Registers the URL schemes (a failure is written to stderr and start-up goes on), then
    // installs the tray (a desktop without a tray gets one diagnostic line).
    void runStartupHook(SchemeRegistrar& registrar);

    HostServices services();
    const DatabaseDeclaration& database() const { return m_database; }

Q_SIGNALS:
    // The tray asks the interface to show a route.
    void navigationRequested(const QString& route);

private:
    UrlSchemeService m_urlScheme;
    DesktopOpener m_opener;
    TrayNotifier m_notifier;
    SystemMessageDialog m_messageDialog;
    ApplicationProcessControl m_process;
    SystemDarkModePreference m_darkMode;
    SystemClipboard m_clipboard;
    SystemDownloadsFolder m_downloads;
    FileDialogImagePicker m_imagePicker;
    DialogHtmlPrinter m_printer;
    const DatabaseDeclaration m_database;
    WidgetWindowControl m_window;
    QPointer<QMainWindow> m_mainWindow;
    std::unique_ptr<Tray> m_tray;
};

} // namespace sapor
