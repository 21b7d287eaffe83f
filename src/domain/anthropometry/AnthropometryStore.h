#pragma once

#include "domain/anthropometry/BodyMetrics.h"
#include "domain/anthropometry/MeasurementRecord.h"

#include <QList>
#include <QObject>
#include <optional>

namespace sapor {

class LocalDatabase;

// The measurement history of the patient whose screen is open, with the comparison against
// last month, read from and written to the local mirror. Writes go through LocalWrite, so each
// lands with its pending mark for the next push.
class AnthropometryStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<MeasurementRecord> measurements; // newest first, without deleted ones
        BodyMetrics metrics;
        quint64 historyRequestId = 0;
        bool isLoading = false;
        std::optional<QString> error;
    };

    explicit AnthropometryStore(LocalDatabase& local, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // Replaces the history with the client's measurements. A failure sets error and rethrows.
    void getHistory(const QString& clientId);
    // Adds the measurement (a new id when it has none) and reloads its client's history; returns
    // the id. A failure sets error and rethrows.
    QString addMeasurement(MeasurementRecord record);
    // Marks the measurement deleted (the push removes it on the server) and reloads. A failure
    // sets error and rethrows.
    void deleteMeasurement(const QString& id, const QString& clientId);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    QList<MeasurementRecord> readHistory(const QString& clientId);
    void reload(const QString& clientId);
    void setLoading();
    [[noreturn]] void fail(const std::exception& error);

    LocalDatabase& m_local;
    State m_state;
};

inline const AnthropometryStore::State initialAnthropometryState{};

// The process-wide store, installed by the application at start-up.
AnthropometryStore& useAnthropometryStore();
void installAnthropometryStore(AnthropometryStore* store);

} // namespace sapor
