/*
 * Builds the base dialog that other dialogs extend: a fixed-width, frameless, window-modal QDialog
 * with a hidden title, a body layout and a right-aligned button row. While it is shown, a backdrop
 * frame covers the parent's top-level window. An event filter on that window keeps the backdrop
 * sized and the dialog placed as the window moves or resizes, and hiding removes both.
 * ConfirmDialog adds a message, Cancel and a confirm button, and opens itself through ask.
 */
#include "ui/widgets/ModalDialog.h"

#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

int ModalDialog::widthFor(ModalSize size)
{
    switch (size) {
    case ModalSize::Small:
        return 420;
    case ModalSize::Medium:
        return 560;
    case ModalSize::Large:
        return 800;
    }
    // Reached only for a value outside the three enumerators, and falls back to the Medium width.
    return 560;
}

ModalDialog::ModalDialog(ModalSize size, QWidget* parent)
    : QDialog(parent)
    , m_title(new QLabel(this))
    , m_body(new QVBoxLayout)
    , m_buttons(new QHBoxLayout)
{
    // Frameless, so paintEvent draws the border itself.
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(widthFor(size));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    layout->setSpacing(Space::lg);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setProperty("role", "title");
    m_title->setWordWrap(true);
    m_title->hide();
    layout->addWidget(m_title);
    m_body->setSpacing(Space::md);
    layout->addLayout(m_body);
    m_buttons->setSpacing(Space::sm);
    // The stretch comes first, so buttons added later line up on the right.
    m_buttons->addStretch();
    layout->addLayout(m_buttons);
}

ModalDialog::~ModalDialog()
{
    // The backdrop is a child of the covered window, not of the dialog, so it is deleted here. The
    // QPointer reads null if it is already gone.
    delete m_backdrop;
}

QWidget* ModalDialog::coveredWindow() const
{
    return parentWidget() ? parentWidget()->window() : nullptr;
}

void ModalDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QWidget* window = coveredWindow();
    if (!window)
        return;
    // hideEvent deletes the backdrop, so each show creates a fresh one and installs the filter
    // again.
    if (!m_backdrop) {
        auto* backdrop = new QFrame(window);
        backdrop->setProperty("role", "overlay");
        m_backdrop = backdrop;
        window->installEventFilter(this);
    }
    m_backdrop->setGeometry(window->rect());
    m_backdrop->show();
    // Raised so it sits above the window's other children.
    m_backdrop->raise();
    placeOverWindow();
}

void ModalDialog::hideEvent(QHideEvent* event)
{
    if (QWidget* window = coveredWindow())
        window->removeEventFilter(this);
    // Deleted rather than hidden. The QPointer then reads null, which is how showEvent knows to
    // create a new one.
    delete m_backdrop;
    QDialog::hideEvent(event);
}

bool ModalDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts only while a backdrop exists, and only to the covered window's own resize and move
    // events.
    if (m_backdrop && watched == coveredWindow() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        m_backdrop->setGeometry(coveredWindow()->rect());
        placeOverWindow();
    }
    return QDialog::eventFilter(watched, event);
}

// Centred over the window, a little above the middle where the eye expects a dialog.
void ModalDialog::placeOverWindow()
{
    // Only called once the covered window is known to be non-null. Example: a window 800 high and
    // a dialog 300 high give a top gap of 200. A dialog taller than the window gets Space::xl
    // instead of a negative gap.
    QWidget* window = coveredWindow();
    // Sized first so that height() below is the dialog's current height.
    adjustSize();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    const int top = area.top() + qMax(Space::xl, (area.height() - height()) * 2 / 5);
    move(area.center().x() - width() / 2, top);
}

void ModalDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(appearance().palette().border);
    // Shrunk by one pixel so the right and bottom border lines fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ModalDialog::setTitle(const QString& title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
    setAccessibleName(title);
}

QPushButton* ModalDialog::addButton(const QString& text, const char* variant)
{
    auto* button = new QPushButton(text, this);
    // A button does not become the default just by taking focus; a subclass has to set the default
    // explicitly.
    button->setAutoDefault(false);
    if (variant)
        button->setProperty("variant", variant);
    m_buttons->addWidget(button);
    return button;
}

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& confirmLabel, ConfirmTone tone,
                             QWidget* parent)
    : ModalDialog(ModalSize::Small, parent)
{
    // The dialog deletes itself when closed, so callers must not keep the pointer past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setTitle(title);
    auto* message = new QLabel(text, this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setProperty("role", "muted");
    body()->addWidget(message);
    m_cancel = addButton(translate(QStringLiteral("common.cancel")));
    m_confirm = addButton(confirmLabel, tone == ConfirmTone::Danger ? "danger" : "warning");
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel starts with the focus, not the confirm button.
    m_cancel->setFocus();
}

ConfirmDialog* ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel,
                                  ConfirmTone tone, std::function<void()> onConfirm)
{
    auto* dialog = new ConfirmDialog(title, text, confirmLabel, tone, parent);
    // The callback is stored in a connection owned by the dialog and is dropped with it. Rejecting
    // never calls it.
    connect(dialog, &QDialog::accepted, dialog, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    // open returns at once, and the answer arrives through the accepted signal.
    dialog->open();
    return dialog;
}

} // namespace sapor
