#pragma once

#include <QCoroTask>
#include <QString>

namespace sapor {

enum class PrintResult { Printed, Cancelled, Failed };

// Prints an HTML document after the system print dialog.
class HtmlPrinter
{
public:
    virtual ~HtmlPrinter() = default;
    virtual QCoro::Task<PrintResult> print(QString html) = 0;
};

class DialogHtmlPrinter final : public HtmlPrinter
{
public:
    QCoro::Task<PrintResult> print(QString html) override;
};

} // namespace sapor
