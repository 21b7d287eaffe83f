#pragma once

#include "host/UpdateService.h"
#include "ui/widgets/ModalDialog.h"

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace sapor {

class Spinner;

// What the update prompt shows.
struct UpdatePromptState
{
    enum class Stage { Idle, Available, Downloading, Installing, Error };
    Stage stage = Stage::Idle;
    qint64 downloaded = 0;
    std::optional<qint64> total; // unknown when the server sent no length

    bool isBusy() const { return stage == Stage::Downloading || stage == Stage::Installing; }
    bool operator==(const UpdatePromptState&) const = default;
};

// The bar's value while downloading: the received share of a known total in whole percent,
// at most 100; 40 when the total is unknown.
int downloadBarPercent(const UpdatePromptState& state);

// "Update available": the offered and the running version, the notes as bullets, "Later" and
// "Install and restart"; while busy a progress bar or "Installing…", and neither Later,
// Escape nor a click outside closes it; after a failure the error with "Retry".
class UpdatePrompt final : public ModalDialog
{
    Q_OBJECT
public:
    UpdatePrompt(const UpdateOffer& offer, QWidget* parent);

    void setState(const UpdatePromptState& state);
    const UpdatePromptState& state() const { return m_state; }
    const UpdateOffer& offer() const { return m_offer; }

    QPushButton* laterButton() const { return m_later; }
    QPushButton* primaryButton() const { return m_primary; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* progressText() const { return m_progressText; }
    QLabel* errorText() const { return m_error; }
    QStringList bullets() const;

Q_SIGNALS:
    // "Install and restart" or "Retry".
    void installRequested();

public Q_SLOTS:
    void reject() override;

private:
    void render();

    UpdateOffer m_offer;
    UpdatePromptState m_state;
    QLabel* m_heading;
    QLabel* m_current;
    QLabel* m_notesTitle;
    QScrollArea* m_notesArea;
    QWidget* m_notes;
    QProgressBar* m_progress;
    QWidget* m_installingRow;
    QLabel* m_progressText;
    QLabel* m_installingText;
    QWidget* m_errorRow;
    QLabel* m_errorIcon;
    QLabel* m_error;
    QPushButton* m_later;
    QPushButton* m_primary;
};

} // namespace sapor
