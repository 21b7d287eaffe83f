#pragma once

#include "domain/patients/PatientEntry.h"

#include <QList>
#include <QObject>
#include <optional>

namespace sapor {

class LocalDatabase;

// The nutritionist's patients as the screens list them, read from the local mirror.
class PatientStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<PatientEntry> patients;
        bool isLoading = false;
        std::optional<QString> error;
    };

    explicit PatientStore(LocalDatabase& local, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // Replaces the list with the nutritionist's relations, their profiles and body trends. A
    // failed read keeps the list, sets error and rethrows.
    void loadPatients(const QString& professionalId);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    QList<PatientEntry> readPatients(const QString& professionalId);

    LocalDatabase& m_local;
    State m_state;
};

inline const PatientStore::State initialPatientState{};

// The process-wide store, installed by the application at start-up.
PatientStore& usePatientStore();
void installPatientStore(PatientStore* store);

} // namespace sapor
