#pragma once

#include "domain/patients/Activity.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

namespace sapor {

class LocalDatabase;

// What each listed patient did lately, for the attention reasons and the list's figures.
class PatientActivityStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QHash<QString, ActivitySnapshot> byClient;
        bool loaded = false;
        bool error = false;
    };

    explicit PatientActivityStore(LocalDatabase& local, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // Reads the snapshots of the clients as of today (the application clock). A failed read
    // empties them and sets the error flag.
    void load(const QStringList& clientIds);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    void warnOnce(const QStringList& unreadableEndDates);

    LocalDatabase& m_local;
    State m_state;
    QSet<QString> m_warnedEndDates;
};

inline const PatientActivityStore::State initialPatientActivityState{};

// The process-wide store, installed by the application at start-up.
PatientActivityStore& usePatientActivityStore();
void installPatientActivityStore(PatientActivityStore* store);

} // namespace sapor
