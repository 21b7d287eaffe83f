#include "export/PdfCanvas.h"

#include "core/AppError.h"
#include "core/AppIdentity.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QTextLayout>

#include <algorithm>

namespace sapor {
namespace {

// Drawing happens in device units of this resolution: ten per point, fine enough for exact
// text metrics.
constexpr int kResolution = 720;
constexpr double kUnitsPerPoint = kResolution / 72.0;
// Wider than any text measured here, well within the range of text layout.
constexpr double kUnboundedWidth = 1e7;

double units(double points)
{
    return points * kUnitsPerPoint;
}

double points(double deviceUnits)
{
    return deviceUnits / kUnitsPerPoint;
}

// Line feeds and carriage returns become line separators, which text layout breaks at.
QString withLineSeparators(QString text)
{
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r')
            c = QChar::LineSeparator;
    }
    return text;
}

QString withoutTrailingSpace(QString line)
{
    while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator))
        line.chop(1);
    return line;
}

} // namespace

PdfCanvas::PdfCanvas(const QString& documentTitle)
    : m_writer(&m_buffer)
{
    m_writer.setResolution(kResolution);
    m_writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    m_writer.setTitle(documentTitle);
    m_writer.setCreator(QString::fromLatin1(PRODUCT_NAME));
    if (!m_buffer.open(QIODevice::WriteOnly) || !m_painter.begin(&m_writer))
        throw AppError(QStringLiteral("The PDF document could not be started"));
}

const QFont& PdfCanvas::font(const TextStyle& style) const
{
    const auto key = std::make_pair(style.size, style.bold);
    auto known = m_fonts.find(key);
    if (known == m_fonts.end()) {
        // Helvetica itself where installed; Arial and Liberation Sans share its metrics.
        QFont font;
        font.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
        font.setStyleHint(QFont::Helvetica);
        font.setPointSizeF(style.size);
        font.setBold(style.bold);
        known = m_fonts.emplace(key, font).first;
    }
    return known->second;
}

QStringList PdfCanvas::wrap(const QString& text, const TextStyle& style, double width) const
{
    QStringList lines;
    layOut(text, style, QTextOption::WrapAtWordBoundaryOrAnywhere, [&](QTextLine& line, const QString& prepared) {
        line.setLineWidth(units(width));
        lines << withoutTrailingSpace(prepared.mid(line.textStart(), line.textLength()));
    });
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

double PdfCanvas::textWidth(const QString& text, const TextStyle& style) const
{
    // Measured by the same layout that wraps, so that a text is never wrapped in a cell made
    // exactly as wide as it.
    return widestLine(text, style, QTextOption::NoWrap, kUnboundedWidth);
}

double PdfCanvas::widestWord(const QString& text, const TextStyle& style) const
{
    // Wrapping at every word boundary puts each word on a line of its own.
    return widestLine(text, style, QTextOption::WordWrap, 0);
}

double PdfCanvas::widestLine(const QString& text, const TextStyle& style, QTextOption::WrapMode wrapMode,
                             double lineWidth) const
{
    double widest = 0;
    layOut(text, style, wrapMode, [&](QTextLine& line, const QString&) {
        line.setLineWidth(lineWidth);
        widest = std::max(widest, line.naturalTextWidth());
    });
    return points(widest);
}

void PdfCanvas::layOut(const QString& text, const TextStyle& style, QTextOption::WrapMode wrapMode,
                       const std::function<void(QTextLine&, const QString&)>& placeLine) const
{
    const QString prepared = withLineSeparators(text);
    QTextLayout layout(prepared, font(style), &m_writer);
    QTextOption option;
    option.setWrapMode(wrapMode);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        placeLine(line, prepared);
    layout.endLayout();
}

double PdfCanvas::lineHeight(const TextStyle& style) const
{
    return points(QFontMetricsF(font(style), &m_writer).lineSpacing());
}

double PdfCanvas::ascent(const TextStyle& style) const
{
    return points(QFontMetricsF(font(style), &m_writer).ascent());
}

void PdfCanvas::drawText(double x, double baseline, const QString& text, const TextStyle& style)
{
    m_painter.setFont(font(style));
    m_painter.setPen(style.colour);
    m_painter.drawText(QPointF(units(x), units(baseline)), text);
}

void PdfCanvas::fill(const QRectF& rect, const QColor& colour)
{
    m_painter.fillRect(QRectF(units(rect.x()), units(rect.y()), units(rect.width()), units(rect.height())), colour);
}

void PdfCanvas::newPage()
{
    if (!m_writer.newPage())
        throw AppError(QStringLiteral("The PDF document could not take another page"));
}

QByteArray PdfCanvas::finish()
{
    if (!m_painter.end())
        throw AppError(QStringLiteral("The PDF document could not be completed"));
    return m_buffer.data();
}

} // namespace sapor
