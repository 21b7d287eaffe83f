#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sapor {

class Navigation;
class ShellSession;
class ThemeController;
struct Route;

// Widgets other parts of the interface put into the side bar; either may be null.
struct SideBarWidgets
{
    QWidget* syncIndicator = nullptr;     // in the footer
    QWidget* notificationBell = nullptr;  // at the right of the header
};

// The side bar of the signed-in layout: the product, the user and the notification bell, the
// navigation entries, and the footer with the sync indicator, the dark-mode button, Settings
// and Log Out.
class SideBar final : public QFrame
{
    Q_OBJECT
public:
    SideBar(Navigation& navigation, ShellSession& session, ThemeController& theme, SideBarWidgets widgets,
            QWidget* parent = nullptr);

    // The navigation entry or footer link for a path, or null.
    QPushButton* linkTo(const QString& path) const;
    QPushButton* darkModeButton() const { return m_darkMode; }
    QPushButton* logOutButton() const { return m_logOut; }

private:
    QPushButton* addLink(QVBoxLayout* layout, const QString& path, const QString& icon);
    void highlight(const Route& route);
    void refreshTexts();
    void refreshIcons();

    Navigation& m_navigation;
    ShellSession& m_session;
    ThemeController& m_theme;
    QLabel* m_user;
    int m_userTextWidth;  // the header's room for the user's name
    QList<QPushButton*> m_links;
    QPushButton* m_darkMode;
    QPushButton* m_logOut;
};

} // namespace sapor
