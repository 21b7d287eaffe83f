#include "export/ReportPdf.h"

#include "export/PdfCanvas.h"

#include <algorithm>
#include <numeric>

namespace sapor {
namespace {

constexpr double kMargin = 40;
constexpr double kContentWidth = PdfCanvas::pageWidth - 2 * kMargin;
constexpr double kBottom = PdfCanvas::pageHeight - kMargin;
constexpr double kBlockGap = 6;      // below a title, subtitle, meta line, heading or subheading
constexpr double kSectionGap = 14;   // above a section
constexpr double kTableGap = 10;     // below a table
constexpr double kCellPadding = 5;

const TextStyle kTitle{22, true, QColor(17, 24, 39)};
const TextStyle kSubtitle{12, false, QColor(107, 114, 128)};
const TextStyle kMeta{10, false, QColor(107, 114, 128)};
const TextStyle kHeading{14, true, QColor(31, 41, 55)};
const TextStyle kSubheading{11, true, QColor(107, 114, 128)};
const TextStyle kHeaderCell{9, true, QColor(31, 41, 55)};
const TextStyle kBodyCell{9, false, QColor(80, 80, 80)};
const QColor kHeaderFill(243, 244, 246);
const QColor kStripeFill(245, 245, 245);

using CellLines = QList<QStringList>; // per column, the wrapped lines of its cell

struct TableLayout
{
    QList<double> columnWidths;
    CellLines header;
    QList<CellLines> rows;
};

qsizetype lineCount(const CellLines& cells)
{
    qsizetype count = 1;
    for (const QStringList& lines : cells)
        count = std::max(count, lines.size());
    return count;
}

// Widths summing to the total. Columns whose content fits keep their share of it; when the
// content is wider than the total, the widest columns are narrowed to a common cap, never below
// their minimum, and their text wraps.
QList<double> shareColumnWidths(const QList<double>& natural, const QList<double>& minimum, double total)
{
    const double naturalSum = std::accumulate(natural.begin(), natural.end(), 0.0);
    QList<double> widths(natural.size());
    if (naturalSum <= total) {
        for (qsizetype c = 0; c < natural.size(); ++c)
            widths[c] = natural[c] * total / naturalSum;
        return widths;
    }
    const auto capped = [&](double cap) {
        for (qsizetype c = 0; c < natural.size(); ++c)
            widths[c] = std::min(natural[c], std::max(cap, minimum[c]));
        return std::accumulate(widths.begin(), widths.end(), 0.0);
    };
    // The summed width grows with the cap: bisect for the cap that fills the total.
    double low = 0;
    double high = *std::max_element(natural.begin(), natural.end());
    for (int step = 0; step < 50; ++step) {
        const double cap = (low + high) / 2;
        (capped(cap) > total ? high : low) = cap;
    }
    capped(low);
    return widths;
}

// The column widths of the document's tables, shared out across the content width according to
// the cells of every table, so that columns line up from one table to the next.
class ColumnWidths
{
public:
    ColumnWidths(const PdfCanvas& canvas, const QList<ReportSection>& sections) : m_canvas(canvas)
    {
        for (const ReportSection& section : sections) {
            measure(section.table.columns, kHeaderCell);
            for (const QStringList& row : section.table.rows)
                measure(row, kBodyCell);
        }
    }

    QList<double> widths() const
    {
        // A column of one long word still leaves room for the others.
        QList<double> minimum = m_minimum;
        for (double& width : minimum)
            width = std::min(width, kContentWidth / minimum.size());
        return shareColumnWidths(m_natural, minimum, kContentWidth);
    }

private:
    // Natural width: the widest line unwrapped; minimum: the widest word.
    void measure(const QStringList& row, const TextStyle& style)
    {
        if (m_natural.size() < row.size()) {
            m_natural.resize(row.size(), 0);
            m_minimum.resize(row.size(), 0);
        }
        for (qsizetype c = 0; c < row.size(); ++c) {
            m_natural[c] = std::max(m_natural[c], m_canvas.textWidth(row[c], style) + 2 * kCellPadding);
            m_minimum[c] = std::max(m_minimum[c], m_canvas.widestWord(row[c], style) + 2 * kCellPadding);
        }
    }

    const PdfCanvas& m_canvas;
    QList<double> m_natural;
    QList<double> m_minimum;
};

CellLines wrappedCells(const PdfCanvas& canvas, const QStringList& row, const TextStyle& style,
                       const QList<double>& widths)
{
    CellLines cells;
    for (qsizetype c = 0; c < widths.size(); ++c)
        cells << canvas.wrap(row.value(c), style, widths[c] - 2 * kCellPadding);
    return cells;
}

TableLayout layoutTable(const PdfCanvas& canvas, const ReportTable& table, const QList<double>& widths)
{
    TableLayout layout{widths, wrappedCells(canvas, table.columns, kHeaderCell, widths), {}};
    for (const QStringList& row : table.rows)
        layout.rows << wrappedCells(canvas, row, kBodyCell, widths);
    return layout;
}

// Draws the document top to bottom, keeping the vertical position of the next element.
class ReportPainter
{
public:
    ReportPainter(PdfCanvas& canvas, QList<double> columnWidths)
        : m_canvas(canvas), m_columnWidths(std::move(columnWidths))
    {
    }

