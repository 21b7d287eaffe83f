#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace sapor {

// The object as UTF-8 JSON text indented by two spaces per level.
QByteArray indentedJson(const QJsonObject& object);

} // namespace sapor
