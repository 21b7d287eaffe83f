#pragma once

#include "backend/SessionServices.h"

namespace sapor {

class MessageDialog;

// The session's confirmations through the host's system message box.
class HostMessageDialog final : public MessageDialogService
{
public:
    explicit HostMessageDialog(MessageDialog& dialog) : m_dialog(dialog) {}

    QCoro::Task<bool> confirm(QString title, QString text, Kind kind) override;

private:
    MessageDialog& m_dialog;
};

} // namespace sapor
