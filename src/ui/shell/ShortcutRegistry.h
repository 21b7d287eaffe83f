#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace sapor {

struct Shortcut
{
    // A letter or other key value, compared without regard to case ("n", "k").
    QString key;
    // Whether the shortcut modifier (Ctrl; Cmd on macOS) is held.
    bool meta = false;
    // When true, Shift must be held too.
    bool shift = false;
    QString descriptionKey;
    std::function<void()> action;
};

// Keyboard shortcuts of one window. The first registered shortcut that matches a key press
// wins. While the focus is in a text input or a selection list only "s" and "k" shortcuts
// run; every other key reaches the input unchanged.
class ShortcutRegistry final : public QObject
{
    Q_OBJECT
public:
    explicit ShortcutRegistry(QWidget* window, QObject* parent = nullptr);
    ~ShortcutRegistry() override;

    // Returns the function that unregisters them.
    std::function<void()> add(QList<Shortcut> shortcuts);

    // True for the widgets the text-field rule applies to.
    static bool isTextEntry(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        quint64 id;
        Shortcut shortcut;
    };

    QWidget* m_window;
    QList<Entry> m_entries;
    quint64 m_nextId = 1;
};

} // namespace sapor
