#pragma once

#include <QPoint>
#include <QWidget>

namespace sapor {

// One row of the builder's day list: a drag grip, then whatever the builder puts in its layout.
// The row's small buttons (added with addHoverButton) show while the pointer is over the row or
// the focus is inside it. A row dragged by its grip and dropped on another asks for the move.
class DayListRow final : public QWidget
{
    Q_OBJECT
public:
    // The MIME type a dragged day carries: its position as text.
    static constexpr const char* MIME_TYPE = "application/x-sapor-plan-day";

    DayListRow(int position, QWidget* parent = nullptr);
    ~DayListRow() override;

    int position() const { return m_position; }
    void addWidget(QWidget* widget, int stretch = 0);
    void addHoverButton(QWidget* button);

Q_SIGNALS:
    // A day was dropped on this row: move it from `from` to this row's position.
    void dayDropped(int from, int to);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showHoverButtons();
    void showAsDropTarget(bool target);

    int m_position;
    QWidget* m_grip;
    QList<QWidget*> m_hoverButtons;
    QPoint m_pressedAt;
    bool m_pressedOnGrip = false;
};

} // namespace sapor
