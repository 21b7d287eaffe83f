#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

namespace sapor {

// Delivery of URLs that reach the program through its own scheme.
class UrlSchemeService final : public QObject
{
    Q_OBJECT
public:
    explicit UrlSchemeService(QStringList schemes, QObject* parent = nullptr);

    // True when the text parses as a URL whose scheme is one of ours.
    bool isSchemeUrl(const QString& text) const;

    // Start-up: with exactly one argument after the program path, and that argument a
    // scheme URL, it becomes the current URL. Nothing is delivered.
    void recordLaunchArguments(const QStringList& arguments);

    // A URL forwarded by a later start: stored, then delivered once.
    void deliver(const QString& url);

    QString currentUrl() const;

Q_SIGNALS:
    // The event "deep-link://new-url"; the list always holds exactly one URL.
    void newUrl(const QStringList& urls);

private:
    const QStringList m_schemes;
    mutable QMutex m_mutex;
    QString m_currentUrl;
};

} // namespace sapor
