/*
 * Makes row ids: Qt's random UUID text, braces dropped, lower-cased.
 */
#include "core/Uuid.h"

#include <QUuid>

namespace sapor {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace sapor
