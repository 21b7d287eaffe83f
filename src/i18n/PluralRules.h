#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace sapor {

// The CLDR plural rules of one language (ICU's data).
class PluralRule
{
public:
    explicit PluralRule(const QString& language);

    // The category of a count: "zero", "one", "two", "few", "many" or "other".
    QString category(qint64 count) const;
    // Every category the language distinguishes.
    QStringList categories() const;

private:
    struct Rules;
    std::shared_ptr<const Rules> m_rules;
};

} // namespace sapor
