/*
 * Tests the settings helpers that need no widgets: the localized legal page address, the
 * typed-word check for deleting the account, notification defaults, password refusal keys, and the
 * list of patient names that synced changes are stuck on. Avatar preparation is tested on real
 * files written to a temporary directory. For a chosen file it returns either an upload (bytes
 * plus MIME type) or a translation key explaining the refusal, and the tests read whichever
 * alternative of the variant they expect.
 */
#include "ui/settings/AvatarPicture.h"
#include "ui/settings/SettingsRules.h"

#include "support/TempDir.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace sapor {
namespace {

// Trailing slashes on the base collapse to one. Spanish gets no language segment. Locale forms
// such as "ES-mx" or "it_IT.UTF-8" reduce to their language, and a language without its own pages
// ("fr") falls back to the English path.
TEST(SettingsRules, LegalPageAddressFollowsTheInterfaceLanguage)
{
    const struct
    {
        const char* base;
        const char* language;
        const char* expected;
    } cases[] = {
        {"https://example.test", "it", "https://example.test/it/privacy"},
        {"https://example.test/", "es", "https://example.test/privacy"},
        {"https://example.test//", "ES-mx", "https://example.test/privacy"},
        {"https://example.test", "en", "https://example.test/en/privacy"},
        {"https://example.test", "it_IT.UTF-8", "https://example.test/it/privacy"},
        {"https://example.test", "fr", "https://example.test/en/privacy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(legalPageUrl(QString::fromLatin1(c.base), QString::fromLatin1(c.language), QStringLiteral("privacy")),
                  QUrl(QString::fromLatin1(c.expected)))
            << c.base << " " << c.language;
}

// The typed word is trimmed and compared without case, but it must be the whole word of the
// current language: "delete" fails against the Spanish word and "DELET" fails as a prefix. Two
// empty strings are refused, so an empty expected word never confirms.
TEST(SettingsRules, DeletionNeedsTheWordOfTheLanguage)
{
    EXPECT_TRUE(deletionConfirmed(QStringLiteral("  delete "), QStringLiteral("DELETE")));
    EXPECT_FALSE(deletionConfirmed(QStringLiteral("delete"), QStringLiteral("ELIMINAR")));
    EXPECT_TRUE(deletionConfirmed(QStringLiteral("eliminar"), QStringLiteral("ELIMINAR")));
    EXPECT_FALSE(deletionConfirmed(QStringLiteral("DELET"), QStringLiteral("DELETE")));
    EXPECT_FALSE(deletionConfirmed(QString(), QString()));
}

// A stored boolean wins. A stored non-boolean ("yes") is not read as a value, and the key's
// default is used instead. Of the absent keys, marketing email defaults off, while the weekly
// report and an unknown key default on.
TEST(SettingsRules, PreferenceValuesFallBackToTheirDefaults)
{
    const QJsonObject stored{{"patient_logged_meal", true}, {"email_meal_reminders", false}, {"push_messages", "yes"}};
    EXPECT_TRUE(notificationPreferenceValue(stored, QStringLiteral("patient_logged_meal")));
    EXPECT_FALSE(notificationPreferenceValue(stored, QStringLiteral("email_meal_reminders")));
    EXPECT_TRUE(notificationPreferenceValue(stored, QStringLiteral("push_messages"))); // not a boolean
    EXPECT_FALSE(notificationPreferenceValue({}, QStringLiteral("email_marketing")));
    EXPECT_TRUE(notificationPreferenceValue({}, QStringLiteral("weekly_nutrition_report")));
    EXPECT_TRUE(notificationPreferenceValue({}, QStringLiteral("a_future_key")));
}

// Length is checked before the match: "short"/"short" is refused as too short even though both
// entries agree. A difference only in case ("longenough" vs "longenougH") counts as a mismatch,
// and nullopt means no refusal.
TEST(SettingsRules, PasswordRefusals)
{
    EXPECT_EQ(passwordRefusalKey(QStringLiteral("short"), QStringLiteral("short")), "settings.passwordTooShort");
    EXPECT_EQ(passwordRefusalKey(QStringLiteral("longenough"), QStringLiteral("longenougH")), "settings.passwordMismatch");
    EXPECT_EQ(passwordRefusalKey(QStringLiteral("longenough"), QStringLiteral("longenough")), std::nullopt);
}

// Input p2, nullopt, p1, p2, unknown gives "Bruno Sala, Ana Ruiz". The null entry and the id the
// lookup cannot name are skipped, and p2 appears once, in the position where it was first met.
TEST(SettingsRules, StuckOnNamesEachOnceInOrderFirstMet)
{
    const PatientNameLookup names = [](const QString& id) -> std::optional<QString> {
        if (id == QLatin1String("p1"))
            return QStringLiteral("Ana Ruiz");
        if (id == QLatin1String("p2"))
            return QStringLiteral("Bruno Sala");
        return std::nullopt;
    };
    EXPECT_EQ(stuckOnNames({QStringLiteral("p2"), std::nullopt, QStringLiteral("p1"), QStringLiteral("p2"),
                            QStringLiteral("unknown")},
                           names),
              QStringLiteral("Bruno Sala, Ana Ruiz"));
}

// Each test gets its own temporary directory. `write` stores raw bytes under any name and
// `writeImage` lets Qt encode a real image, so refusals can be checked for content that does not
// match the extension.
struct AvatarPictureTest : ::testing::Test
{
    test::TempDir dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QString writeImage(const QString& name, QImage image, const char* format)
    {
        EXPECT_TRUE(image.save(dir.path(name), format));
        return dir.path(name);
    }
};

// All four inputs get the same key: GIF content, plain text named .png, a PNG signature followed
// by junk, and a path that does not exist. The extension alone never makes a file acceptable.
TEST_F(AvatarPictureTest, RefusesWhatIsNotAPngJpegOrWebp)
{
    // A 1 x 1 GIF (Qt reads GIF but does not write it).
    const QString gif = write(QStringLiteral("photo.gif"),
                              QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="));
    const QString text = write(QStringLiteral("photo.png"), "not a picture at all");
    const QString truncated = write(QStringLiteral("cut.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40, 'x'));
    for (const QString& path : {gif, text, truncated, dir.path(QStringLiteral("missing.png"))})
        EXPECT_EQ(std::get<QString>(prepareAvatar(path)), "settings.avatarBadFormat") << path.toStdString();
}

// Random pixels keep the 1000×1000 PNG from compressing below the limit. The ASSERT proves the
// file really is over MAX_AVATAR_BYTES, so the refusal checked next is about size and not format.
TEST_F(AvatarPictureTest, RefusesAFileOverTwoMebibytesBeforeReadingIt)
{
    // A 3 MB PNG: noise does not compress.
    QImage noise(1000, 1000, QImage::Format_RGB32);
    auto* generator = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, generator->generate());
    const QString path = writeImage(QStringLiteral("big.png"), noise, "png");
    ASSERT_GT(QFileInfo(path).size(), MAX_AVATAR_BYTES);
    EXPECT_EQ(std::get<QString>(prepareAvatar(path)), "settings.avatarTooLarge");
}

// A 1200×600 image comes back AVATAR_EDGE_PX wide and half that high, so the 2:1 ratio is kept.
// The MIME type follows the source format, PNG or JPEG, rather than converting both to one type.
TEST_F(AvatarPictureTest, ScalesPngAndJpegDownAndKeepsTheirType)
{
    QImage wide(1200, 600, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    for (const auto& [name, format, mime] : {std::tuple{"wide.png", "png", "image/png"}, std::tuple{"wide.jpg", "jpeg", "image/jpeg"}}) {
        const auto prepared = prepareAvatar(writeImage(QString::fromLatin1(name), wide, format));
        const auto* upload = std::get_if<AvatarUpload>(&prepared);
        ASSERT_TRUE(upload) << name;
        EXPECT_EQ(upload->mimeType, QString::fromLatin1(mime));
        const QImage sent = QImage::fromData(upload->bytes);
        EXPECT_EQ(sent.size(), QSize(AVATAR_EDGE_PX, AVATAR_EDGE_PX / 2)) << name;
    }
}

// The 30-byte file is named .bin, yet it is accepted as WebP from its header. The expected bytes
// equal the input exactly, so WebP is neither decoded nor rescaled.
TEST_F(AvatarPictureTest, WebpIsSentAsItIs)
{
    // RIFF container with the WEBP form type: recognised by its content whatever its name.
    const QByteArray webp = QByteArray("RIFF\x1a\x00\x00\x00WEBPVP8L", 16) + QByteArray(14, '\0');
    const auto prepared = prepareAvatar(write(QStringLiteral("photo.bin"), webp));
    const auto* upload = std::get_if<AvatarUpload>(&prepared);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->mimeType, "image/webp");
    EXPECT_EQ(upload->bytes, webp);
}

} // namespace
} // namespace sapor
