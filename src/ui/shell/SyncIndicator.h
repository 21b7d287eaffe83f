#pragma once

#include "sync/SyncStatus.h"

#include <QPushButton>

namespace sapor {

// The indicator's text for a sync status: the state's label, joined by " · " to its detail
// when it has one.
QString syncIndicatorText(const SyncStore::State& state, const PatientNameLookup& nameOf);

// The side bar's sync status pill. Activating it emits `opened` (the review sheet).
class SyncIndicator final : public QPushButton
{
    Q_OBJECT
public:
    explicit SyncIndicator(PatientNameLookup nameOf, QWidget* parent = nullptr);

    void render(const SyncStore::State& state);

Q_SIGNALS:
    void opened();

private:
    PatientNameLookup m_nameOf;
    std::optional<SyncStore::State> m_state;
};

} // namespace sapor
