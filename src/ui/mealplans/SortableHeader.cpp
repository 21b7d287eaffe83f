/*
 * Adds keyboard sorting to a horizontal header. The constructor records which sections may sort
 * and starts the focus on the first of them, or -1 when the list is empty. A mouse press on a
 * sortable section also moves that focus. Key presses move the focus or cycle the sort indicator,
 * and paintSection outlines the focused section only while the header itself has focus.
 */
#include "ui/mealplans/SortableHeader.h"

#include "ui/widgets/Appearance.h"

#include <QKeyEvent>
#include <QPainter>

namespace sapor {

SortableHeader::SortableHeader(QList<int> sortableSections, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_sortable(std::move(sortableSections))
    , m_focused(m_sortable.value(0, -1))
{
    setFocusPolicy(Qt::StrongFocus);
    setSectionsClickable(true);
    // A clearable indicator lets cycleSort's section -1 mean unsorted.
    setSortIndicatorClearable(true);
    connect(this, &QHeaderView::sectionPressed, this, [this](int section) {
        if (m_sortable.contains(section))
            m_focused = section;
    });
}

void SortableHeader::cycleSort(int section)
{
    // A different section starts ascending, while the current one goes ascending, then descending,
    // then cleared. For example, if column 2 is already descending, the next press sets section
    // -1.
    if (sortIndicatorSection() != section)
        setSortIndicator(section, Qt::AscendingOrder);
    else if (sortIndicatorOrder() == Qt::AscendingOrder)
        setSortIndicator(section, Qt::DescendingOrder);
    else
        setSortIndicator(-1, Qt::AscendingOrder);
}

void SortableHeader::moveFocus(int step)
{
    // An unknown focus (-1) or a step past either end changes nothing. With sortable sections
    // {0,1,2} and focus on 2, Right stays on 2.
    const qsizetype at = m_sortable.indexOf(m_focused);
    const qsizetype next = at + step;
    if (at < 0 || next < 0 || next >= m_sortable.size())
        return;
    m_focused = m_sortable.at(next);
    // Repaints so the outline follows the new focus.
    viewport()->update();
}

void SortableHeader::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focused >= 0)
            cycleSort(m_focused);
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
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(appearance().palette().focus, 2));
    painter->setBrush(Qt::NoBrush);
    // The 2 px inset keeps the 2 px pen inside the section's rectangle.
    painter->drawRoundedRect(QRectF(rect).adjusted(2, 2, -2, -2), 4, 4);
    painter->restore();
}

} // namespace sapor
