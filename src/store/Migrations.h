#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sapor {

class Database;

struct Migration
{
    qint64 version = 0;
    QString description;
    QByteArray script; // exact bytes; their SHA-384 digest is the ledger checksum
};

// The migrations shipped with the program, ascending by version, read from the resource files
// migrations/NNNN_description.sql.
const QList<Migration>& bundledMigrations();

// Brings the file up to the last of the given migrations, recording each in _schema_migrations.
// Each migration runs in its own transaction. Throws DatabaseError ("migration N ...") on a
// partially applied, unknown or modified migration, or on a failing script; migrations
// committed before the failure stay applied.
void runMigrations(Database& db, const QList<Migration>& migrations);

} // namespace sapor
