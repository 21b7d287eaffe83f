/*
 * Paints the food table's Name and Kind columns by hand and leaves every other column to the
 * standard delegate. For those two columns, paint first lets the style draw the item's background,
 * selection and focus with the text removed, then draws the content with the palette from
 * appearance(). paintName lays out the name, brand and base name from the model's display, brand
 * and base-name roles. paintBadge draws a rounded pill whose colour follows the public role.
 * sizeHint widens Kind cells to fit the same pill, since both use badgeFont and badgeSize.
 */
#include "ui/foods/FoodCellDelegate.h"

#include "ui/foods/FoodTableModel.h"
#include "ui/widgets/Appearance.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace sapor {
namespace {

// The horizontal inset of the cell content; the badge also gets this space on each side in
// sizeHint.
constexpr int kPadding = 8;

QFont smaller(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

QFont badgeFont(const QFont& base)
{
    QFont font = smaller(base, 12);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The badge's pill around its text.
QSize badgeSize(const QFontMetrics& metrics, const QString& text)
{
    // Adds 8 px on each side and 2 px above and below the text; for example, text 40 px wide with
    // a 16 px line height gives a 56×20 pill.
    return {metrics.horizontalAdvance(text) + 16, metrics.height() + 4};
}

} // namespace

void FoodCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != FoodTableModel::Name && index.column() != FoodTableModel::Kind) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and focus as the style draws them, without text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Clearing the text stops the style from drawing the display text beneath the hand-painted
    // content.
    background.text.clear();
    const QWidget* widget = option.widget;
    // Uses the application style when the option carries no widget.
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // Saving and restoring keeps the font, pen and antialiasing set below from carrying over into
    // the next cell painted.
    painter->save();
    if (index.column() == FoodTableModel::Name)
        paintName(painter, option, index);
    else
        paintBadge(painter, option, index);
    painter->restore();
}

QSize FoodCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == FoodTableModel::Kind)
        size.setWidth(badgeSize(QFontMetrics(badgeFont(option.font)), index.data().toString()).width() + 2 * kPadding);
    return size;
}

void FoodCellDelegate::paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Palette& colors = appearance().palette();
    const QRect area = option.rect.adjusted(kPadding, 4, -kPadding, -4);
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString brand = index.data(FoodTableModel::BrandRole).toString();
    const QString baseName = index.data(FoodTableModel::BaseNameRole).toString();
    const bool twoLines = !baseName.isEmpty();
    const QFontMetrics metrics(option.font);
    const int lineHeight = metrics.height();
    // Centres either one line or two lines in the padded area; for example, in a 40 px area with
    // 16 px lines, a single line's top sits 12 px down and a pair's top sits 4 px down.
    const int top = twoLines ? area.top() + (area.height() - 2 * lineHeight) / 2 : area.top() + (area.height() - lineHeight) / 2;

    const QFont brandFont = smaller(option.font, 12);
    // Reserves the brand's width plus a gap, so the name is shortened before it pushes the brand
    // out.
    const int brandWidth = brand.isEmpty() ? 0 : QFontMetrics(brandFont).horizontalAdvance(brand) + kPadding;
    const QString shownName = metrics.elidedText(name, Qt::ElideRight, std::max(0, area.width() - brandWidth));
    painter->setFont(option.font);
    painter->setPen(colors.text);
    const QRect nameRect(area.left(), top, area.width(), lineHeight);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName);
    if (!brand.isEmpty()) {
        // The brand starts right after the name as it is drawn, so a short name pulls the brand to
        // the left.
        const int left = area.left() + metrics.horizontalAdvance(shownName) + kPadding;
        painter->setFont(brandFont);
        painter->setPen(colors.textMuted);
        // Clamped to zero when the name uses up the whole width.
        const QRect brandRect(left, top, std::max(0, area.right() - left), lineHeight);
        painter->drawText(brandRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(brandFont).elidedText(brand, Qt::ElideRight, brandRect.width()));
    }
    if (twoLines) {
        const QFont baseFont = smaller(option.font, 12);
        painter->setFont(baseFont);
        painter->setPen(colors.textMuted);
        const QRect baseRect(area.left(), top + lineHeight, area.width(), lineHeight);
        painter->drawText(baseRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(baseFont).elidedText(baseName, Qt::ElideRight, area.width()));
    }
}

void FoodCellDelegate::paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Palette& colors = appearance().palette();
    const bool verified = index.data(FoodTableModel::IsPublicRole).toBool();
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFont font = badgeFont(option.font);
    const QSize size = badgeSize(QFontMetrics(font), text);
    const QRect pill(QPoint(option.rect.left() + kPadding, option.rect.center().y() - size.height() / 2), size);
    const QColor ink = verified ? colors.success : colors.textMuted;
    QColor fill = ink;
    // A translucent fill in the text's own hue, made stronger on a dark palette so the pill still
    // stands out.
    fill.setAlpha(colors.dark ? 60 : 36);
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A radius of half the height makes both ends fully round.
    path.addRoundedRect(pill, size.height() / 2.0, size.height() / 2.0);
    painter->fillPath(path, fill);
    painter->setFont(font);
    painter->setPen(ink);
    painter->drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text);
}

} // namespace sapor
