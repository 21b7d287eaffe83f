/*
 * Tests the two scheme registrars and the Exec quoting helper against temporary files.
 * XdgSchemeRegistrar writes a desktop entry into an applications folder and edits a mimeapps.list.
 * ClassesKeyRegistrar writes the protocol keys through QSettings, backed here by an INI file. Both
 * registrars report success as std::nullopt and failure as an error message.
 */
#include "core/AppIdentity.h"
#include "host/SchemeRegistration.h"
#include "support/TempDir.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Returns an empty string when the file cannot be read, so a missing file fails the comparison
// that follows.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    // ASSERT in a void helper only returns from the helper, and the calling test keeps going.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// The app identifier serves as the URL scheme name.
const QString scheme = appIdentifier();

} // namespace

// Registering twice leaves only the second program path. A new mimeapps.list gets just a [Default
// Applications] section naming the entry.
TEST(XdgSchemeRegistrar, WritesTheHandlerEntryAndOverwritesItAtEveryStart)
{
    test::TempDir dir;
    const QString applications = dir.path(QStringLiteral("share/applications"));
    const QString mimeApps = dir.path(QStringLiteral("config/mimeapps.list"));
    XdgSchemeRegistrar registrar(applications, mimeApps);

    ASSERT_EQ(registrar.registerSchemes({scheme}, QStringLiteral("/opt/old/altavia-sapor")), std::nullopt);
    ASSERT_EQ(registrar.registerSchemes({scheme}, QStringLiteral("/opt/new/altavia-sapor")), std::nullopt);

    const QString entry = readText(applications + QLatin1Char('/') + desktopEntryName());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The program path is quoted and followed by %u, the placeholder for the URL being opened.
    EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=\"/opt/new/altavia-sapor\" %u\n")));
    EXPECT_FALSE(entry.contains(QStringLiteral("/opt/old/")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nMimeType=x-scheme-handler/") + scheme + QStringLiteral(";\n")));
    EXPECT_EQ(readText(mimeApps), QStringLiteral("[Default Applications]\nx-scheme-handler/%1=%2\n").arg(scheme, desktopEntryName()));
}

// Only the scheme's line under [Default Applications] is rewritten, in place. The same key under
// [Added Associations] and all other lines stay untouched.
TEST(XdgSchemeRegistrar, KeepsTheRestOfMimeAppsList)
{
    test::TempDir dir;
    const QString mimeApps = dir.path(QStringLiteral("mimeapps.list"));
    writeText(mimeApps, QStringLiteral("[Added Associations]\n"
                                       "x-scheme-handler/%1=stale.desktop\n"
                                       "\n"
                                       "[Default Applications]\n"
                                       "text/html=firefox.desktop\n"
                                       "x-scheme-handler/%1=stale.desktop\n"
                                       "image/png=viewer.desktop\n")
                            .arg(scheme));

    XdgSchemeRegistrar registrar(dir.path(QStringLiteral("applications")), mimeApps);
    ASSERT_EQ(registrar.registerSchemes({scheme}, QStringLiteral("/opt/sapor/altavia-sapor")), std::nullopt);

    EXPECT_EQ(readText(mimeApps), QStringLiteral("[Added Associations]\n"
                                                 "x-scheme-handler/%1=stale.desktop\n"
                                                 "\n"
                                                 "[Default Applications]\n"
                                                 "text/html=firefox.desktop\n"
                                                 "x-scheme-handler/%1=%2\n"
                                                 "image/png=viewer.desktop\n")
                                      .arg(scheme, desktopEntryName()));
}

// A plain file where the applications folder's parent should be makes folder creation fail. The
// error names that path, and mimeapps.list is never written.
TEST(XdgSchemeRegistrar, ReportsAFolderItCannotCreate)
{
    test::TempDir dir;
    const QString blocker = dir.path(QStringLiteral("not-a-folder"));
    writeText(blocker, QStringLiteral("x"));

    XdgSchemeRegistrar registrar(blocker + QStringLiteral("/applications"), dir.path(QStringLiteral("mimeapps.list")));
    const auto error = registrar.registerSchemes({scheme}, QStringLiteral("/opt/sapor/altavia-sapor"));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(blocker));
    EXPECT_FALSE(QFile::exists(dir.path(QStringLiteral("mimeapps.list"))));
}

// The expected strings are raw literals. The result is wrapped in double quotes; each dollar sign,
// backtick, double quote and backslash gets two backslashes in front, so a backslash becomes four;
// and % doubles to %% so it is not read as a field code such as %u.
TEST(DesktopExecArgument, QuotesAndEscapesReservedCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/sapor/altavia-sapor", R"("/opt/sapor/altavia-sapor")"},
        {"/home/a b/sapor", R"("/home/a b/sapor")"},
        {"/tmp/$HOME/`id`/x", R"("/tmp/\\$HOME/\\`id\\`/x")"},
        {"/tmp/say \"hi\"", R"("/tmp/say \\"hi\\"")"},
        {"/tmp/back\\slash", R"("/tmp/back\\\\slash")"},
        {"/tmp/100%u", R"("/tmp/100%%u")"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(desktopExecArgument(QString::fromUtf8(path)), QString::fromUtf8(expected)) << path;
}

// After two registrations, the scheme's group holds only the later program path under Default, URL
// Protocol, DefaultIcon and shell/open/command.
TEST(ClassesKeyRegistrar, WritesTheThreeProtocolKeys)
{
    test::TempDir dir;
    const QString root = dir.path(QStringLiteral("classes.ini"));
    ClassesKeyRegistrar registrar(root, QSettings::IniFormat);
    ASSERT_EQ(registrar.registerSchemes({scheme}, QStringLiteral("C:/Old/altavia-sapor.exe")), std::nullopt);
    ASSERT_EQ(registrar.registerSchemes({scheme}, QStringLiteral("C:/Program Files/Altavia Sapor/altavia-sapor.exe")),
              std::nullopt);

    QSettings classes(root, QSettings::IniFormat);
    classes.beginGroup(scheme);
    // The expected path uses native separators: backslashes on Windows and slashes elsewhere.
    const QString program = QDir::toNativeSeparators(QStringLiteral("C:/Program Files/Altavia Sapor/altavia-sapor.exe"));
    EXPECT_EQ(classes.value(QStringLiteral("Default")).toString(), QStringLiteral("URL:%1 protocol").arg(scheme));
    ASSERT_TRUE(classes.contains(QStringLiteral("URL Protocol")));
    // URL Protocol must exist, with an empty value.
    EXPECT_EQ(classes.value(QStringLiteral("URL Protocol")).toString(), QString());
    // The ,0 suffix selects the program's first icon.
    EXPECT_EQ(classes.value(QStringLiteral("DefaultIcon/Default")).toString(), program + QStringLiteral(",0"));
    // The open command quotes the program and passes the URL as a quoted %1.
    EXPECT_EQ(classes.value(QStringLiteral("shell/open/command/Default")).toString(),
              QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));
}
