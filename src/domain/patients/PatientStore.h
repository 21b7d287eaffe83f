#pragma once

#include "domain/patients/PatientEntry.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace sapor {

class LocalDatabase;

// Reads one patient's profile row from the backend; throws when it cannot.
using RemoteProfileRead = std::function<QCoro::Task<QJsonObject>(QString clientId)>;

// The nutritionist's patients as the screens list them, read from the local mirror, and the
// changes a nutritionist makes to a patient. Those changes belong to another user's rows, so
// they are queued server calls (replayed by the sync engine) shown in the mirror at once.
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

    // Without a remote read, loadPatientDetail finds only what the mirror holds.
    explicit PatientStore(LocalDatabase& local, RemoteProfileRead readRemoteProfile = {}, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // Replaces the list with the nutritionist's relations, their profiles and body trends. A
    // failed read keeps the list, sets error and rethrows.
    void loadPatients(const QString& professionalId);

    // The patient's profile from the mirror, else from the backend. Any failure sets error and
    // gives nothing.
    QCoro::Task<std::optional<PatientProfile>> loadPatientDetail(QString clientId);

    // Each setter queues its server call, then mirrors the change locally and in the list. A
    // value the server would refuse, a patient no longer linked (the list then drops them), or a
    // failure to queue throws (error set) and changes nothing; a failed mirror write is only
    // logged, as the queued call still carries the change.
    void setDefaultAnthroFormula(const QString& clientId, const QString& formula);
    // sex "male", "female" or none; birthDate yyyy-mm-dd or none. Both are always sent together.
    void setPatientDemographics(const QString& clientId, const std::optional<QString>& sex,
                                const std::optional<QString>& birthDate);
    // goal "lose", "maintain", "gain" or none.
    void setPatientGoal(const QString& clientId, const std::optional<QString>& goal);

    // Queues the server's removal of the patient, purges every local row of the patient and
    // drops the patient from the list. A gym-managed patient is refused ("GYM_MANAGED_PATIENT")
    // with nothing queued or purged. Failures throw with error set.
    void deletePatient(const QString& clientId);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    QList<PatientEntry> readPatients(const QString& professionalId);
    // Runs a change; a failure goes into error and is rethrown.
    template <typename Change>
    void change(Change&& work);
    void requireLinked(const QString& clientId);
    void updateProfiles(const QString& clientId, const std::function<void(PatientProfile&)>& edit);

    LocalDatabase& m_local;
    RemoteProfileRead m_readRemoteProfile;
    State m_state;
};

inline const PatientStore::State initialPatientState{};

// The process-wide store, installed by the application at start-up.
PatientStore& usePatientStore();
void installPatientStore(PatientStore* store);

} // namespace sapor
