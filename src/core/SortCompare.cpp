/*
 * Orders table cells. lessThan puts missing values after present ones in either direction and
 * sends pairs of present values to compare. compare orders two numbers numerically and anything
 * else by its string form, through an ICU collator. The collator sits behind an opaque struct, so
 * the header needs no ICU include. It is built for the given language, falls back to the root
 * locale, and gives way to a case-insensitive QString compare when none exists or a comparison
 * fails.
 */
#include "core/SortCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QtGlobal>
#include <cmath>

namespace sapor {

struct SortComparator::Collator
{
    std::unique_ptr<icu::Collator> icu;
};

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isMissing(const QVariant& v)
{
    // NaN numbers count as missing, just like invalid or null variants.
    if (!v.isValid() || v.isNull())
        return true;
    return isNumber(v) && std::isnan(v.toDouble());
}

icu::UnicodeString toIcu(const QString& s)
{
    // QString already holds UTF-16, so its buffer is handed to ICU as it is, with the size in code
    // units.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

} // namespace

SortComparator::SortComparator(const QString& language) : m_collator(std::make_unique<Collator>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_collator->icu.reset(icu::Collator::createInstance(icu::Locale(language.toUtf8().constData()), status));
    // A language ICU cannot load falls back to the root locale's rules.
    if (U_FAILURE(status) || !m_collator->icu) {
        status = U_ZERO_ERROR;
        m_collator->icu.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (m_collator->icu) {
        // PRIMARY compares base letters only. Numeric collation makes "item 2" sort before "item
        // 10".
        m_collator->icu->setStrength(icu::Collator::PRIMARY);
        m_collator->icu->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
}

SortComparator::~SortComparator() = default;
SortComparator::SortComparator(SortComparator&&) noexcept = default;
SortComparator& SortComparator::operator=(SortComparator&&) noexcept = default;

int SortComparator::compare(const QVariant& a, const QVariant& b) const
{
    // A number next to text, such as 5 and "abc", takes the text path and compares "5" with "abc".
    if (isNumber(a) && isNumber(b)) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const QString x = a.toString();
    const QString y = b.toString();
    if (!m_collator->icu)
        return QString::compare(x, y, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = m_collator->icu->compare(toIcu(x), toIcu(y), status);
    return U_FAILURE(status) ? QString::compare(x, y, Qt::CaseInsensitive) : static_cast<int>(result);
}

bool SortComparator::lessThan(const QVariant& a, const QVariant& b, Qt::SortOrder order) const
{
    const bool aMissing = isMissing(a);
    const bool bMissing = isMissing(b);
    if (aMissing || bMissing)
        return !aMissing && bMissing;
    const int c = compare(a, b);
    // Descending only flips the sign test, so equal values give false in both directions.
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
}

} // namespace sapor
