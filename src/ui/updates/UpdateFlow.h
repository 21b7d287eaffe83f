#pragma once

#include "host/UpdateService.h"
#include "ui/updates/UpdatePrompt.h"

#include <QObject>
#include <QPointer>

namespace sapor {

class ProcessControl;

// When the main layout appears: asks the update service for an offer and, when there is one,
// opens the prompt over `parent`; "Install and restart" downloads, verifies and installs, then
// restarts. A failed check is logged and shows nothing; a failed install shows the prompt's
// error with Retry.
class UpdateFlow final : public QObject
{
    Q_OBJECT
public:
    UpdateFlow(UpdateService& service, ProcessControl& process, QObject* parent = nullptr);

    // The layout appeared over `parent`: check again.
    QCoro::Task<void> layoutShown(QWidget* parent);
    // The layout went away: a check still running is ignored, a prompt not yet answered closes.
    void layoutHidden();

    UpdatePrompt* prompt() const { return m_prompt; }

private:
    QCoro::Task<void> install();

    UpdateService& m_service;
    ProcessControl& m_process;
    quint64 m_generation = 0;
    QPointer<UpdatePrompt> m_prompt;
};

} // namespace sapor
