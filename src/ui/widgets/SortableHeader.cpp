/*
 * Keeps a set of sortable columns and an optional sort state. Clicks and Enter/Space advance that
 * state through ascending, descending and none, and sortedRows turns it into a row order for the
 * table. A separately tracked focused section is moved with Left and Right among the sortable
 * columns. That section is what the keyboard acts on, and it is outlined while the header has
 * focus.
 */
#include "ui/widgets/SortableHeader.h"

#include "ui/widgets/Appearance.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <numeric>

namespace sapor {

QList<int> sortedRows(int rowCount, const std::optional<TableSort>& sort,
                      const std::function<QVariant(int row, int column)>& sortValue, const SortComparator& comparator)
{
    QList<int> order(rowCount);
    std::iota(order.begin(), order.end(), 0);
    if (!sort)
        return order;
    // Each sort value is fetched once per row up front, so sortValue runs rowCount times rather
    // than once per comparison.
    QList<QVariant> values;
    values.reserve(rowCount);
    for (int row = 0; row < rowCount; ++row)
        values.append(sortValue(row, sort->column));
    // The stable sort keeps rows with equal values in their original order; order holds row
    // numbers, and values is only indexed by them.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return comparator.lessThan(values[a], values[b], sort->order); });
    return order;
}

SortableHeader::SortableHeader(QSet<int> sortableColumns, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_sortable(std::move(sortableColumns))
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setFocusPolicy(Qt::StrongFocus);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Keyboard focus starts on the lowest sortable column; with no sortable columns it stays at 0.
    if (!m_sortable.isEmpty())
        m_focused = *std::min_element(m_sortable.begin(), m_sortable.end());
    connect(this, &QHeaderView::sectionClicked, this, [this](int column) {
        m_focused = column;
        cycle(column);
    });
}

void SortableHeader::cycle(int column)
{
    if (!m_sortable.contains(column))
        return;
    // A different column starts ascending; the same column goes from ascending to descending, then
    // to unsorted.
    if (!m_sort || m_sort->column != column)
        m_sort = TableSort{column, Qt::AscendingOrder};
    else if (m_sort->order == Qt::AscendingOrder)
        m_sort->order = Qt::DescendingOrder;
    else
        m_sort.reset();
    setSortIndicatorShown(m_sort.has_value());
    setSortIndicator(m_sort ? m_sort->column : -1, m_sort ? m_sort->order : Qt::AscendingOrder);
    viewport()->update();
    Q_EMIT sortChanged();
}

void SortableHeader::moveFocus(int step)
{
    QList<int> columns = m_sortable.values();
    std::sort(columns.begin(), columns.end());
    if (columns.isEmpty())
        return;
    // A focused column that is not in the list, as after clicking a non-sortable section, counts
    // as index 0. Example: columns {1, 3, 4}, focus on 4, step 1 gives (2 + 1 + 3) % 3 = 0, which
    // is column 1.
    const qsizetype at = std::max<qsizetype>(0, columns.indexOf(m_focused));
    m_focused = columns[(at + step + columns.size()) % columns.size()];
    viewport()->update();
}

void SortableHeader::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        cycle(m_focused);
        return;
    case Qt::Key_Left:
        moveFocus(-1);
        return;
    case Qt::Key_Right:
        moveFocus(1);
        return;
    default:
        QHeaderView::keyPressEvent(event);
    }
}

void SortableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    if (!hasFocus() || logicalIndex != m_focused)
        return;
    painter->save();
    painter->setPen(QPen(appearance().palette().focus, 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(1, 1, -2, -2));
    painter->restore();
}

} // namespace sapor
