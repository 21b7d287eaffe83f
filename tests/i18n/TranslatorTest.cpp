/*
 * Tests Translator lookup, its language choice and its link to the account profile. Small JSON
 * catalogues drive the lookup cases: English holds keys the others lack, and Spanish and Italian
 * add a "many" form. FakeProfileSync implements LanguageProfileSync, records each call so tests
 * can assert their order, and can fail at any step. setLanguage stores the choice on the device
 * and then writes it to the profile. syncLanguageFromProfile adopts the account language only when
 * no local write is pending.
 */
#include "core/AppError.h"
#include "core/SettingKeys.h"
#include "core/KeyValueStore.h"
#include "i18n/LanguageProfileSync.h"
#include "i18n/Languages.h"
#include "i18n/Translator.h"
#include "QStringPrinter.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace sapor;
using ::testing::ElementsAre;

namespace {

QList<Catalogue> fixtureCatalogues()
{
    // Nested objects become dotted keys, so "count": {"items_one": ...} is looked up as
    // "count.items_one". Only English has "onlyEnglish" and "bare", so those lookups in other
    // languages must fall back to English.
    return {
        Catalogue::fromJson(QStringLiteral("en"), R"({
            "greet": "Hello {{name}}, {{name}}!",
            "onlyEnglish": "Only in English",
            "count": {"items_one": "{{count}} item", "items_other": "{{count}} items"},
            "bare": "{{count}} of them"})"),
        Catalogue::fromJson(QStringLiteral("es"), R"({
            "greet": "Hola {{name}}, {{name}}!",
            "count": {"items_one": "{{count}} elemento", "items_many": "{{count}} de elementos",
                      "items_other": "{{count}} elementos"}})"),
        Catalogue::fromJson(QStringLiteral("it"), R"({
            "greet": "Ciao {{name}}, {{name}}!",
            "count": {"items_one": "{{count}} elemento", "items_many": "{{count}} di elementi",
                      "items_other": "{{count}} elementi"}})"),
    };
}

