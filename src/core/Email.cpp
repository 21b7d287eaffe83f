/*
 * Trims and lower-cases addresses, and accepts an address only when it has a single "@" with a dot
 * somewhere after it.
 */
#include "core/Email.h"

#include <QRegularExpression>

namespace sapor {

QString normalizeEmail(const QString& address)
{
    return address.trimmed().toLower();
}

bool isValidEmail(const QString& address)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"));
    return pattern.match(address).hasMatch();
}

} // namespace sapor
