#include "ui/widgets/TypedText.h"

#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QLabel>
#include <QTextDocument>

namespace sapor {

namespace {

// A tooltip wraps, but a page of it helps nobody.
constexpr int kTooltipCharacters = 600;

QString cut(const QString& line, int shown)
{
    return line.size() > shown ? line.left(shown - 1) + QChar(0x2026) : line;
}

} // namespace

QString typedLine(const QString& text, int shown)
{
    return cut(singleLineText(text), shown);
}

void setTypedText(QLabel* label, const QString& text, int shown)
{
    const QString line = singleLineText(text);
    label->setTextFormat(Qt::PlainText);
    label->setText(cut(line, shown));
    // Tooltips read markup on their own: the text goes in escaped.
    label->setToolTip(line.size() > shown ? Qt::convertFromPlainText(cut(line, kTooltipCharacters), Qt::WhiteSpaceNormal)
                                          : QString());
}

QLabel* typedLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setTypedText(label, text);
    if (role)
        setStyleProperty(label, "role", QString::fromLatin1(role));
    return label;
}

} // namespace sapor
