/*
 * Locates the local test backend from a connection file in the folder named by SAPOR_BACKEND_DIR,
 * and reads demo seed settings from the source tree unless the environment overrides them. Both go
 * through one NAME=value parser.
 */
#include "support/LocalBackend.h"

#include <QFile>
#include <QHash>
#include <stdexcept>

namespace sapor::test {

namespace {

// The NAME=value lines of an env file (comments skipped); empty when it cannot be read.
QHash<QString, QString> readEnvFile(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines without '=' or starting with it; the value is everything after the
        // first '=', quotes included, and a repeated name keeps its last value.
        if (eq > 0 && !line.startsWith(QLatin1Char('#')))
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

} // namespace

LocalBackend LocalBackend::fromEnvironment()
{
    const QString dir = qEnvironmentVariable("SAPOR_BACKEND_DIR");
    const QString path = dir + QStringLiteral("/connection.env");
    if (dir.isEmpty() || !QFile::exists(path))
        throw std::runtime_error("local backend not started: no connection.env in $SAPOR_BACKEND_DIR");
    const QHash<QString, QString> values = readEnvFile(path);
    // Keys missing from an existing file come back as empty strings, not as an error.
    return {values.value(QStringLiteral("SAPOR_BACKEND_URL")), values.value(QStringLiteral("SAPOR_ANON_KEY")),
            values.value(QStringLiteral("SAPOR_SERVICE_KEY")), values.value(QStringLiteral("SAPOR_PG_URL"))};
}

QString seedSetting(const char* name)
{
    // A variable that is set, even to an empty string, wins over the file.
    if (qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    // The macro is joined to the literal at compile time, so the file is read from the source
    // tree, again on every call.
    return readEnvFile(QStringLiteral(SAPOR_SOURCE_DIR "/server/seed/settings.env")).value(QString::fromLatin1(name));
}

} // namespace sapor::test
