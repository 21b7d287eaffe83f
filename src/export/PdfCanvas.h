#pragma once

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QStringList>
#include <QTextOption>

#include <functional>
#include <map>
#include <utility>

class QTextLine;

namespace sapor {

struct TextStyle
{
    double size = 10; // points
    bool bold = false;
    QColor colour;
};

// An A4 portrait PDF document drawn in points from the top-left corner of the page, its text
// real text in a Helvetica-compatible font (searchable and copyable). Text is drawn as given:
// nothing in it is read as markup.
class PdfCanvas
{
public:
    static constexpr double pageWidth = 595.28;
    static constexpr double pageHeight = 841.89;

    // Throws AppError when the document cannot be started.
    explicit PdfCanvas(const QString& documentTitle);

    // The lines of the text wrapped to the width: at spaces where possible, anywhere inside a
    // word too long for a line. Line feeds start new lines. Always at least one line.
    QStringList wrap(const QString& text, const TextStyle& style, double width) const;
    // The width of the widest line of the text, unwrapped.
    double textWidth(const QString& text, const TextStyle& style) const;
    // The width of the widest word of the text.
    double widestWord(const QString& text, const TextStyle& style) const;
    double lineHeight(const TextStyle& style) const;
    double ascent(const TextStyle& style) const;

    // One line of text with its baseline at y.
    void drawText(double x, double baseline, const QString& text, const TextStyle& style);
    void fill(const QRectF& rect, const QColor& colour);
    // Throws AppError when no page can be added.
    void newPage();

    // Ends the document and returns it; throws AppError when it cannot be completed.
    QByteArray finish();

private:
    const QFont& font(const TextStyle& style) const;
    double widestLine(const QString& text, const TextStyle& style, QTextOption::WrapMode wrapMode,
                      double lineWidth) const;
    // Lays the text out line by line; placeLine sets each line's width.
    void layOut(const QString& text, const TextStyle& style, QTextOption::WrapMode wrapMode,
                const std::function<void(QTextLine&, const QString& prepared)>& placeLine) const;

    QBuffer m_buffer;
    QPdfWriter m_writer;
    QPainter m_painter;
    mutable std::map<std::pair<double, bool>, QFont> m_fonts; // by size and weight
};

} // namespace sapor
