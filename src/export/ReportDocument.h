#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sapor {

// A table of text cells under a header row; every row has one cell per column.
struct ReportTable
{
    QStringList columns;
    QList<QStringList> rows;

    friend bool operator==(const ReportTable&, const ReportTable&) = default;
};

struct ReportSection
{
    std::optional<QString> heading;
    QString subheading;
    ReportTable table;

    friend bool operator==(const ReportSection&, const ReportSection&) = default;
};

// What a PDF report shows, in reading order, as plain text: a title block, then sections of a
// heading, a subheading and a table.
struct ReportDocument
{
    QString title;
    std::optional<QString> subtitle;
    QStringList meta;
    QList<ReportSection> sections;

    friend bool operator==(const ReportDocument&, const ReportDocument&) = default;
};

} // namespace sapor
