#pragma once

#include <QFrame>
#include <QLabel>

class QHBoxLayout;
class QVBoxLayout;

namespace sapor {

// One section of the settings page: an icon and a title, an optional description and an
// optional action at the right of the title, then the section's content. The danger card has
// a red border and tint.
class SettingsCard : public QFrame
{
    Q_OBJECT
public:
    SettingsCard(const QString& iconName, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Empty text hides the description.
    void setDescription(const QString& description);
    void setTitleAction(QWidget* action);
    void setDanger();
    QVBoxLayout* body() const { return m_body; }

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
    QHBoxLayout* m_header;
    QVBoxLayout* m_body;
    QString m_iconName;
    bool m_danger = false;
};

// A status line of a section: plain text, coloured by tone, hidden while empty.
class StatusLine final : public QLabel
{
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    void showSuccess(const QString& text);
    void showError(const QString& text);
    void clear();
};

// "You're offline..." shown below controls that need the backend while the device is offline.
QLabel* offlineNote(const QString& key, QWidget* parent);

} // namespace sapor
