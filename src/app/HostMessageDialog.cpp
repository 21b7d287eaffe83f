/*
 * Shows the host message box with translated OK and Cancel buttons and resolves to true only on
 * the OK answer. Every kind other than Warning is shown as Info.
 */
#include "app/HostMessageDialog.h"

#include "host/MessageDialog.h"
#include "i18n/Translator.h"

namespace sapor {

QCoro::Task<bool> HostMessageDialog::confirm(QString title, QString text, Kind kind)
{
    const MessageKind hostKind = kind == Kind::Warning ? MessageKind::Warning : MessageKind::Info;
    const MessageButtonTexts buttons{translate(QStringLiteral("common.ok")), translate(QStringLiteral("common.cancel"))};
    const QString answer = co_await m_dialog.ask(text, title, hostKind, buttons);
    co_return answer == QLatin1String(MESSAGE_OK);
}

} // namespace sapor
