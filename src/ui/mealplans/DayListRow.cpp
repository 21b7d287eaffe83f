/*
 * Implements a draggable day row: pressing on the grip and moving past the start-drag distance
 * starts a QDrag carrying the row's position as text, and a row that receives that MIME type
 * highlights itself and emits dayDropped with the source position and its own. Hover changes and
 * application-wide focus changes decide whether the grip and hover buttons show. Hidden ones keep
 * their space, so the row's layout does not shift.
 */
#include "ui/mealplans/DayListRow.h"

#include "ui/widgets/Appearance.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace sapor {
namespace {

// Gives nothing for missing data, another MIME type or text that is not an integer, so drags from
// elsewhere are refused.
std::optional<int> draggedPosition(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(QLatin1String(DayListRow::MIME_TYPE)))
        return std::nullopt;
    bool ok = false;
    const int position = QString::fromLatin1(mime->data(QLatin1String(DayListRow::MIME_TYPE))).toInt(&ok);
    return ok ? std::optional(position) : std::nullopt;
}

} // namespace

DayListRow::DayListRow(int position, QWidget* parent)
    : QWidget(parent)
    , m_position(position)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("dayRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* grip = new QLabel(QStringLiteral("⠿"), this);
    grip->setFixedWidth(14);
    grip->setAlignment(Qt::AlignCenter);
    grip->setCursor(Qt::OpenHandCursor);
    grip->setProperty("role", "muted");
    m_grip = grip;
    layout->addWidget(grip);
    // A pointer over the row, or the focus inside it, shows the grip and the buttons.
    connect(qApp, &QApplication::focusChanged, this, [this] { showHoverButtons(); });
    showHoverButtons();
}

DayListRow::~DayListRow()
{
    // Children losing the focus as they go must not reach a row that is half destroyed.
    disconnect(qApp, nullptr, this, nullptr);
}

void DayListRow::addWidget(QWidget* widget, int stretch)
{
    // Relies on the row's layout being the QHBoxLayout set up in the constructor.
    static_cast<QHBoxLayout*>(layout())->addWidget(widget, stretch);
}

void DayListRow::addHoverButton(QWidget* button)
{
    QSizePolicy policy = button->sizePolicy();
    // The button keeps its space while hidden, so the row does not change width when hover starts
    // or ends.
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    m_hoverButtons.append(button);
    addWidget(button);
    showHoverButtons();
}

void DayListRow::showHoverButtons()
{
    // Shown while the pointer is over the row or the focused widget sits inside it.
    const bool shown = underMouse() || isAncestorOf(QApplication::focusWidget());
    QSizePolicy policy = m_grip->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_grip->setSizePolicy(policy);
    m_grip->setVisible(shown);
    for (QWidget* button : m_hoverButtons)
        button->setVisible(shown);
}

bool DayListRow::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        showHoverButtons();
    return QWidget::event(event);
}

void DayListRow::mousePressEvent(QMouseEvent* event)
{
    // Only a left-button press inside the grip's geometry arms a drag; the grip is a direct child,
    // so its geometry is in the row's own coordinates.
    m_pressedOnGrip = event->button() == Qt::LeftButton && m_grip->geometry().contains(event->position().toPoint());
    m_pressedAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void DayListRow::mouseMoveEvent(QMouseEvent* event)
{
    // Moves shorter than the platform's start-drag distance, or without the left button held, are
    // handled as ordinary moves.
    if (!m_pressedOnGrip || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return QWidget::mouseMoveEvent(event);
    // Disarmed first, so one press starts at most one drag.
    m_pressedOnGrip = false;
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(MIME_TYPE), QByteArray::number(m_position));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The drag image is the whole row, with the hot spot at the press point so the image stays
    // under the pointer where it was grabbed.
    drag->setPixmap(grab());
    drag->setHotSpot(m_pressedAt);
    // exec runs its own event loop until the drop or cancellation.
    drag->exec(Qt::MoveAction);
}

void DayListRow::showAsDropTarget(bool target)
{
    setStyleSheet(target ? QStringLiteral("#dayRow { background: %1; border-radius: 6px; }")
                               .arg(appearance().palette().selection.name())
                         : QString());
}

void DayListRow::dragEnterEvent(QDragEnterEvent* event)
{
    // Ignoring the event refuses the drop and leaves the row without a highlight.
    if (!draggedPosition(event->mimeData()))
        return event->ignore();
    showAsDropTarget(true);
    event->acceptProposedAction();
}

void DayListRow::dragLeaveEvent(QDragLeaveEvent* event)
{
    showAsDropTarget(false);
    QWidget::dragLeaveEvent(event);
}

void DayListRow::dropEvent(QDropEvent* event)
{
    showAsDropTarget(false);
    const std::optional<int> from = draggedPosition(event->mimeData());
    if (!from)
        return event->ignore();
    event->acceptProposedAction();
    // Also emitted when a row is dropped on itself (from equals to); the receiver decides what
    // that means.
    Q_EMIT dayDropped(*from, m_position);
}

} // namespace sapor
