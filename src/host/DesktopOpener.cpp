/*
 * Checks an address's scheme against a fixed list before handing it to the system's default
 * handler; a refused address is logged with its scheme and gives false.
 */
#include "host/DesktopOpener.h"

#include <QDesktopServices>

namespace sapor {

bool isExternallyOpenable(const QUrl& url)
{
    static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                        QStringLiteral("tel")};
    // The scheme is compared in lower case, so "HTTPS" passes; an invalid URL is refused whatever
    // its scheme.
    return url.isValid() && allowed.contains(url.scheme().toLower());
}

bool DesktopOpener::openUrl(const QUrl& url)
{
    if (!isExternallyOpenable(url)) {
        qWarning("[host] refused to open an address with scheme \"%s\"", qPrintable(url.scheme()));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace sapor
