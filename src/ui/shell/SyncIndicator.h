#pragma once

#include "sync/SyncStatus.h"

#include <QPointer>
#include <QPushButton>

class QTimer;

namespace sapor {

// The indicator's text for a sync status: the state's label, joined by " · " to its detail
// when it has one.
QString syncIndicatorText(const SyncStore::State& state, const PatientNameLookup& nameOf);

// The catalogue key of a state's label ("sync.pill.synced"...) and its colour tone
// ("success", "info", "neutral", "warning" or "danger").
QString syncStateLabelKey(SyncIndicatorState state);
QString syncStateTone(SyncIndicatorState state);

// The side bar's sync status pill. Activating it emits `opened` (the review sheet).
class SyncIndicator final : public QPushButton
{
    Q_OBJECT
public:
    explicit SyncIndicator(PatientNameLookup nameOf, QWidget* parent = nullptr);

    void render(const SyncStore::State& state);

    // Shows the store's state from now on, recounting the pending changes when the indicator
    // appears and every 5 seconds while it is shown.
    void follow(SyncStore& store);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

Q_SIGNALS:
    void opened();

private:
    void startRecounting();
    // The text on one line, or the detail on a second line when one line does not fit.
    void fitText();

    PatientNameLookup m_nameOf;
    QString m_text;
    std::optional<SyncStore::State> m_state;
    QPointer<SyncStore> m_store;
    QTimer* m_recount = nullptr;
};

} // namespace sapor
