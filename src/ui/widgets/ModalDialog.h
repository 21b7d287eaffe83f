#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace sapor {

enum class ModalSize { Small, Medium, Large };

// A window-modal dialog of one of three widths: a bordered card centred over its window,
// which a translucent backdrop dims while the dialog is open. Keyboard focus stays inside it,
// Escape closes it (the topmost one, as only that one has the focus) and the focus goes back to
// where it was when it closes.
class ModalDialog : public QDialog
{
    Q_OBJECT
public:
    ModalDialog(ModalSize size, QWidget* parent);
    ~ModalDialog() override;

    void setTitle(const QString& title);
    // The area below the title for the dialog's content.
    QVBoxLayout* body() const { return m_body; }
    // The row of buttons at the bottom, right-aligned.
    QPushButton* addButton(const QString& text, const char* variant = nullptr);
    // The backdrop over the parent's window while the dialog is shown, else null.
    QWidget* backdrop() const { return m_backdrop; }

    static int widthFor(ModalSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* coveredWindow() const;
    void placeOverWindow();

    QLabel* m_title;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    QPointer<QWidget> m_backdrop;
};

enum class ConfirmTone { Danger, Warning };

// Title, text, "Cancel" and a confirm button in the danger or warning style. Deletes itself
// when closed.
class ConfirmDialog final : public ModalDialog
{
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& text, const QString& confirmLabel, ConfirmTone tone, QWidget* parent);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Opens the dialog and runs `onConfirm` when the user confirms.
    static ConfirmDialog* ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel,
                              ConfirmTone tone, std::function<void()> onConfirm);

private:
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

} // namespace sapor