TEST(Translate, LooksUpWithFallbacksPluralsAndPlaceholders)
{
    struct Case
    {
        const char* language;
        const char* key;
        TranslateOptions options;
        const char* expected;
    };
    const QHash<QString, QString> name{{QStringLiteral("name"), QStringLiteral("Ana")}};
    // A language with no catalogue ("fr") reads English. A missing key returns the key itself
    // unless defaultText is given, and defaultText gets its placeholders filled too. Spanish and
    // Italian use "many" for 1000000 but "other" for 0 and 2.
    const Case cases[] = {
        {"es", "greet", {.values = name}, "Hola Ana, Ana!"},
        {"es", "onlyEnglish", {}, "Only in English"},
        {"it", "onlyEnglish", {}, "Only in English"},
        {"fr", "greet", {.values = name}, "Hello Ana, Ana!"},
        {"en", "missing.key", {}, "missing.key"},
        {"it", "missing.key", {.defaultText = QStringLiteral("Fallback")}, "Fallback"},
        {"en", "missing.key", {.values = name, .defaultText = QStringLiteral("Hi {{name}}")}, "Hi Ana"},
        {"en", "count.items", {.count = 0}, "0 items"},
        {"en", "count.items", {.count = 1}, "1 item"},
        {"en", "count.items", {.count = 2}, "2 items"},
        {"es", "count.items", {.count = 0}, "0 elementos"},
        {"es", "count.items", {.count = 1}, "1 elemento"},
        {"es", "count.items", {.count = 2}, "2 elementos"},
        {"es", "count.items", {.count = 1000000}, "1000000 de elementos"},
        {"it", "count.items", {.count = 0}, "0 elementi"},
        {"it", "count.items", {.count = 1}, "1 elemento"},
        {"it", "count.items", {.count = 2}, "2 elementi"},
        {"fr", "count.items", {.count = 1}, "1 item"},
        // Without plural forms the key itself answers; a named count wins over the number.
        {"en", "bare", {.count = 3}, "3 of them"},
        {"en", "bare", {.count = 3, .values = {{QStringLiteral("count"), QStringLiteral("three")}}}, "three of them"},
        // Values are plain text, never read as placeholders themselves.
        {"en", "greet", {.values = {{QStringLiteral("name"), QStringLiteral("{{name}} <b>")}}}, "Hello {{name}} <b>, {{name}} <b>!"},
        {"en", "greet", {}, "Hello {{name}}, {{name}}!"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh store with the language preset, so the translator takes it from
        // the store when it is constructed.
        MemoryKeyValueStore store;
        store.setValue(SettingKeys::LANGUAGE, QString::fromLatin1(c.language));
        const Translator translator(store, fixtureCatalogues());
        EXPECT_EQ(translator.translate(QString::fromLatin1(c.key), c.options), QString::fromUtf8(c.expected))
            << c.language << ' ' << c.key;
    }
}

TEST(Translate, StartsInEnglishWithNothingStoredWhateverTheSystemLanguage)
{
    // Saves the default locale and restores it right after construction so later tests are
    // unaffected. With nothing stored, the Italian default must be ignored and English used.
    const QLocale systemLocale = QLocale();
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    MemoryKeyValueStore store;
    const Translator translator(store, fixtureCatalogues());
    QLocale::setDefault(systemLocale);
    EXPECT_EQ(translator.currentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(translator.translate(QStringLiteral("count.items"), {.count = 1}), QStringLiteral("1 item"));
}

// Records every call in order; each step can be made to fail.
class FakeProfileSync final : public LanguageProfileSync
{
public:
    // A signed-in user by default; tests reset it to model having no user.
    std::optional<QString> userId = QStringLiteral("user-1");
    bool sessionUnreadable = false;
    bool writeFails = false;
    bool pending = false;
    bool fetchFails = false;
    std::optional<QString> backendLanguage;
    // Runs after the simulated network wait and before the result is returned, so a test can act
    // while a fetch is in flight.
    std::function<void()> duringFetch;
    QStringList calls;

    std::optional<QString> cachedUserId() override
    {
        // Makes reading the session fail; setLanguage must then behave as if there were no user.
        if (sessionUnreadable)
            throw AppError(QStringLiteral("keychain locked"));
        return userId;
    }
    void writeLocalProfileLanguage(const QString& user, const QString& language) override
    {
        calls << QStringLiteral("write %1 %2").arg(user, language);
        if (writeFails)
            throw DatabaseError(QStringLiteral("disk full"));
    }
    void clearProfilePushFailure(const QString& user) override { calls << QStringLiteral("clear ") + user; }
    void recordStickyProfilePushFailure(const QString& user, const QString& error) override
    {
        calls << QStringLiteral("sticky %1 %2").arg(user, error);
    }
    bool isLocalProfilePending(const QString&) override { return pending; }
    QCoro::Task<std::optional<QString>> fetchProfileLanguage(const QString& user) override
    {
        calls << QStringLiteral("fetch ") + user;
        // Suspends for a moment so the fetch really yields, letting duringFetch change state
        // before the translator resumes.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (duringFetch)
            duringFetch();
        if (fetchFails)
            throw NetworkError(QStringLiteral("offline"));
        co_return backendLanguage;
    }
};

TEST(SetLanguage, SwitchesKeepsAndMarksTheProfilePending)
{
    MemoryKeyValueStore store;
    FakeProfileSync profile;
    Translator translator(store, fixtureCatalogues());
    translator.setProfileSync(&profile);
    // languageChanged carries the new language code as its first argument.
    QSignalSpy changed(&translator, &Translator::languageChanged);

    translator.setLanguage(QStringLiteral("it"));

    EXPECT_EQ(translator.currentLanguage(), QStringLiteral("it"));
    EXPECT_EQ(store.value(SettingKeys::LANGUAGE), QStringLiteral("it"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("it"));
    // Order matters: the profile row is written first, and only after that succeeds is an earlier
    // push failure cleared.
    EXPECT_THAT(profile.calls, ElementsAre(QStringLiteral("write user-1 it"), QStringLiteral("clear user-1")));
}

TEST(SetLanguage, FailedProfileWriteKeepsTheChoiceAndRecordsAStickyFailure)
{
    MemoryKeyValueStore store;
    FakeProfileSync profile;
    profile.writeFails = true;
    Translator translator(store, fixtureCatalogues());
    translator.setProfileSync(&profile);

    translator.setLanguage(QStringLiteral("es"));

    EXPECT_EQ(translator.currentLanguage(), QStringLiteral("es"));
    EXPECT_EQ(store.value(SettingKeys::LANGUAGE), QStringLiteral("es"));
    // A failed write keeps the device choice; instead of clearing, the error text is recorded as a
    // sticky failure for that user.
    EXPECT_THAT(profile.calls, ElementsAre(QStringLiteral("write user-1 es"), QStringLiteral("sticky user-1 disk full")));
}

TEST(SetLanguage, WithoutAUserOnlyTheDeviceKeepsTheChoice)
{
    // No user and an unreadable session must give the same outcome: the device keeps the language
    // and the profile is never touched.
    for (const bool unreadable : {false, true}) {
        MemoryKeyValueStore store;
        FakeProfileSync profile;
        profile.userId.reset();
        profile.sessionUnreadable = unreadable;
        Translator translator(store, fixtureCatalogues());
        translator.setProfileSync(&profile);

        translator.setLanguage(QStringLiteral("es"));

        EXPECT_EQ(translator.currentLanguage(), QStringLiteral("es"));
        EXPECT_EQ(store.value(SettingKeys::LANGUAGE), QStringLiteral("es"));
        EXPECT_TRUE(profile.calls.isEmpty()) << profile.calls.join(u',').toStdString();
    }
}

TEST(SetLanguage, RefusesALanguageOutsideTheThree)
{
    MemoryKeyValueStore store;
    FakeProfileSync profile;
    Translator translator(store, fixtureCatalogues());
    translator.setProfileSync(&profile);

    // "fr" is not one of the supported languages, so nothing changes: the language stays English,
    // nothing is stored and the profile is not called.
    translator.setLanguage(QStringLiteral("fr"));

    EXPECT_EQ(translator.currentLanguage(), QStringLiteral("en"));
    EXPECT_FALSE(store.value(SettingKeys::LANGUAGE).has_value());
    EXPECT_TRUE(profile.calls.isEmpty());
}

TEST(SyncLanguageFromProfile, AdoptsTheAccountLanguageOnlyWhenNothingLocalIsPending)
{
    struct Case
    {
        const char* name;
        bool pending;
        bool fetchFails;
        std::optional<QString> backend;
        bool choiceDuringFetch;
        const char* expected;
    };
    // The account language is adopted only when the local row is not pending, the fetch succeeds,
    // and it returns a supported language; otherwise the stored English stays. In the last case,
    // choosing "it" during the fetch marks the row pending, so the fetched "es" is dropped.
    const Case cases[] = {
        {"adopts", false, false, QStringLiteral("es"), false, "es"},
        {"local row pending", true, false, QStringLiteral("es"), false, "en"},
        {"offline", false, true, QStringLiteral("es"), false, "en"},
        {"no language in the account", false, false, std::nullopt, false, "en"},
        {"unsupported language", false, false, QStringLiteral("de"), false, "en"},
        {"chosen while reading", false, false, QStringLiteral("es"), true, "it"},
    };
    for (const Case& c : cases) {
        MemoryKeyValueStore store;
        // English is stored up front so the stored value can be checked in every case, and keeping
        // English emits no languageChanged.
        store.setValue(SettingKeys::LANGUAGE, QStringLiteral("en"));
        FakeProfileSync profile;
        profile.pending = c.pending;
        profile.fetchFails = c.fetchFails;
        profile.backendLanguage = c.backend;
        Translator translator(store, fixtureCatalogues());
        translator.setProfileSync(&profile);
        if (c.choiceDuringFetch) {
            profile.duringFetch = [&] {
                translator.setLanguage(QStringLiteral("it"));
                profile.pending = true;
            };
        }
        QSignalSpy changed(&translator, &Translator::languageChanged);

        // waitFor runs the event loop until the coroutine ends, so the fetch's sleep and
        // duringFetch complete first.
        QCoro::waitFor(translator.syncLanguageFromProfile());

        EXPECT_EQ(translator.currentLanguage(), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(store.value(SettingKeys::LANGUAGE), QString::fromLatin1(c.expected)) << c.name;
        // A pending row skips the fetch entirely, and only the choice made during the fetch writes
        // to the profile.
        EXPECT_EQ(profile.calls.filter(QStringLiteral("fetch")).size(), c.pending ? 0 : 1) << c.name;
        EXPECT_EQ(profile.calls.filter(QStringLiteral("write")).size(), c.choiceDuringFetch ? 1 : 0) << c.name;
        // The signal fires only when the language actually moves away from English, either by
        // adoption or by the choice made during the fetch.
        EXPECT_EQ(changed.size(), QString::fromLatin1(c.expected) == u"en" ? 0 : 1) << c.name;
    }
}

TEST(LanguageTags, ReduceToTheirBase)
{
    // foodLanguageBase cuts only at a hyphen, so "it_IT" stays whole; websiteLanguageBase also
    // drops an underscore region and a ".UTF-8" suffix.
    EXPECT_EQ(foodLanguageBase(QStringLiteral("es-AR")), QStringLiteral("es"));
    EXPECT_EQ(foodLanguageBase(QStringLiteral("it_IT")), QStringLiteral("it_IT"));
    EXPECT_EQ(websiteLanguageBase(QStringLiteral("it_IT.UTF-8")), QStringLiteral("it"));
    EXPECT_EQ(websiteLanguageBase(QStringLiteral("en.UTF-8")), QStringLiteral("en"));
    // invitationLanguage returns the base only for a supported language, and an empty string
    // otherwise or for empty input.
    EXPECT_EQ(invitationLanguage(QStringLiteral("es_ES")), QStringLiteral("es"));
    EXPECT_EQ(invitationLanguage(QStringLiteral("fr-FR")), QString());
    EXPECT_EQ(invitationLanguage(QString()), QString());
}

} // namespace
