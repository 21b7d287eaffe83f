/*
 * Checks how a suggested export name becomes a file name inside the chosen folder, and how
 * saveExportFile writes the bytes there. safeExportFileName is driven through separators,
 * parent-folder parts, leading dots, trailing dots and spaces, control and reserved characters,
 * and reserved device names. It is also checked for cutting long names to 200 UTF-8 bytes.
 * saveExportFile is checked for numbering repeated names, staying inside the folder, and raising
 * AppError while leaving nothing behind when the folder is a file, missing, empty or read-only.
 */
#include "core/AppError.h"
#include "export/ExportFile.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include "i18n/QStringPrinter.h"

#include <gtest/gtest.h>

namespace sapor {
namespace {

// Every name below is cleaned with this type. The fallback names for an empty name or ".." end in
// ".json".
const QString kJson = QStringLiteral("application/json;charset=utf-8;");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so the comparison fails instead of
    // throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ExportFile, NamesStayInsideTheFolder)
{
    struct Case
    {
        QString suggested;
        QString saved;
    };
    const Case cases[] = {
        {"altavia-patient-jose-nunez-2025-01-31.json", "altavia-patient-jose-nunez-2025-01-31.json"},
        {"Dieta Mediterránea – Núñez.pdf", "Dieta Mediterránea – Núñez.pdf"},
        {"plan 🍎🥦.csv", "plan 🍎🥦.csv"},
        {"a/b\\c.json", "a-b-c.json"},
        {"../../etc/passwd", "-..-etc-passwd"},
        {"..", "export.json"},
        {".hidden.json", "hidden.json"},
        {"report. ", "report"},
        {"", "export.json"},
        {"tab\there\nline.json", "tab-here-line.json"},
        {"what?<>|*:\".json", "what-------.json"},
        {"CON.json", "_CON.json"},
        {"com1", "_com1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeExportFileName(c.suggested, kJson), c.saved) << c.suggested.toStdString();
}

TEST(ExportFile, LongNamesAreCutOnWholeCharactersKeepingTheExtension)
{
    // The input is 300 "a" plus ".json", 305 bytes in all. It is cut to exactly 200 bytes while
    // keeping ".json".
    const QString ascii = safeExportFileName(QString(300, QLatin1Char('a')) + ".json", kJson);
    EXPECT_EQ(ascii.toUtf8().size(), 200);
    EXPECT_TRUE(ascii.endsWith("a.json"));

    QString emoji;
    // Each apple is a surrogate pair, so 150 of them weigh 600 UTF-8 bytes. A cut on whole
    // characters may land under 200, so the limit is checked with LE.
    for (int i = 0; i < 150; ++i)
        emoji += QStringLiteral("🍎");  // 300 UTF-16 units, 4 UTF-8 bytes each
    const QString cut = safeExportFileName(emoji + ".pdf", kJson);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.endsWith("🍎.pdf"));
    // A lone surrogate left by the cut would not survive the UTF-8 round trip, so the two strings
    // would differ.
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);  // no broken surrogate pair
}

TEST(ExportFile, SavesUnderTheNameAndNeverOverwrites)
{
    test::TempDir downloads;
    const SavedExportFile first = saveExportFile(downloads.path(), "one", kJson, "José Núñez.json");
    const SavedExportFile second = saveExportFile(downloads.path(), "two", kJson, "José Núñez.json");
    const SavedExportFile third = saveExportFile(downloads.path(), "three", kJson, "José Núñez.json");
    EXPECT_EQ(first.fileName, "José Núñez.json");
    // A name that is taken gets " (2)", then " (3)", before the extension. The earlier files keep
    // their contents.
    EXPECT_EQ(second.fileName, "José Núñez (2).json");
    EXPECT_EQ(third.fileName, "José Núñez (3).json");
    EXPECT_EQ(readFile(first.path), "one");
    EXPECT_EQ(readFile(second.path), "two");
    // The third file is read through the folder plus the returned fileName, which checks that the
    // name matches the path.
    EXPECT_EQ(readFile(downloads.path(third.fileName)), "three");
}

TEST(ExportFile, ANameThatWouldClimbOutIsSavedInsideTheFolder)
{
    test::TempDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir("downloads"));
    const QString downloads = root.path("downloads");
    const SavedExportFile saved = saveExportFile(downloads, "x", kJson, "../outside.json");
    // The saved file's parent is the downloads folder itself, not the folder above it.
    EXPECT_EQ(QFileInfo(saved.path).absolutePath(), QFileInfo(downloads).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(root.path("outside.json")));
}

TEST(ExportFile, AFolderThatCannotTakeTheFileIsAClearErrorAndLeavesNothing)
{
    test::TempDir root;
    QFile notAFolder(root.path("downloads"));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    // Three folders that cannot take the file: a plain file named downloads, a path that does not
    // exist, and an empty string.
    for (const QString& folder : {root.path("downloads"), root.path("missing"), QString()}) {
        try {
            saveExportFile(folder, "x", kJson, "plan.json");
            ADD_FAILURE() << "saved into " << folder.toStdString();
        } catch (const AppError& error) {
            EXPECT_TRUE(error.message().startsWith("Cannot save the exported file")) << error.message().toStdString();
            // The message starts with a fixed text and does not contain the requested file name.
            EXPECT_FALSE(error.message().contains("plan.json"));
        }
    }
    // Afterwards the root holds only the plain file made above, so no partial or temporary file is
    // left.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"downloads"});
}

TEST(ExportFile, AReadOnlyFolderIsAClearError)
{
    test::TempDir root;
    const QString folder = root.path();
    // Owner read and execute without write makes the folder read-only for this account.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(root.path("probe"));
    // An account that can still create the probe would save anyway. Write permission is restored
    // before skipping.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "this account writes into read-only folders (superuser)";
    }
    EXPECT_THROW(saveExportFile(folder, "x", kJson, "plan.json"), AppError);
    // Write permission comes back right after the call, before the final check.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::exists(root.path("plan.json")));
}

} // namespace
} // namespace sapor
