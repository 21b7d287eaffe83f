/*
 * Packs a later launch's working directory and arguments into one UTF-8 text, unpacks it in the
 * running instance, and acts on it by delivering a lone scheme URL and focusing the window.
 */
#include "host/ForwardedLaunch.h"

#include "host/UrlSchemeService.h"
#include "host/WindowControl.h"

#include <QStringDecoder>

namespace sapor {

namespace {
constexpr QChar SEPARATOR = QLatin1Char('|');
}

QByteArray forwardedLaunchText(const QString& workingDirectory, const QStringList& arguments)
{
    return (QStringList{workingDirectory} + arguments).join(SEPARATOR).toUtf8();
}

std::optional<QStringList> forwardedArguments(const QByteArray& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text);
    // Invalid UTF-8 or an embedded null character rejects the whole text.
    if (decoder.hasError() || decoded.contains(QChar::Null))
        return std::nullopt;
    QStringList parts = decoded.split(SEPARATOR);
    parts.removeFirst(); // the sender's working directory
    return parts;
}

void handleForwardedLaunch(const QByteArray& text, UrlSchemeService& urlScheme, WindowControl& window)
{
    const std::optional<QStringList> arguments = forwardedArguments(text);
    if (!arguments)
        return;
    // For example, "/home|/usr/bin/app|<scheme>:open" gives two arguments, the program path and
    // one URL, so the URL is delivered.
    if (arguments->size() == 2 && urlScheme.isSchemeUrl(arguments->at(1)))
        urlScheme.deliver(arguments->at(1));
    // The focus is requested even when nothing was delivered, so a plain second start brings the
    // window forward.
    window.focus();
}

} // namespace sapor
