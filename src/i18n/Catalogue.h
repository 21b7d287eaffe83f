#pragma once

#include "i18n/PluralRules.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace sapor {

// The texts of one language, flattened to dotted keys ("mealPlan.savePlan"), with the
// language's plural rules.
class Catalogue
{
public:
    // Reads a catalogue of nested JSON objects whose leaves are texts. Leaves of any other
    // kind are skipped with a log line; unreadable JSON gives an empty catalogue.
    static Catalogue fromJson(const QString& language, const QByteArray& json);
    // The catalogue compiled into the application (":/i18n/<language>.json"); empty when
    // there is none for that language.
    static Catalogue builtIn(const QString& language);

    const QString& language() const { return m_language; }
    bool isEmpty() const { return m_texts.isEmpty(); }
    const QHash<QString, QString>& texts() const { return m_texts; }
    const PluralRule& pluralRule() const { return m_pluralRule; }

    // The text of a key: with a count, the form for the count's plural category first
    // ("count.foods_one"), then the key itself.
    std::optional<QString> lookup(const QString& key, std::optional<qint64> count) const;

private:
    Catalogue(const QString& language, QHash<QString, QString> texts);

    QString m_language;
    QHash<QString, QString> m_texts;
    PluralRule m_pluralRule;
};

} // namespace sapor
