#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace sapor {

class UrlSchemeService;
class WindowControl;

// The text a later start sends to the running instance: its working directory, then each
// argument (the first being the program path), joined with "|", as UTF-8.
QByteArray forwardedLaunchText(const QString& workingDirectory, const QStringList& arguments);

// The argument list of a forwarded launch (the working directory dropped), or nothing when
// the text is not valid UTF-8.
std::optional<QStringList> forwardedArguments(const QByteArray& text);

// The running instance's answer to a forwarded launch: a single scheme URL argument becomes
// the current URL and is delivered; then the main window is asked for the focus (a hidden or
// minimized window stays as it is). Text that cannot be read delivers nothing.
void handleForwardedLaunch(const QByteArray& text, UrlSchemeService& urlScheme, WindowControl& window);

} // namespace sapor
