#pragma once

#include <QHeaderView>
#include <QList>

namespace sapor {

// A table header that sorts from the keyboard as a click does: while it has the focus, Enter or
// Space on the focused section cycles ascending, descending, unsorted; Left and Right move the
// focus among the sortable sections.
class SortableHeader final : public QHeaderView
{
    Q_OBJECT
public:
    SortableHeader(QList<int> sortableSections, QWidget* parent = nullptr);

    int focusedSection() const { return m_focused; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    void cycleSort(int section);
    void moveFocus(int step);

    QList<int> m_sortable;
    int m_focused;
};

} // namespace sapor
