#pragma once

#include <QStyledItemDelegate>

namespace sapor {

// Draws the two rich cells of the food table as plain text: the name with its brand in small
// muted text and the base name on a muted second line, and the Verified/Custom badge.
class FoodCellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintBadge(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace sapor
