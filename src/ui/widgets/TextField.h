#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace sapor {

// A labelled text input: the label above, an optional icon at the left, a clear button while
// hovered or focused with text in it, and an error text below that is announced as an alert.
// Typed or pasted control characters are dropped, so a pasted block of text stays one line.
class TextField : public QWidget
{
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setPlaceholder(const QString& placeholder);
    // An icon of the bundled set, shown at the left in the muted text colour.
    void setLeadingIcon(const QString& iconName);
    void setClearable(bool clearable);

    QString text() const;
    void setText(const QString& text);

    // Empty text hides the error.
    void setError(const QString& error);
    QString error() const;

    QLineEdit* input() const { return m_input; }
    QLabel* errorLabel() const { return m_error; }
    QAction* clearAction() const { return m_clear; }

Q_SIGNALS:
    // The user changed the text (not setText).
    void edited(const QString& text);
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateClearButton();
    void refreshIcons();

    QLabel* m_label;
    QLineEdit* m_input;
    QLabel* m_error;
    QAction* m_leading = nullptr;
    QAction* m_clear;
    QString m_leadingIconName;
    bool m_clearable = true;
    bool m_hovered = false;
};

// A text field for a password, with a show/hide button at its right end.
class PasswordField final : public TextField
{
    Q_OBJECT
public:
    explicit PasswordField(QWidget* parent = nullptr);

    bool isRevealed() const { return m_revealed; }
    QAction* revealAction() const { return m_reveal; }

private:
    void setRevealed(bool revealed);
    void refreshRevealAction();

    QAction* m_reveal;
    bool m_revealed = false;
};

// Drops C0 control characters and DEL; tabs and line breaks become spaces.
QString singleLineText(const QString& text);

} // namespace sapor