    void drawTitleBlock(const ReportDocument& document)
    {
        drawBlock(wrapped(document.title, kTitle), kTitle);
        if (document.subtitle)
            drawBlock(wrapped(*document.subtitle, kSubtitle), kSubtitle);
        for (const QString& line : document.meta)
            drawBlock(wrapped(line, kMeta), kMeta);
    }

    void drawSection(const ReportSection& section)
    {
        const TableLayout table = layoutTable(m_canvas, section.table, m_columnWidths);
        const QStringList heading = section.heading ? wrapped(*section.heading, kHeading) : QStringList();
        const QStringList subheading = wrapped(section.subheading, kSubheading);

        m_y += kSectionGap;
        // A heading stays on the page of its table's first row.
        keepTogether(blockHeight(heading, kHeading) + blockHeight(subheading, kSubheading) + openingHeight(table));
        drawBlock(heading, kHeading);
        drawBlock(subheading, kSubheading);
        drawTable(table);
        m_y += kTableGap;
    }

private:
    QStringList wrapped(const QString& text, const TextStyle& style) const
    {
        return m_canvas.wrap(text, style, kContentWidth);
    }

    static double blockHeight(const QStringList& lines, const TextStyle& style)
    {
        return lines.isEmpty() ? 0 : lines.size() * style.size + kBlockGap;
    }

    double rowHeight(qsizetype lines, const TextStyle& style) const
    {
        return lines * m_canvas.lineHeight(style) + 2 * kCellPadding;
    }

    double headerHeight(const TableLayout& table) const { return rowHeight(lineCount(table.header), kHeaderCell); }

    // The header row and the first line of the first row.
    double openingHeight(const TableLayout& table) const
    {
        return headerHeight(table) + (table.rows.isEmpty() ? 0 : rowHeight(1, kBodyCell));
    }

    void startPage()
    {
        m_canvas.newPage();
        m_y = kMargin;
    }

    void keepTogether(double height)
    {
        if (m_y + height > kBottom && m_y > kMargin)
            startPage();
    }

    // Lines of a title-block element, heading or subheading, each line advancing by the font
    // size and the last by the gap too; a line that would pass the bottom margin starts a page.
    void drawBlock(const QStringList& lines, const TextStyle& style)
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool last = i + 1 == lines.size();
            keepTogether(style.size + (last ? kBlockGap : 0));
            m_canvas.drawText(kMargin, m_y, lines[i], style);
            m_y += style.size;
        }
        if (!lines.isEmpty())
            m_y += kBlockGap;
    }

    void drawTable(const TableLayout& table)
    {
        keepTogether(openingHeight(table));
        drawRow(table, table.header, 0, lineCount(table.header), kHeaderCell, kHeaderFill);
        for (qsizetype r = 0; r < table.rows.size(); ++r)
            drawBodyRow(table, table.rows[r], r % 2 == 1 ? kStripeFill : QColor());
    }

    // A row moves whole to the next page when it fits there; a row taller than a page is split
    // between lines.
    void drawBodyRow(const TableLayout& table, const CellLines& row, const QColor& fill)
    {
        const qsizetype total = lineCount(row);
        const double height = rowHeight(total, kBodyCell);
        if (m_y + height > kBottom && height <= kBottom - kMargin - headerHeight(table))
            continueTable(table);
        qsizetype from = 0;
        for (bool freshPage = false; from < total; freshPage = true) {
            if (freshPage)
                continueTable(table);
            const qsizetype fitting = static_cast<qsizetype>((kBottom - m_y - 2 * kCellPadding)
                                                             / m_canvas.lineHeight(kBodyCell));
            // At least one line per page, so a page too short for any still moves on.
            const qsizetype count = std::min(total - from, std::max<qsizetype>(fitting, freshPage ? 1 : 0));
            drawRow(table, row, from, count, kBodyCell, fill);
            from += count;
        }
    }

    void continueTable(const TableLayout& table)
    {
        startPage();
        drawRow(table, table.header, 0, lineCount(table.header), kHeaderCell, kHeaderFill);
    }

    // Lines [from, from + count) of every cell of a row.
    void drawRow(const TableLayout& table, const CellLines& cells, qsizetype from, qsizetype count,
                 const TextStyle& style, const QColor& fill)
    {
        if (count <= 0)
            return;
        const double lineHeight = m_canvas.lineHeight(style);
        const double height = count * lineHeight + 2 * kCellPadding;
        if (fill.isValid())
            m_canvas.fill(QRectF(kMargin, m_y, kContentWidth, height), fill);
        const double firstBaseline = m_y + kCellPadding + m_canvas.ascent(style);
        double x = kMargin;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const QStringList& lines = cells[c];
            for (qsizetype i = from; i < std::min(from + count, lines.size()); ++i)
                m_canvas.drawText(x + kCellPadding, firstBaseline + (i - from) * lineHeight, lines[i], style);
            x += table.columnWidths[c];
        }
        m_y += height;
    }

    PdfCanvas& m_canvas;
    const QList<double> m_columnWidths;
    double m_y = kMargin;
};

} // namespace

QByteArray reportPdf(const ReportDocument& document)
{
    PdfCanvas canvas(document.title);
    ReportPainter painter(canvas, ColumnWidths(canvas, document.sections).widths());
    painter.drawTitleBlock(document);
    for (const ReportSection& section : document.sections)
        painter.drawSection(section);
    return canvas.finish();
}

} // namespace sapor
