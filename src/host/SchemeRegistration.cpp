/*
 * Registers the program as the handler of its URL schemes. systemSchemeRegistrar picks one of two
 * ways when the program is built. On Windows it writes a URL-protocol key under the per-user
 * classes root. Elsewhere it writes a hidden desktop entry and makes that entry the default
 * handler in mimeapps.list. Each registrar returns a message for the first failure and nothing on
 * success.
 */
#include "host/SchemeRegistration.h"

#include "core/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace sapor {

namespace {

const QString DEFAULT_APPLICATIONS_SECTION = QStringLiteral("[Default Applications]");

// For example, scheme "foo" gives "x-scheme-handler/foo", the MIME type that desktop entries and
// mimeapps.list use for scheme handlers.
QString schemeMimeType(const QString& scheme)
{
    return QStringLiteral("x-scheme-handler/") + scheme;
}

// Escapes a value for a desktop-entry string (the key-file level).
QString desktopStringValue(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        // Each character is handled once, so a backslash becomes two backslashes and a newline
        // becomes backslash followed by n; all other characters pass through unchanged.
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::optional<QString> writeFile(const QString& path, const QByteArray& content)
{
    // mkpath also succeeds when the folder already exists, so only a real failure to create it
    // stops the write.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder of %1").arg(path);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, a short write or a failed commit leaves any earlier file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace

ClassesKeyRegistrar::ClassesKeyRegistrar(QString classesRoot, QSettings::Format format)
    : m_classesRoot(std::move(classesRoot)), m_format(format)
{
}

std::optional<QString> ClassesKeyRegistrar::registerSchemes(const QStringList& schemes, const QString& programPath)
{
    // The registry values store the program path with native separators, for example backslashes
    // on Windows.
    const QString program = QDir::toNativeSeparators(programPath);
    QSettings classes(m_classesRoot, m_format);
    for (const QString& scheme : schemes) {
        classes.beginGroup(scheme);
        // For scheme "foo" and program C:\App\app.exe this writes the default "URL:foo protocol",
        // an empty "URL Protocol" marker, the icon "C:\App\app.exe,0" and a command that quotes
        // the program and a literal %1. Because arg fills both placeholders in one pass, that
        // inserted %1 is not substituted again and is left for the system to replace with the URL.
        classes.setValue(QStringLiteral("Default"), QStringLiteral("URL:%1 protocol").arg(scheme));
        classes.setValue(QStringLiteral("URL Protocol"), QString());
        classes.setValue(QStringLiteral("DefaultIcon/Default"), program + QStringLiteral(",0"));
        classes.setValue(QStringLiteral("shell/open/command/Default"), QStringLiteral("\"%1\" \"%2\"").arg(program, QStringLiteral("%1")));
        classes.endGroup();
    }
    // setValue reports no errors itself; the status after sync shows whether any of the writes
    // failed.
    classes.sync();
    if (classes.status() != QSettings::NoError)
        return QStringLiteral("cannot write the keys under %1").arg(m_classesRoot);
    return std::nullopt;
}

XdgSchemeRegistrar::XdgSchemeRegistrar(QString applicationsFolder, QString mimeAppsFile)
    : m_applicationsFolder(std::move(applicationsFolder)), m_mimeAppsFile(std::move(mimeAppsFile))
{
}

std::optional<QString> XdgSchemeRegistrar::registerSchemes(const QStringList& schemes, const QString& programPath)
{
    // The desktop entry is written first; if that fails, mimeapps.list is not touched.
    if (auto error = writeDesktopEntry(schemes, programPath))
        return error;
    return writeDefaultHandlers(schemes);
}

std::optional<QString> XdgSchemeRegistrar::writeDesktopEntry(const QStringList& schemes, const QString& programPath) const
{
    // Every scheme's MIME type ends with a semicolon, for example "x-scheme-handler/foo;".
    QString mimeTypes;
    for (const QString& scheme : schemes)
        mimeTypes += schemeMimeType(scheme) + QLatin1Char(';');
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=%1\n"
                                         "Exec=%2 %u\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "MimeType=%3\n")
                              .arg(QString::fromLatin1(PRODUCT_NAME), desktopExecArgument(programPath), mimeTypes);
    return writeFile(QDir(m_applicationsFolder).filePath(desktopEntryName()), entry.toUtf8());
}

std::optional<QString> XdgSchemeRegistrar::writeDefaultHandlers(const QStringList& schemes) const
{
    QStringList lines;
    QFile existing(m_mimeAppsFile);
    // A missing file starts with no lines.
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(m_mimeAppsFile, existing.errorString());
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
        // A file that ends with a newline splits into a trailing empty element, which is dropped
        // so that rewriting the file adds no blank line.
        if (lines.last().isEmpty())
            lines.removeLast();
    }

    qsizetype section = lines.indexOf(DEFAULT_APPLICATIONS_SECTION);
    // Without a default-applications section, one is appended at the end and the handler lines go
    // below it.
    if (section < 0) {
        lines << DEFAULT_APPLICATIONS_SECTION;
        section = lines.size() - 1;
    }
    for (const QString& scheme : schemes) {
        const QString key = schemeMimeType(scheme) + QLatin1Char('=');
        const QString line = key + desktopEntryName();
        // The search covers only this section and stops at the next line that starts with '['. An
        // existing line for the scheme is overwritten in place; otherwise the line is inserted
        // right under the header, so a later scheme ends up above an earlier one.
        qsizetype at = section + 1;
        while (at < lines.size() && !lines.at(at).startsWith(QLatin1Char('[')) && !lines.at(at).startsWith(key))
            ++at;
        if (at < lines.size() && lines.at(at).startsWith(key))
            lines[at] = line;
        else
            lines.insert(section + 1, line);
    }
    // The lines are rejoined with one final newline.
    return writeFile(m_mimeAppsFile, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

QString desktopExecArgument(const QString& programPath)
{
    QString quoted;
    for (const QChar c : programPath) {
        // Inside a quoted Exec argument, the characters ", `, $ and backslash each get a
        // backslash, and % is doubled; for example, the path /x/a$b becomes "/x/a\$b" in quotes.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // The quoted argument is then escaped again at the key-file level, so each backslash added
    // above appears doubled in the file.
    return desktopStringValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

// The choice is made when the program is built. Windows writes under the per-user Software\Classes
// key. Other systems use the user's applications folder and the mimeapps.list file in the user's
// config folder.
std::unique_ptr<SchemeRegistrar> systemSchemeRegistrar()
{
#ifdef Q_OS_WIN
    return std::make_unique<ClassesKeyRegistrar>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"),
                                                 QSettings::NativeFormat);
#else
    return std::make_unique<XdgSchemeRegistrar>(
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(QStringLiteral("mimeapps.list")));
#endif
}

} // namespace sapor
