#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QTextStream>

namespace sapor::cli {

// Where a command writes: results to out, diagnostics to err.
struct Console
{
    QTextStream& out;
    QTextStream& err;
};

// Each returns the process exit code.
int migrate(const QString& databasePath, Console console);
int status(const QString& databasePath, Console console);
int exportMirror(const QString& databasePath, const QString& outputPath, Console console);
// One sync cycle with the stored session, or a password sign-in when an e-mail is given.
QCoro::Task<int> sync(QString databasePath, QString email, QString password, Console console);

} // namespace sapor::cli
