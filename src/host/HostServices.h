#pragma once

namespace sapor {

class Clipboard;
class DarkModePreference;
class DesktopNotifier;
class DownloadsFolder;
class ExternalOpener;
class HtmlPrinter;
class ImagePicker;
class MessageDialog;
class ProcessControl;
class UrlSchemeService;
class WindowControl;

// What the application layer reaches of the host. The host fills it with the system's
// services; tests fill it with fakes (host/fakes/FakeHostServices.h).
struct HostServices
{
    UrlSchemeService& urlScheme;
    ExternalOpener& opener;
    DesktopNotifier& notifier;
    MessageDialog& messageDialog;
    ProcessControl& process;
    WindowControl& window;
    DarkModePreference& darkMode;
    Clipboard& clipboard;
    DownloadsFolder& downloads;
    ImagePicker& imagePicker;
    HtmlPrinter& printer;
};

} // namespace sapor
