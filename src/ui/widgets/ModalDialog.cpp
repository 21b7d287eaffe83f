#include "ui/widgets/ModalDialog.h"

#include "i18n/Translator.h"
#include "ui/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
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
    return 560;
}

ModalDialog::ModalDialog(ModalSize size, QWidget* parent)
    : QDialog(parent)
    , m_title(new QLabel(this))
    , m_body(new QVBoxLayout)
    , m_buttons(new QHBoxLayout)
{
    setWindowModality(Qt::WindowModal);
    setModal(true);
    setFixedWidth(widthFor(size));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    layout->setSpacing(Space::lg);
    m_title->setProperty("role", "title");
    m_title->setWordWrap(true);
    m_title->hide();
    layout->addWidget(m_title);
    m_body->setSpacing(Space::md);
    layout->addLayout(m_body);
    m_buttons->setSpacing(Space::sm);
    m_buttons->addStretch();
    layout->addLayout(m_buttons);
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
    setAttribute(Qt::WA_DeleteOnClose);
    setTitle(title);
    auto* message = new QLabel(text, this);
    message->setWordWrap(true);
    message->setProperty("role", "muted");
    body()->addWidget(message);
    m_cancel = addButton(translate(QStringLiteral("common.cancel")));
    m_confirm = addButton(confirmLabel, tone == ConfirmTone::Danger ? "danger" : "warning");
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    m_cancel->setFocus();
}

ConfirmDialog* ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel,
                                  ConfirmTone tone, std::function<void()> onConfirm)
{
    auto* dialog = new ConfirmDialog(title, text, confirmLabel, tone, parent);
    connect(dialog, &QDialog::accepted, dialog, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    dialog->open();
    return dialog;
}

} // namespace sapor
