/*
 * Covers the pure rules behind updates: semantic-version parsing and ordering, reading the
 * manifest entry for this build's platform, the endpoint built from the update host, and minisign
 * verification of a package file. Manifests are built as JSON objects around a package entry, and
 * each refusal is checked by a fragment of the UpdateError message it raises. The minisign tests
 * create real key pairs in temporary folders through test::MinisignKey, sign files with them, and
 * alter the signatures or files so that each altered form is refused with its own message.
 */
#include "core/BuildConfig.h"
#include "host/MinisignKey.h"
#include "host/updates/Minisign.h"
#include "host/updates/SemanticVersion.h"
#include "host/updates/UpdateError.h"
#include "host/updates/UpdateManifest.h"
#include "host/updates/UpdateSettings.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Parses or throws, so a typo in a test's version literal shows up as an exception rather than as
// a comparison against an empty optional.
SemanticVersion version(const char* text)
{
    const auto parsed = SemanticVersion::parse(QString::fromUtf8(text));
    if (!parsed)
        throw std::invalid_argument(text);
    return *parsed;
}

TEST(SemanticVersionTest, OrdersByPrecedenceWithPreReleasesBelowTheirRelease)
{
    // Listed in strictly ascending order. Numeric identifiers compare as numbers (beta.2 <
    // beta.11, 0.2.0 < 0.10.0), and a pre-release ranks below one that extends it. The last major
    // number is larger than any 64-bit integer, so ordering cannot depend on fitting it into one.
    const char* ascending[] = {"0.1.3",        "0.1.4",         "0.2.0",          "0.10.0",
                               "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0",
                               "1.0.1-0",      "1.0.1",         "99999999999999999999.0.0"};
    for (size_t i = 0; i < std::size(ascending); ++i)
        for (size_t j = i + 1; j < std::size(ascending); ++j) {
            // Every pair is compared both ways, so operator< and operator> must agree.
            EXPECT_LT(version(ascending[i]), version(ascending[j])) << ascending[i] << " < " << ascending[j];
            EXPECT_GT(version(ascending[j]), version(ascending[i])) << ascending[j] << " > " << ascending[i];
        }
    EXPECT_EQ(version("0.1.3"), version("0.1.3"));
    EXPECT_EQ(version("1.0.0+build.7"), version("1.0.0+other")); // build metadata has no precedence
}

TEST(SemanticVersionTest, RefusesAnythingButAWellFormedVersion)
{
    // Refused: path-like text, empty text, too few or too many parts, leading zeros in a number or
    // in a numeric pre-release, a v prefix, surrounding whitespace, empty pre-release or build
    // parts, an empty identifier, a non-ASCII digit, and a 200-letter pre-release.
    for (const QString& text :
         {QStringLiteral("../../x"), QString(), QStringLiteral("1.2"), QStringLiteral("1.2.3.4"), QStringLiteral("01.2.3"),
          QStringLiteral("v1.2.3"), QStringLiteral(" 1.2.3"), QStringLiteral("1.2.3\n"), QStringLiteral("1.2.3-"),
          QStringLiteral("1.2.3-01"), QStringLiteral("1.2.3-a..b"), QStringLiteral("1.2.3+"), QStringLiteral("1.2.3/x"),
          QStringLiteral("\u0661.2.3"), QStringLiteral("1.2.3-") + QString(200, QLatin1Char('a'))})
        EXPECT_FALSE(SemanticVersion::parse(text)) << qPrintable(text);
}

// A manifest offering a package for this build's platform, as JSON.
QJsonObject manifestFor(const QJsonObject& package)
{
    // The package sits under manifestKeys.first(), this platform's most specific key and the one
    // the parser prefers.
    return {{QStringLiteral("version"), QStringLiteral("0.2.0")},
            {QStringLiteral("notes"), QStringLiteral("- Faster sync")},
            {QStringLiteral("pub_date"), QStringLiteral("2026-12-01T10:00:00Z")},
            {QStringLiteral("platforms"), QJsonObject{{currentUpdatePlatform().manifestKeys.first(), package}}}};
}

QJsonObject packageAt(const QString& url)
{
    return {{QStringLiteral("url"), url}, {QStringLiteral("signature"), QStringLiteral("c2ln")}};
}

// Only the platform is set, so every other field keeps its default; the loopback HTTP case below
// is refused under these rules.
UpdateSettings productionRules()
{
    UpdateSettings settings;
    settings.platform = currentUpdatePlatform();
    return settings;
}

