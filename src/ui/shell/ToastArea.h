#pragma once

#include "ui/shell/Toasts.h"

#include <QHash>
#include <QWidget>

namespace sapor {

// Shows the toasts at the bottom right of its parent, newest last. Each card has the
// variant's icon, the text, the optional action button and a close button; it fades out in
// 200 ms when it goes.
class ToastArea final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int EXIT_MS = 200;

    ToastArea(Toasts& toasts, QWidget* parent);

    QWidget* cardFor(quint64 id) const { return m_cards.value(id); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addCard(const Toast& toast);
    void removeCard(quint64 id);
    void reposition();

    Toasts& m_toasts;
    QHash<quint64, QWidget*> m_cards;
};

} // namespace sapor
