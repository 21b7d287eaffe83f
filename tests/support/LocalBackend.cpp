#include "support/LocalBackend.h"

#include <QFile>
#include <QHash>
#include <stdexcept>

namespace sapor::test {

LocalBackend LocalBackend::fromEnvironment()
{
    const QString dir = qEnvironmentVariable("SAPOR_BACKEND_DIR");
    QFile file(dir + QStringLiteral("/connection.env"));
    if (dir.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("local backend not started: no connection.env in $SAPOR_BACKEND_DIR");
    QHash<QString, QString> values;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !line.startsWith(QLatin1Char('#')))
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return {values.value(QStringLiteral("SAPOR_BACKEND_URL")), values.value(QStringLiteral("SAPOR_ANON_KEY")),
            values.value(QStringLiteral("SAPOR_SERVICE_KEY")), values.value(QStringLiteral("SAPOR_PG_URL"))};
}

} // namespace sapor::test