TEST(UpdateManifestTest, ReadsTheEntryOfThisPlatformPreferringTheRefinedKey)
{
    const QStringList keys = currentUpdatePlatform().manifestKeys;
    QJsonObject manifest = manifestFor({});
    // Plain, refined and foreign entries side by side: the refined entry must win, and the foreign
    // one must be ignored.
    manifest[QStringLiteral("platforms")] = QJsonObject{
        {keys.last(), packageAt(QStringLiteral("https://updates.example/plain"))},
        {keys.first(), packageAt(QStringLiteral("https://updates.example/refined"))},
        {QStringLiteral("windows-x86_64-msi"), packageAt(QStringLiteral("https://updates.example/other"))}};

    const UpdateManifest parsed = parseUpdateManifest(QJsonDocument(manifest).toJson(), productionRules());

    EXPECT_EQ(parsed.version.text(), QStringLiteral("0.2.0"));
    EXPECT_EQ(parsed.notes, QStringLiteral("- Faster sync"));
    EXPECT_EQ(parsed.pubDate, QStringLiteral("2026-12-01T10:00:00Z"));
    EXPECT_EQ(parsed.package.platformKey, keys.first());
    EXPECT_EQ(parsed.package.url, QUrl(QStringLiteral("https://updates.example/refined")));

    manifest[QStringLiteral("platforms")] = QJsonObject{{keys.last(), packageAt(QStringLiteral("https://updates.example/plain"))}};
    // With only the plain key present, that entry is used. This call passes the QJsonObject itself
    // rather than serialised bytes.
    EXPECT_EQ(parseUpdateManifest(manifest, productionRules()).package.platformKey, keys.last());
}

TEST(UpdateManifestTest, RefusesBadManifestsCalmly)
{
    const QJsonObject good = manifestFor(packageAt(QStringLiteral("https://updates.example/p")));
    // Copies the valid manifest with one field replaced and serialises it to JSON bytes.
    const auto changed = [&](const QString& field, const QJsonValue& value) {
        QJsonObject manifest = good;
        manifest[field] = value;
        return QJsonDocument(manifest).toJson();
    };
    const auto packageAddress = [&](const QString& url) {
        return QJsonDocument(manifestFor(packageAt(url))).toJson();
    };
    const struct
    {
        const char* name;
        QByteArray json;
        // A fragment that the error message must contain.
        const char* reason;
    } cases[] = {
        {"path-like version", changed(QStringLiteral("version"), QStringLiteral("../../x")), "version"},
        {"no version", changed(QStringLiteral("version"), QJsonValue()), "version"},
        {"numeric version", changed(QStringLiteral("version"), 2), "not text"},
        {"notes not text", changed(QStringLiteral("notes"), QJsonArray()), "not text"},
        {"plain http address", packageAddress(QStringLiteral("http://updates.example/p")), "HTTPS"},
        {"loopback http in production", packageAddress(QStringLiteral("http://127.0.0.1/p")), "HTTPS"},
        {"file address", packageAddress(QStringLiteral("file:///usr/bin/sh")), "HTTPS"},
        {"address without host", packageAddress(QStringLiteral("https:///p")), "HTTPS"},
        {"other platform only",
         changed(QStringLiteral("platforms"), QJsonObject{{QStringLiteral("windows-x86_64-msi"), packageAt(QStringLiteral("https://u.example/p"))}}),
         "no entry for this platform"},
        {"platform entry not an object",
         changed(QStringLiteral("platforms"), QJsonObject{{currentUpdatePlatform().manifestKeys.first(), 1}}), "not an object"},
        {"not JSON", "<html>", "not JSON"},
        {"not an object", "[1]", "not a JSON object"},
        {"10 MB of notes", changed(QStringLiteral("notes"), QString(10 * 1024 * 1024, QLatin1Char('x'))), "larger than"},
    };
    // A case that parses fails the test; an exception other than UpdateError escapes and is
    // reported as a failure by gtest.
    for (const auto& c : cases) {
        try {
            parseUpdateManifest(c.json, productionRules());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UpdateError& error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.reason)))
                << c.name << ": " << qPrintable(error.message());
        }
    }
}

TEST(UpdateSettingsTest, TheEndpointIsTheManifestPathOnTheUpdateHost)
{
    // Only development builds read SAPOR_UPDATE_HOST, so the test is skipped in other builds.
    if (!SAPOR_DEVELOPMENT_BUILD)
        GTEST_SKIP() << "the update host can be overridden in development builds only";
    // Whether the variable was set, and its value if so, is saved and restored right after
    // fromBuild, so other tests see the environment unchanged.
    const std::optional<QByteArray> saved =
        qEnvironmentVariableIsSet("SAPOR_UPDATE_HOST") ? std::optional(qgetenv("SAPOR_UPDATE_HOST")) : std::nullopt;
    qputenv("SAPOR_UPDATE_HOST", "updates.example");
    const UpdateSettings settings = UpdateSettings::fromBuild();
    if (saved)
        qputenv("SAPOR_UPDATE_HOST", *saved);
    else
        qunsetenv("SAPOR_UPDATE_HOST");

    // The endpoint is https on the given host with a fixed manifest path. The endpoint must pass
    // the settings' own address rule, and loopback HTTP stays off.
    EXPECT_EQ(settings.endpoint, QUrl(QStringLiteral("https://updates.example/updates/sapor-desktop/latest.json")));
    EXPECT_TRUE(settings.isAllowedAddress(settings.endpoint));
    EXPECT_EQ(settings.currentVersion, QStringLiteral("0.1.3"));
    EXPECT_FALSE(settings.allowLoopbackHttp);
}

