#pragma once

#include <QString>
#include <QVariant>
#include <Qt>
#include <memory>

namespace sapor {

// Orders the cells of a sortable table column. Numbers compare numerically, everything else
// as text through an ICU collator (base letters only: case and accents are ignored; digit
// runs compare as numbers). Missing values (null or NaN) sort last in both directions.
class SortComparator
{
public:
    explicit SortComparator(const QString& language = QStringLiteral("en"));
    ~SortComparator();
    SortComparator(SortComparator&&) noexcept;
    SortComparator& operator=(SortComparator&&) noexcept;

    // True when a belongs before b in the given direction.
    bool lessThan(const QVariant& a, const QVariant& b, Qt::SortOrder order) const;

    // Three-way comparison of two present values in ascending order.
    int compare(const QVariant& a, const QVariant& b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> m_collator;
};

} // namespace sapor
