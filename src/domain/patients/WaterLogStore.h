#pragma once

#include "domain/patients/Hydration.h"

#include <QObject>
#include <optional>

namespace sapor {

class LocalDatabase;

// A patient's water of the last days, read from the mirror.
class WaterLogStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<WaterDay> days;
        quint64 requestId = 0;
        bool isLoading = false;
        std::optional<QString> error;
    };

    explicit WaterLogStore(LocalDatabase& local, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // The `days` days ending on endDate (yyyy-mm-dd), each with its total, zero-filled. A
    // failure sets error and leaves no days.
    void loadRecent(const QString& clientId, const QString& endDate, int days);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    LocalDatabase& m_local;
    State m_state;
};

inline const WaterLogStore::State initialWaterLogState{};

// The process-wide store, installed by the application at start-up.
WaterLogStore& useWaterLogStore();
void installWaterLogStore(WaterLogStore* store);

} // namespace sapor
