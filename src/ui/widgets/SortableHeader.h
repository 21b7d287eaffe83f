#pragma once

#include "core/SortCompare.h"

#include <QHeaderView>
#include <QSet>
#include <QVariant>
#include <functional>
#include <optional>

namespace sapor {

struct TableSort
{
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// The order to show rows in: the given order when unsorted, else the rows sorted stably by the
// column's sort value (missing values last in both directions).
QList<int> sortedRows(int rowCount, const std::optional<TableSort>& sort,
                      const std::function<QVariant(int row, int column)>& sortValue, const SortComparator& comparator);

// A table header whose sortable columns cycle ascending, descending and unsorted on a click, or
// with the keyboard on Enter or Space over the focused section (Left and Right move between
// sections). The table re-orders its rows on sortChanged.
class SortableHeader final : public QHeaderView
{
    Q_OBJECT
public:
    SortableHeader(QSet<int> sortableColumns, QWidget* parent = nullptr);

    const std::optional<TableSort>& sort() const { return m_sort; }
    void cycle(int column);

Q_SIGNALS:
    void sortChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void moveFocus(int step);

    QSet<int> m_sortable;
    std::optional<TableSort> m_sort;
    int m_focused = 0;  // the section Enter and Space act on
};

} // namespace sapor