class MinisignTest : public ::testing::Test
{
protected:
    // Writes the content under the fixture folder and returns the path. WriteOnly truncates, so a
    // second call with the same name replaces the file.
    QString packageWith(const QByteArray& content, const QString& name = QStringLiteral("package.deb"))
    {
        QFile file(m_dir.path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // Passes only if verification throws an UpdateError whose message contains the reason;
    // returning normally is a failure.
    void expectRefused(const QString& file, const QString& signature, const char* reason)
    {
        try {
            verifyMinisignature(file, signature, m_key);
            ADD_FAILURE() << "accepted; expected: " << reason;
        } catch (const UpdateError& error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(reason))) << qPrintable(error.message());
        }
    }

    test::TempDir m_dir;
    test::TempDir m_otherDir;
    // Members are built in declaration order, so each signer comes after the folder it lives in.
    // m_key trusts only m_signer, and m_otherSigner supplies signatures from an untrusted key.
    test::MinisignKey m_signer{m_dir.path()};
    test::MinisignKey m_otherSigner{m_otherDir.path()};
    MinisignPublicKey m_key = MinisignPublicKey::fromBase64File(m_signer.publicKeyBase64());
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignaturesOfTheKey)
{
    // A 300000-byte file must verify both with the default signature and with the legacy kind
    // produced by the second sign call.
    const QString file = packageWith(QByteArray(300000, 'p'));
    EXPECT_NO_THROW(verifyMinisignature(file, m_signer.sign(file), m_key));
    EXPECT_NO_THROW(verifyMinisignature(file, m_signer.sign(file, QStringLiteral("legacy"), true), m_key));
}

TEST_F(MinisignTest, RefusesEveryBrokenSignature)
{
    const QString file = packageWith("installer bytes");
    const QString signature = m_signer.sign(file);
    const QString legacySignature = m_signer.sign(file, QStringLiteral("legacy"), true);

    // Refused in turn: a signature by the other key, an edited trusted comment, an empty
    // signature, text that is not base64, and base64 of text that is not a minisign signature.
    expectRefused(file, m_otherSigner.sign(file), "signed by key");
    expectRefused(file, test::withTrustedComment(signature, QStringLiteral("timestamp:1 file:other")), "trusted comment");
    expectRefused(file, QString(), "no signature");
    expectRefused(file, QStringLiteral("not base64!"), "not base64");
    expectRefused(file, QString::fromLatin1(QByteArray("just some text\n").toBase64()), "not a minisign signature");

    // Another key's signature relabelled with this key's id.
    QList<QByteArray> forged = QByteArray::fromBase64(m_otherSigner.sign(file).toLatin1()).split('\n');
    // In the minisign format, the second line of the signature file is base64 of a 2-byte
    // algorithm tag, an 8-byte key id and the signature. Bytes 2 to 9 are overwritten with the
    // trusted key's id, so the key-id check passes and the cryptographic check must refuse it.
    QByteArray forgedLine = QByteArray::fromBase64(forged[1]);
    forgedLine.replace(2, 8, QByteArray(reinterpret_cast<const char*>(m_key.keyId.data()), 8));
    forged[1] = forgedLine.toBase64();
    expectRefused(file, QString::fromLatin1(forged.join('\n').toBase64()), "does not match its signature");

    // One byte of the package changed after signing, for both kinds of signature.
    QByteArray tampered = "installer bytes";
    tampered[3] = 'X';
    // This rewrites the same package.deb, so file now holds the altered bytes while both
    // signatures were made over the original.
    packageWith(tampered);
    expectRefused(file, signature, "does not match its signature");
    expectRefused(file, legacySignature, "does not match its signature");
}

TEST(MinisignKeyTest, RefusesAMalformedKeySetting)
{
    // Refused: an empty setting, text that is not base64, a single line, and a two-line text whose
    // key line is not a usable key.
    for (const QString& setting : {QString(), QStringLiteral("!!"), QString::fromLatin1(QByteArray("one line").toBase64()),
                                   QString::fromLatin1(QByteArray("untrusted comment: x\nRWQ=\n").toBase64())})
        EXPECT_THROW(MinisignPublicKey::fromBase64File(setting), UpdateError) << qPrintable(setting);
}

} // namespace
