/*
 * Prints through the system print dialog: the dialog is opened without blocking, its finished
 * signal is awaited, and only on acceptance does the caller's drawing run on the chosen printer.
 */
#include "host/HtmlPrinter.h"

#include <QCoroSignal>
#include <QPrintDialog>
#include <QPrinter>
#include <memory>

namespace sapor {

QCoro::Task<PrintResult> DialogHtmlPrinter::print(QString documentTitle, PageDrawing drawPages)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(documentTitle);
    // The unique pointers are destroyed in reverse order, so the dialog goes before the printer it
    // refers to.
    const auto dialog = std::make_unique<QPrintDialog>(printer.get());
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QPrintDialog::finished);
    if (result != QDialog::Accepted)
        co_return PrintResult::Cancelled;
    // Failed covers both a drawing that returns false and a printer left in its error state
    // afterwards.
    if (!drawPages(*printer) || printer->printerState() == QPrinter::Error) {
        qWarning("[host] printing failed");
        co_return PrintResult::Failed;
    }
    co_return PrintResult::Printed;
}

} // namespace sapor
