/*
 * Shows an update prompt when a check finds an offer, and runs one install from that prompt.
 * layoutShown and layoutHidden share a generation counter, so a check that finishes after the
 * layout went away, or after a newer check began, is dropped. The prompt's installRequested signal
 * starts install. install pushes download progress into the prompt's state, then asks the process
 * to restart, and sets the Error stage if any step fails.
 */
#include "ui/updates/UpdateFlow.h"

#include "host/ProcessControl.h"

#include <QDebug>
#include <stdexcept>

namespace sapor {

UpdateFlow::UpdateFlow(UpdateService& service, ProcessControl& process, QObject* parent)
    : QObject(parent), m_service(service), m_process(process)
{
}

QCoro::Task<void> UpdateFlow::layoutShown(QWidget* parent)
{
    // Taken before the await. layoutHidden and any later layoutShown increment m_generation, so a
    // mismatch after the await means this check is stale.
    const quint64 generation = ++m_generation;
    QPointer<UpdateFlow> self(this);
    QPointer<QWidget> over(parent);
    std::optional<UpdateOffer> offer;
    try {
        offer = co_await m_service.check();
    } catch (const std::exception& error) {
        qWarning().noquote() << "[updater] check failed (treating as no update):" << error.what();
        co_return;
    }
    // self is tested first because the flow may have been destroyed during the await, and only
    // then are members read. A prompt that is downloading or installing is kept rather than
    // replaced.
    if (!self || !over || generation != m_generation || !offer || (m_prompt && m_prompt->state().isBusy()))
        co_return;
    delete m_prompt;
    m_prompt = new UpdatePrompt(*offer, over);
    m_prompt->setAttribute(Qt::WA_DeleteOnClose);
    m_prompt->setState({UpdatePromptState::Stage::Available});
    // Each click of Install or Retry starts a fresh install coroutine from here.
    connect(m_prompt, &UpdatePrompt::installRequested, this, [this] { (void)install(); });
    m_prompt->open();
}

void UpdateFlow::layoutHidden()
{
    ++m_generation;
    if (m_prompt && !m_prompt->state().isBusy())
        m_prompt->close();
}

QCoro::Task<void> UpdateFlow::install()
{
    // Held in a QPointer so that a prompt closed during the download is noticed instead of used.
    QPointer<UpdatePrompt> prompt = m_prompt;
    if (!prompt || prompt->state().isBusy())
        co_return;
    UpdatePromptState state{UpdatePromptState::Stage::Downloading};
    prompt->setState(state);
    // Named locals: GCC 12 may destroy temporaries of a co_await expression twice.
    const UpdateOffer offer = prompt->offer();
    // Captures state by value and changes its own copy across calls, so downloaded accumulates.
    // For example, Started with length 1000, then chunks of 400 and 600, gives 1000 of 1000.
    const std::function<void(const InstallProgress&)> onProgress = [prompt, state](const InstallProgress& progress) mutable {
        switch (progress.stage) {
        case InstallProgress::Stage::Started:
            state.total = progress.contentLength;
            state.downloaded = 0;
            break;
        case InstallProgress::Stage::Progress:
            state.downloaded += progress.chunkLength;
            break;
        case InstallProgress::Stage::Finished:
            state.stage = UpdatePromptState::Stage::Installing;
            break;
        }
        if (prompt)
            prompt->setState(state);
    };
    UpdateService& service = m_service; // both live as long as the program
    ProcessControl& process = m_process;
    try {
        co_await service.downloadAndInstall(offer, onProgress);
        // A false return becomes an exception, so it takes the same path as a failed download.
        // That path shows Error, from which Retry calls install again.
        if (!process.restart())
            throw std::runtime_error("the program could not be started again");
    } catch (const std::exception& error) {
        qWarning().noquote() << "[updater] install failed:" << error.what();
        if (prompt)
            prompt->setState({UpdatePromptState::Stage::Error});
    }
}

} // namespace sapor
