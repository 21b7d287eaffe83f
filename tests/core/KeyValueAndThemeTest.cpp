/*
 * Tests the key-value stores, the theme preference and online status. The file-backed store has to
 * survive a reopen with awkward keys and be unreadable to other users. The theme is read from a
 * current key, with a legacy dark-mode flag as fallback, and the effective appearance depends on
 * the system's answer when the setting is System. The memory secret store and the manual online
 * status are checked for their async round trip and for signalling only on change.
 */
#include "core/Connectivity.h"
#include "core/SettingKeys.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "core/ThemeSetting.h"
#include "support/TempDir.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace sapor;

TEST(SettingsKeyValueStore, RoundTripsOddKeysAndIsPrivate)
{
    test::TempDir dir;
    const QString file = dir.path(QStringLiteral("settings.ini"));
    // The key mixes a colon, a slash, a space and a non-ASCII letter, all of which have to come
    // back unchanged.
    const QString key = QStringLiteral("mealwright-plan-draft:0f3c/9 é");
    {
        SettingsKeyValueStore store(file);
        EXPECT_TRUE(store.setValue(key, QStringLiteral("{\"a\":1}")));
        EXPECT_TRUE(store.setValue(QStringLiteral("mealwright-language"), QStringLiteral("it")));
        store.remove(QStringLiteral("mealwright-language"));
    }
    SettingsKeyValueStore reopened(file);
    EXPECT_EQ(reopened.value(key), QStringLiteral("{\"a\":1}"));
    EXPECT_FALSE(reopened.value(QStringLiteral("mealwright-language")).has_value());
    EXPECT_EQ(reopened.keys(), QStringList{key});
    // Neither group nor other users may read the settings file.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST(ThemeSetting, StoredAndLegacyKeys)
{
    struct Case
    {
        const char* theme;
        const char* legacy;
        ThemeSetting expected;
    };
    // With no keys, the theme is Dark. A recognised theme value wins over the legacy flag. An
    // unknown theme falls back to the flag, where only "true" means Dark, so "yes" reads as Light.
    const Case cases[] = {
        {nullptr, nullptr, ThemeSetting::Dark},   {"light", "true", ThemeSetting::Light},
        {"system", nullptr, ThemeSetting::System}, {"sepia", "true", ThemeSetting::Dark},
        {"sepia", "false", ThemeSetting::Light},   {nullptr, "yes", ThemeSetting::Light},
    };
    for (const auto& c : cases) {
        MemoryKeyValueStore store;
        if (c.theme)
            store.setValue(SettingKeys::THEME, QString::fromLatin1(c.theme));
        if (c.legacy)
            store.setValue(SettingKeys::LEGACY_DARK_MODE, QString::fromLatin1(c.legacy));
        EXPECT_EQ(readThemeSetting(store), c.expected) << (c.theme ? c.theme : "-") << '/' << (c.legacy ? c.legacy : "-");
    }
    MemoryKeyValueStore store;
    writeThemeSetting(store, ThemeSetting::System);
    EXPECT_EQ(store.value(SettingKeys::THEME), QStringLiteral("system"));
}

TEST(ThemeSetting, EffectiveAppearanceAndToggle)
{
    // When the system appearance is unknown (nullopt), System counts as dark. An explicit Light
    // ignores the system.
    EXPECT_TRUE(isEffectiveDark(ThemeSetting::System, std::nullopt));
    EXPECT_FALSE(isEffectiveDark(ThemeSetting::System, false));
    EXPECT_FALSE(isEffectiveDark(ThemeSetting::Light, true));
    // The argument is whether the app is dark now, and the result is the opposite explicit theme.
    EXPECT_EQ(toggledTheme(true), ThemeSetting::Light);
    EXPECT_EQ(toggledTheme(false), ThemeSetting::Dark);
}

TEST(SecretStore, MemoryStoreRoundTrip)
{
    MemorySecretStore store;
    // `waitFor` runs each task to completion before the next line.
    QCoro::waitFor(store.write(QStringLiteral("k"), QStringLiteral("secret")));
    EXPECT_EQ(QCoro::waitFor(store.read(QStringLiteral("k"))), QStringLiteral("secret"));
    QCoro::waitFor(store.remove(QStringLiteral("k")));
    EXPECT_FALSE(QCoro::waitFor(store.read(QStringLiteral("k"))).has_value());
}

TEST(OnlineStatus, ManualSignalsOnlyOnChange)
{
    ManualOnlineStatus status;
    QSignalSpy spy(&status, &OnlineStatus::onlineChanged);
    status.setOnline(true);
    status.setOnline(false);
    status.setOnline(false);
    // Only one signal is expected, so the status must start online: `setOnline(true)` changes
    // nothing and the repeated false is ignored.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
}
