/*
 * Checks the built-in translation catalogues against each other and against the application
 * sources. shapes() folds a catalogue's flat texts into one KeyShape per key with its plural
 * suffix removed. Each KeyShape collects the placeholder names used by any form and the plural
 * categories present. The tests compare these shapes between English and the other languages,
 * check plural forms against each language's plural rule, keep some texts untranslated, and scan
 * source files for literal translate() keys. A last test drives Translator end to end over the
 * same built-in data.
 */
#include "core/KeyValueStore.h"
#include "i18n/Catalogue.h"
#include "i18n/Languages.h"
#include "i18n/Translator.h"
#include "QStringPrinter.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Anchored at the end, so only a trailing suffix is removed: "items_one" gives "items", while
// "one_item" is left alone. Capture 1 is the plural category.
const QRegularExpression PLURAL_SUFFIX(QStringLiteral("_(zero|one|two|few|many|other)$"));

// Removes the suffix from a copy and returns keys without one unchanged, so "count.items_one" and
// "count.items_other" both map to "count.items".
QString baseKey(const QString& key)
{
    return QString(key).remove(PLURAL_SUFFIX);
}

QSet<QString> placeholders(const QString& text)
{
    // Matches "{{name}}" with optional whitespace inside the braces and captures the word
    // characters, so "{{ count }}" yields "count". The pattern is static, so it is compiled only
    // once.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*(\\w+)\\s*\\}\\}"));
    // A set, so a name used twice, as in "{{name}}, {{name}}", counts once, and the order of names
    // does not matter when comparing.
    QSet<QString> names;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// Per key without plural suffix: the placeholders of all its forms, and its plural forms.
struct KeyShape
{
    QSet<QString> placeholders;
    QSet<QString> pluralForms;
};

// Plural forms merge into their base key's entry: result[...] creates an empty shape the first
// time a key is seen, and placeholders from every form are united. A placeholder used only in the
// "_other" form still belongs to the key.
QHash<QString, KeyShape> shapes(const Catalogue& catalogue)
{
    QHash<QString, KeyShape> result;
    for (auto it = catalogue.texts().begin(); it != catalogue.texts().end(); ++it) {
        KeyShape& shape = result[baseKey(it.key())];
        shape.placeholders.unite(placeholders(it.value()));
        if (const auto match = PLURAL_SUFFIX.match(it.key()); match.hasMatch())
            shape.pluralForms.insert(match.captured(1));
    }
    return result;
}

class BuiltInCatalogues : public ::testing::Test
{
protected:
    const Catalogue english = Catalogue::builtIn(QStringLiteral("en"));
    // Spanish and Italian are each compared against English, which serves as the reference.
    const QList<Catalogue> others = {Catalogue::builtIn(QStringLiteral("es")), Catalogue::builtIn(QStringLiteral("it"))};
};

TEST_F(BuiltInCatalogues, HaveTheSameKeysAndPlaceholdersInEveryLanguage)
{
    // An empty catalogue would make every later comparison pass without checking anything.
    ASSERT_FALSE(english.isEmpty());
    const auto englishShapes = shapes(english);
    for (const Catalogue& other : others) {
        ASSERT_FALSE(other.isEmpty()) << other.language().toStdString();
        const auto otherShapes = shapes(other);
        // Checks both directions: every English key must exist in the translation with the same
        // placeholder set, and the loop below flags keys that exist only in the translation.
        for (auto it = englishShapes.begin(); it != englishShapes.end(); ++it) {
            const auto match = otherShapes.constFind(it.key());
            if (match == otherShapes.constEnd()) {
                ADD_FAILURE() << it.key().toStdString() << " missing in " << other.language().toStdString();
                continue;
            }
            EXPECT_EQ(match->placeholders, it->placeholders) << it.key().toStdString() << " in " << other.language().toStdString();
            // Only whether a key is plural must agree, not which forms it has, because languages
            // need different categories; the next test checks the forms.
            EXPECT_EQ(match->pluralForms.isEmpty(), it->pluralForms.isEmpty()) << it.key().toStdString();
        }
        for (auto it = otherShapes.begin(); it != otherShapes.end(); ++it)
            EXPECT_TRUE(englishShapes.contains(it.key())) << it.key().toStdString() << " only in " << other.language().toStdString();
    }
}

TEST_F(BuiltInCatalogues, PluralKeysHaveEveryFormTheirLanguageNeeds)
{
    for (const Catalogue& catalogue : QList<Catalogue>{english} + others) {
        // These are the categories this language's rule requires. Each plural key must supply
        // every one of them, though extra forms are allowed.
        const QStringList needed = catalogue.pluralRule().categories();
        const auto catalogueShapes = shapes(catalogue);
        for (auto it = catalogueShapes.begin(); it != catalogueShapes.end(); ++it) {
            if (it->pluralForms.isEmpty())
                continue;
            for (const QString& form : needed)
                EXPECT_TRUE(it->pluralForms.contains(form))
                    << it.key().toStdString() << '_' << form.toStdString() << " missing in " << catalogue.language().toStdString();
        }
    }
}

TEST_F(BuiltInCatalogues, KeepLanguageNamesAndTheProductNameUntranslated)
{
    for (const Catalogue& other : others) {
        for (const QString& language : SUPPORTED_LANGUAGES) {
            const QString key = QStringLiteral("languages.") + language;
            // Each entry under "languages." must read exactly as it does in English.
            EXPECT_EQ(other.lookup(key, std::nullopt), english.lookup(key, std::nullopt)) << key.toStdString();
        }
        for (auto it = english.texts().begin(); it != english.texts().end(); ++it) {
            // A translation must keep the product name wherever the English text contains it.
            // texts().value gives an empty string for a missing key, so a missing key fails here
            // as well.
            if (it.value().contains(u"Altavia Sapor")) {
                EXPECT_TRUE(other.texts().value(it.key()).contains(u"Altavia Sapor")) << it.key().toStdString();
            }
        }
    }
}

// Every key the application looks up with a literal must exist in English.
TEST_F(BuiltInCatalogues, HoldEveryKeyTheSourcesLookUp)
{
    // Captures the first string argument of translate(, optionally wrapped in QStringLiteral( or
    // QString::fromLatin1( and with an optional u prefix. Keys built from variables do not match
    // and are not checked.
    static const QRegularExpression literalLookup(
        QStringLiteral("\\btranslate\\(\\s*(?:QStringLiteral\\(\\s*|QString::fromLatin1\\(\\s*)?u?\"([^\"]+)\""));
    const QString sourceDir = QStringLiteral(SAPOR_SOURCE_DIR "/src");
    ASSERT_TRUE(QFile::exists(sourceDir));
    QDirIterator files(sourceDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        for (auto it = literalLookup.globalMatch(source); it.hasNext();) {
            const QString key = it.next().captured(1);
            // A literal ending in "." is the prefix of a family of keys completed at run time.
            const bool known = key.endsWith(u'.')
                ? std::any_of(english.texts().keyBegin(), english.texts().keyEnd(),
                              [&key](const QString& text) { return text.startsWith(key); })
                : english.texts().contains(key) || english.texts().contains(key + QStringLiteral("_other"));
            // A plain key passes if it is stored as written or, for a plural key looked up by its
            // base, as its _other form. For example, "count.items" is known through
            // "count.items_other".
            EXPECT_TRUE(known) << key.toStdString() << " used in " << file.fileName().toStdString();
        }
    }
}

TEST(BuiltInTranslator, CountsFoodItemsAndSwitchesEveryTextAtOnce)
{
    // The store starts empty, so the translator starts in English. Each later setLanguage switches
    // every following lookup without building a new translator.
    MemoryKeyValueStore store;
    Translator translator(store);
    // English uses "one" only for 1, so a count of 0 takes the "other" form and reads "0 food
    // items".
    EXPECT_EQ(translator.translate(QStringLiteral("count.foodItems"), {.count = 1}), QStringLiteral("1 food item"));
    EXPECT_EQ(translator.translate(QStringLiteral("count.foodItems"), {.count = 0}), QStringLiteral("0 food items"));

    translator.setLanguage(QStringLiteral("it"));
    EXPECT_EQ(translator.translate(QStringLiteral("count.foodItems"), {.count = 1}), QStringLiteral("1 alimento"));
    EXPECT_EQ(translator.translate(QStringLiteral("mealTypes.breakfast")), QStringLiteral("Colazione"));
    translator.setLanguage(QStringLiteral("es"));
    EXPECT_EQ(translator.translate(QStringLiteral("count.foodItems"), {.count = 2}), QStringLiteral("2 alimentos"));
}

} // namespace
