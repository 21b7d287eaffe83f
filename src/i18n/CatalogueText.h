#pragma once

#include <QHash>
#include <QString>

namespace sapor {

// A catalogue key with its named values, kept untranslated until it is shown (translate()).
struct CatalogueText
{
    QString key;
    QHash<QString, QString> values;
    bool operator==(const CatalogueText&) const = default;
};

} // namespace sapor
