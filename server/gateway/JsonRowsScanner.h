#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace sapor::gateway {

// The rows of an insert body as found by scanJsonRows.
struct JsonRows
{
    bool isArray = false;   // an array of objects, else a single object
    QStringList keys;       // the union of the objects' own keys: each row adds its new ones, sorted
    QString error;          // why the body is refused; empty when it is fine
};

// Checks that a body is one JSON object or an array of objects and collects their keys in one
// pass, without building a document: large upserts pass through to the database as they came.
// The grammar is strict (RFC 8259, valid UTF-8, nesting at most 1024 deep).
JsonRows scanJsonRows(const QByteArray& json);

} // namespace sapor::gateway
