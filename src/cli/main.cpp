// sapor-cli: the core without a window. Inspects, migrates, exports and syncs a mirror, and
// analyses a measurement.
#include "cli/AnalyzeCommand.h"
#include "cli/CliCommands.h"

#include "core/AppIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>

using namespace sapor;

// Dispatches on the first positional argument. An unknown command, or a wrong argument count for
// migrate or export, prints the help text to stderr and exits 64.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sapor-cli"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Commands:\n  migrate <db>   create or migrate a mirror file\n  status         pending, dead-lettered, last sync\n"
        "  sync           run one sync cycle (exit 1 when it failed, 3 when rows were rejected)\n"
        "  export <file>  write the mirror's tables as JSON\n"
        "  analyze        read an analysis input (JSON) on standard input, print its result (JSON)"));
    parser.addHelpOption();
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("Mirror file (default: the app's)."),
                                      QStringLiteral("path"));
    const QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("Sign in with this e-mail."),
                                         QStringLiteral("address"));
    const QCommandLineOption passwordOption(
        QStringLiteral("password"), QStringLiteral("Password for --email; \"-\" reads it from standard input."),
        QStringLiteral("password"));
    const QCommandLineOption formulaOption(QStringLiteral("formula"),
                                           QStringLiteral("Body-composition method for analyze (basic, kerr5, ...)."),
                                           QStringLiteral("key"));
    parser.addOptions({dbOption, emailOption, passwordOption, formulaOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("migrate, status, sync, export or analyze"));
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const cli::Console console{out, err};
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    // --db overrides the default mirror file in the data folder. migrate takes its path as a
    // positional argument instead and ignores --db.
    const QString database =
        parser.isSet(dbOption) ? parser.value(dbOption) : QDir(dataFolder()).filePath(QStringLiteral("mealwright.db"));

    // migrate and export need exactly one extra argument; with any other count they fall through
    // to the help text.
    if (command == QLatin1String("migrate") && args.size() == 2)
        return cli::migrate(args.at(1), console);
    if (command == QLatin1String("status"))
        return cli::status(database, console);
    if (command == QLatin1String("export") && args.size() == 2)
        return cli::exportMirror(database, args.at(1), console);
    if (command == QLatin1String("analyze")) {
        QFile input;
        // Standard input is read whole, up to end of file, before the analysis starts.
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            err << "cannot read standard input" << Qt::endl;
            return 1;
        }
        return cli::analyzeMeasurement(parser.value(formulaOption), input.readAll(), out);
    }
    if (command == QLatin1String("sync")) {
        QString password = parser.value(passwordOption);
        // "-" reads one line from standard input, so the password need not appear on the command
        // line. readLine drops the trailing newline.
        if (password == QLatin1String("-"))
            password = QTextStream(stdin).readLine();
        // Stays 1 unless the coroutine finishes and stores the result of sync.
        int exitCode = 1;
        // The sync coroutine needs a running event loop, so it starts from a zero-delay timer once
        // exec runs. The inner coroutine lambda captures nothing and takes its arguments by value,
        // so they live in the coroutine frame after the temporary lambda is gone. It quits the
        // loop when done, after which exec returns and exitCode holds the result.
        QTimer::singleShot(0, &app, [&] {
            [](int* result, QString db, QString email, QString secret, cli::Console console) -> QCoro::Task<void> {
                *result = co_await cli::sync(db, email, secret, console);
                QCoreApplication::quit();
            }(&exitCode, database, parser.value(emailOption), password, console);
        });
        app.exec();
        return exitCode;
    }
    err << parser.helpText();
    // 64 is the exit code for a command line that names no runnable command.
    return 64;
}
