/*
 * Shows a row of checkable buttons, one per option, kept exclusive by a QButtonGroup whose ids
 * equal the indices into m_buttons and m_values. Clicks, arrow keys and setValue all go through
 * choose, which checks the button and leaves only that button in the tab order. It emits
 * valueChanged only for a user choice that differs from the previous one.
 */
#include "ui/widgets/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace sapor {

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_group(new QButtonGroup(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { choose(id, true); });
}

QPushButton* SegmentedControl::addOption(const QString& label, const QString& value)
{
    auto* button = new QPushButton(label, this);
    button->setCheckable(true);
    button->setProperty("variant", "segment");
    button->installEventFilter(this);
    // The id is the list size before appending, so it equals the option's index in both m_buttons
    // and m_values.
    m_group->addButton(button, m_buttons.size());
    m_layout->addWidget(button);
    m_buttons << button;
    m_values << value;
    // The first option is checked silently, so value() is non-empty as soon as any option exists.
    if (m_buttons.size() == 1)
        choose(0, false);
    return button;
}

QString SegmentedControl::value() const
{
    const int index = m_group->checkedId();
    return index >= 0 ? m_values.value(index) : QString();
}

void SegmentedControl::setValue(const QString& value)
{
    // An unknown value is ignored; with duplicate values, indexOf picks the first one.
    if (const int index = m_values.indexOf(value); index >= 0)
        choose(index, false);
}

bool SegmentedControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && !m_buttons.isEmpty()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int step = (key == Qt::Key_Left || key == Qt::Key_Up) ? -1 : (key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : 0;
        if (step != 0) {
            const int count = m_buttons.size();
            const int current = qMax(0, m_group->checkedId());
            // Wraps around the ends: with three options, Left on index 0 gives (0 - 1 + 3) % 3 =
            // 2. The qMax above turns "nothing checked" (-1) into 0.
            choose((current + step + count) % count, true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SegmentedControl::choose(int index, bool byUser)
{
    QPushButton* button = m_buttons.value(index);
    if (!button)
        return;
    // Read before setChecked, so clicking the option that is already checked moves focus but emits
    // nothing.
    const bool changed = m_group->checkedId() != index;
    button->setChecked(true);
    // Only the chosen option is in the tab order, as in a radio group.
    for (QPushButton* other : m_buttons)
        other->setFocusPolicy(other == button ? Qt::StrongFocus : Qt::ClickFocus);
    if (byUser) {
        button->setFocus();
        if (changed)
            Q_EMIT valueChanged(m_values.at(index));
    }
}

} // namespace sapor
