/*
 * Wraps ICU plural rules behind a shared, immutable holder, so copies of a PluralRule (and of the
 * Catalogue holding it) share one ICU object. When ICU cannot supply rules, every count falls into
 * "other".
 */
#include "i18n/PluralRules.h"

#include "i18n/IcuText.h"

#include <QDebug>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

namespace sapor {

struct PluralRule::Rules
{
    std::unique_ptr<icu::PluralRules> icu;
};

namespace {

// ICU answers an unknown language with the root rules, where every count is "other".
std::unique_ptr<icu::PluralRules> rulesFor(const char* language)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(language), status));
    if (U_FAILURE(status))
        return nullptr;
    return rules;
}

} // namespace

PluralRule::PluralRule(const QString& language)
{
    auto rules = std::make_shared<Rules>();
    // A failed ICU lookup leaves this pointer null; category and categories then answer only
    // "other".
    rules->icu = rulesFor(language.toLatin1().constData());
    if (!rules->icu)
        qWarning() << "[i18n] no plural rules available for" << language;
    m_rules = std::move(rules);
}

QString PluralRule::category(qint64 count) const
{
    if (!m_rules->icu)
        return QStringLiteral("other");
    // For English, 1 selects "one" and 5 selects "other".
    return icutext::fromIcu(m_rules->icu->select(double(count)));
}

QStringList PluralRule::categories() const
{
    QStringList result;
    if (!m_rules->icu)
        return {QStringLiteral("other")};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> keywords(m_rules->icu->getKeywords(status));
    // The loop stops at the end of the enumeration or at the first ICU error, keeping whatever was
    // already read; if there is no enumeration, the list is empty.
    for (const icu::UnicodeString* keyword = keywords ? keywords->snext(status) : nullptr;
         keyword && U_SUCCESS(status); keyword = keywords->snext(status)) {
        result << icutext::fromIcu(*keyword);
    }
    return result;
}

} // namespace sapor
