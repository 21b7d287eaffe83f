#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace sapor {

// Tells the operating system that URLs of our schemes open this program. Written at every
// start, so entries left by an earlier version point at the current program.
class SchemeRegistrar
{
public:
    virtual ~SchemeRegistrar() = default;
    // The error text, or nothing when every scheme was registered.
    virtual std::optional<QString> registerSchemes(const QStringList& schemes, const QString& programPath) = 0;
};

// The Windows protocol keys under a "Software\Classes" root: the scheme key ("URL:<scheme>
// protocol", "URL Protocol" = ""), DefaultIcon ("<program>,0") and shell\open\command
// ("\"<program>\" \"%1\""). The root is a registry path in native format; tests point it at
// a file.
class ClassesKeyRegistrar final : public SchemeRegistrar
{
public:
    ClassesKeyRegistrar(QString classesRoot, QSettings::Format format);
    std::optional<QString> registerSchemes(const QStringList& schemes, const QString& programPath) override;

private:
    QString m_classesRoot;
    QSettings::Format m_format;
};

// An XDG desktop entry (desktopEntryName()) declaring x-scheme-handler/<scheme>, plus the
// default-handler lines of mimeapps.list (other lines of that file are kept).
class XdgSchemeRegistrar final : public SchemeRegistrar
{
public:
    XdgSchemeRegistrar(QString applicationsFolder, QString mimeAppsFile);
    std::optional<QString> registerSchemes(const QStringList& schemes, const QString& programPath) override;

private:
    std::optional<QString> writeDesktopEntry(const QStringList& schemes, const QString& programPath) const;
    std::optional<QString> writeDefaultHandlers(const QStringList& schemes) const;

    QString m_applicationsFolder;
    QString m_mimeAppsFile;
};

// The program as an Exec argument of a desktop entry: quoted, with the characters the
// format reserves escaped, so no path can add arguments or field codes.
QString desktopExecArgument(const QString& programPath);

// The registrar of this platform, writing to the current user's locations.
std::unique_ptr<SchemeRegistrar> systemSchemeRegistrar();

} // namespace sapor
