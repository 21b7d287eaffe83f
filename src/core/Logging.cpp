/*
 * Installs a Qt message handler that copies each message to stderr and appends "<UTC ISO time>
 * <level> <text>" to a file held by one process-wide sink. The sink's mutex guards both its path
 * and its file, so installLogging and concurrent writers can share it. Before a write would take
 * the file past 1 MiB, the sink rotates it: numbered files shift up by one, the oldest is dropped,
 * and the current file becomes ".1".
 */
#include "core/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <cstdio>

namespace sapor {
namespace {

constexpr qint64 maxLogBytes = 1 << 20;
constexpr int keptLogFiles = 3;

struct LogSink
{
    QMutex mutex;
    QString path;
    QFile file;

    void rotate()
    {
        file.close();
        // With keptLogFiles = 3, i = 2 removes ".3" and moves ".2" to ".3"; i = 1 removes ".2" and
        // moves ".1" to ".2". The lines below then move the live file to ".1".
        for (int i = keptLogFiles - 1; i >= 1; --i) {
            QFile::remove(path + QStringLiteral(".%1").arg(i + 1));
            QFile::rename(path + QStringLiteral(".%1").arg(i), path + QStringLiteral(".%1").arg(i + 1));
        }
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
        file.open(QIODevice::Append | QIODevice::Text);
    }

    void write(const QByteArray& line)
    {
        QMutexLocker lock(&mutex);
        // Messages sent before installLogging, or after the file failed to open, reach stderr
        // only.
        if (!file.isOpen())
            return;
        // A single line longer than the limit is still written after the rotation, so a file can
        // exceed 1 MiB by that one line.
        if (file.size() + line.size() > maxLogBytes)
            rotate();
        file.write(line);
        file.flush();
    }
};

LogSink& sink()
{
    static LogSink s;
    return s;
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "debug";
}

void handleMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' '
                            + levelName(type) + ' ' + text + '\n';
    sink().write(line);
}

} // namespace

void installLogging(const QString& folder)
{
    QDir().mkpath(folder);
    LogSink& s = sink();
    {
        QMutexLocker lock(&s.mutex);
        s.path = folder + QStringLiteral("/sapor.log");
        s.file.setFileName(s.path);
        s.file.open(QIODevice::Append | QIODevice::Text);
    }
    // The handler is installed only after the file is opened, so the first message it handles can
    // already be written to the file.
    qInstallMessageHandler(handleMessage);
}

} // namespace sapor
