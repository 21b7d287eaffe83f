/*
 * Puts plain text on the clipboard of the running GUI application.
 */
#include "host/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace sapor {

void SystemClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace sapor
