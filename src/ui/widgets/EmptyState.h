#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace sapor {

// What a list shows when it has nothing: an icon, a title, a text, an action and an optional
// second action. Actions are hidden until given a label.
class EmptyState final : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);

    void setIcon(const QString& iconName);
    void setTitle(const QString& title);
    void setText(const QString& text);
    QPushButton* action() const { return m_action; }
    QPushButton* secondaryAction() const { return m_secondary; }

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_text;
    QPushButton* m_action;
    QPushButton* m_secondary;
    QString m_iconName;
};

} // namespace sapor
