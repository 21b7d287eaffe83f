#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

class QPagedPaintDevice;

namespace sapor {

enum class PrintResult { Printed, Cancelled, Failed };

// Draws a document's pages on a paged device sized to its sheets; false when it could not.
using PageDrawing = std::function<bool(QPagedPaintDevice& device)>;

// Prints a document after the system print dialog, with the same drawing that writes its PDF,
// so paper and file show the same pages.
class HtmlPrinter
{
public:
    virtual ~HtmlPrinter() = default;
    virtual QCoro::Task<PrintResult> print(QString documentTitle, PageDrawing drawPages) = 0;
};

class DialogHtmlPrinter final : public HtmlPrinter
{
public:
    QCoro::Task<PrintResult> print(QString documentTitle, PageDrawing drawPages) override;
};

} // namespace sapor
