#include "host/HtmlPrinter.h"

#include <QCoroSignal>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <memory>

namespace sapor {

QCoro::Task<PrintResult> DialogHtmlPrinter::print(QString html)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const auto dialog = std::make_unique<QPrintDialog>(printer.get());
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QPrintDialog::finished);
    if (result != QDialog::Accepted)
        co_return PrintResult::Cancelled;
    QTextDocument document;
    document.setHtml(html);
    document.print(printer.get());
    if (printer->printerState() == QPrinter::Error) {
        qWarning("[host] printing failed");
        co_return PrintResult::Failed;
    }
    co_return PrintResult::Printed;
}

} // namespace sapor
