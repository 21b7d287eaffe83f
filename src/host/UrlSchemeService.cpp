/*
 * Keeps the latest scheme URL under a mutex, so currentUrl can be read from any thread, and emits
 * newUrl only for URLs delivered after start-up.
 */
#include "host/UrlSchemeService.h"

#include <QMutexLocker>
#include <QUrl>

namespace sapor {

UrlSchemeService::UrlSchemeService(QStringList schemes, QObject* parent)
    : QObject(parent), m_schemes(std::move(schemes))
{
}

bool UrlSchemeService::isSchemeUrl(const QString& text) const
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
}

void UrlSchemeService::recordLaunchArguments(const QStringList& arguments)
{
    // For example, {program, "<scheme>://x"} is recorded, while a plain file path or a second
    // extra argument leaves the current URL unchanged.
    if (arguments.size() != 2 || !isSchemeUrl(arguments.at(1)))
        return;
    const QMutexLocker lock(&m_mutex);
    m_currentUrl = arguments.at(1);
}

void UrlSchemeService::deliver(const QString& url)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_currentUrl = url;
    }
    // Emitted after the lock is released, so a slot that calls currentUrl cannot block on the
    // non-recursive mutex.
    Q_EMIT newUrl({url});
}

QString UrlSchemeService::currentUrl() const
{
    const QMutexLocker lock(&m_mutex);
    return m_currentUrl;
}

} // namespace sapor
