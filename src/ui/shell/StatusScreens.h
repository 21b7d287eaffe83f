#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sapor {

class ShellSession;

// Keeps a word-wrapped label of a fixed-width card as tall as its text needs at its width, now
// and whenever it is resized; layouts would otherwise size it from a one-line hint and clip
// longer translations. Call again after changing the text.
void fitWrappedHeight(QLabel* label);

// A fixed-width card centred in `host`: icon, title and body text, stacked. Callers add their
// buttons to `layout` and fill the texts.
struct StatusCard
{
    QFrame* card;
    QVBoxLayout* layout;
    QLabel* icon;
    QLabel* title;
    QLabel* body;
};
StatusCard addStatusCard(QWidget* host, int margin, QLabel* body = nullptr);

// The whole window while the session store is busy: a centred spinner, "Loading...".
class LoadingScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget* parent = nullptr);
};

// The whole window for an account whose role is not nutritionist, with a Log Out button that
// signs out at once.
class WrongRoleScreen final : public QWidget
{
    Q_OBJECT
public:
    WrongRoleScreen(ShellSession& session, QWidget* parent = nullptr);
    QPushButton* logOutButton() const { return m_logOut; }

private:
    QPushButton* m_logOut;
};

} // namespace sapor
