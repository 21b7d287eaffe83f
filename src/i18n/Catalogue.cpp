/*
 * Builds one language's text table from nested JSON and answers key lookups with a plural-aware
 * fallback. builtIn reads the resource file and hands its bytes to fromJson, which flattens nested
 * objects into dotted keys. lookup searches that flat hash, trying the count's plural suffix
 * before the bare key.
 */
#include "i18n/Catalogue.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace sapor {

namespace {

void flatten(const QJsonObject& object, const QString& prefix, QHash<QString, QString>& texts)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Top-level keys stay bare and nested ones are joined with a dot, so
        // {"mealPlan":{"savePlan":"Save"}} yields "mealPlan.savePlan".
        const QString key = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
        if (it->isObject())
            flatten(it->toObject(), key, texts);
        else if (it->isString())
            texts.insert(key, it->toString());
        else
            qWarning() << "[i18n] skipping a catalogue entry that is not a text:" << key;
    }
}

} // namespace

Catalogue::Catalogue(const QString& language, QHash<QString, QString> texts)
    : m_language(language), m_texts(std::move(texts)), m_pluralRule(language)
{
}

Catalogue Catalogue::fromJson(const QString& language, const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QHash<QString, QString> texts;
    if (document.isObject())
        flatten(document.object(), {}, texts);
    else
        qWarning() << "[i18n] unreadable catalogue for" << language << ":" << error.errorString();
    return Catalogue(language, std::move(texts));
}

Catalogue Catalogue::builtIn(const QString& language)
{
    QFile file(QStringLiteral(":/i18n/%1.json").arg(language));
    // Unlike unreadable JSON, a missing resource is not logged: the language simply has no texts.
    if (!file.open(QIODevice::ReadOnly))
        return Catalogue(language, {});
    return fromJson(language, file.readAll());
}

std::optional<QString> Catalogue::lookup(const QString& key, std::optional<qint64> count) const
{
    if (count) {
        // For English and count 1 this tries "key_one"; if that form is missing, the search falls
        // through to the bare key.
        const auto plural = m_texts.constFind(key + u'_' + m_pluralRule.category(*count));
        if (plural != m_texts.constEnd())
            return *plural;
    }
    const auto text = m_texts.constFind(key);
    if (text != m_texts.constEnd())
        return *text;
    return std::nullopt;
}

} // namespace sapor
