/*
 * Watches every key press in the application through one application-wide filter and runs the
 * first registered shortcut whose key and modifiers match, but only for presses inside the window
 * it was given. add() stores shortcuts under fresh ids and hands back a closure that removes just
 * those ids. The filter examines each press once, at the focus widget, and lets presses in a text
 * input through unless the matched key is "s" or "k".
 */
#include "ui/shell/ShortcutRegistry.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace sapor {

namespace {

#ifdef Q_OS_MACOS
constexpr Qt::KeyboardModifier SHORTCUT_MODIFIER = Qt::MetaModifier; // Qt maps Cmd to Control
#else
constexpr Qt::KeyboardModifier SHORTCUT_MODIFIER = Qt::ControlModifier;
#endif

QString keyValue(const QKeyEvent& event)
{
    // With Ctrl held text() is a control character, so the key code names the key.
    const QString name = QKeySequence(event.key()).toString(QKeySequence::PortableText);
    // Lowered so that Qt::Key_K, named "K", equals a shortcut key given as "k" or "K".
    return name.toLower();
}

} // namespace

ShortcutRegistry::ShortcutRegistry(QWidget* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    // Because the filter sits on the application, every object's key presses pass through it
    // before that object handles them; the destructor removes it.
    qApp->installEventFilter(this);
}

ShortcutRegistry::~ShortcutRegistry()
{
    qApp->removeEventFilter(this);
}

std::function<void()> ShortcutRegistry::add(QList<Shortcut> shortcuts)
{
    QList<quint64> ids;
    for (Shortcut& shortcut : shortcuts) {
        ids << m_nextId;
        m_entries.append({m_nextId++, std::move(shortcut)});
    }
    // The closure holds a guarded pointer, so calling it after the registry is gone does nothing;
    // a second call finds no ids left to remove.
    return [self = QPointer<ShortcutRegistry>(this), ids] {
        if (self)
            self->m_entries.removeIf([&](const Entry& entry) { return ids.contains(entry.id); });
    };
}

bool ShortcutRegistry::isTextEntry(const QWidget* widget)
{
    if (!widget)
        return false;
    // A combo box counts only while it is enabled; the other input types count whatever their
    // state.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEnabled();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool ShortcutRegistry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || !m_window || target->window() != m_window->window())
        return false;
    // A key press passes every ancestor's filter; look at it once, at the focus widget.
    if (target != QApplication::focusWidget() && QApplication::focusWidget())
        return false;

    const auto* key = static_cast<QKeyEvent*>(event);
    const QString pressed = keyValue(*key);
    const bool metaHeld = key->modifiers().testFlag(SHORTCUT_MODIFIER);
    const bool shiftHeld = key->modifiers().testFlag(Qt::ShiftModifier);
    for (const Entry& entry : std::as_const(m_entries)) {
        const Shortcut& shortcut = entry.shortcut;
        // The shortcut modifier must match exactly, but Shift is only required, never excluded:
        // Shift+Ctrl+K also fires a Ctrl+K shortcut whose shift is false.
        if (shortcut.key.toLower() != pressed || shortcut.meta != metaHeld || (shortcut.shift && !shiftHeld))
            continue;
        const QString k = shortcut.key.toLower();
        // Returning here rather than continuing lets the text input receive the key, and no later
        // entry with the same key is tried.
        if (isTextEntry(QApplication::focusWidget()) && k != QLatin1String("s") && k != QLatin1String("k"))
            return false;
        const auto action = shortcut.action; // the action may unregister itself
        action();
        return true;
    }
    return false;
}

} // namespace sapor
