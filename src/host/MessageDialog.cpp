/*
 * Shows a modal message box whose OK and Cancel buttons carry the caller's labels, and turns the
 * pressed button into one of two fixed strings.
 */
#include "host/MessageDialog.h"

#include <QCoroSignal>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace sapor {

QCoro::Task<QString> SystemMessageDialog::ask(QString text, QString title, MessageKind kind, MessageButtonTexts buttons)
{
    const auto box = std::make_unique<QMessageBox>(
        kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
        QMessageBox::Ok | QMessageBox::Cancel);
    // Only the labels change; the buttons keep their Ok and Cancel roles, so the answer is decided
    // by role and not by the shown text.
    box->button(QMessageBox::Ok)->setText(buttons.ok);
    box->button(QMessageBox::Cancel)->setText(buttons.cancel);
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
    // Escape and the close button press Cancel.
    const int result = co_await qCoro(box.get(), &QMessageBox::finished);
    // Any result other than Ok, including Escape or closing the box, gives the cancel string.
    co_return QString::fromLatin1(result == QMessageBox::Ok ? MESSAGE_OK : MESSAGE_CANCEL);
}

} // namespace sapor
