#include "domain/patients/PatientStore.h"

#include "backend/ErrorRules.h"
#include "domain/patients/PatientReads.h"
#include "domain/patients/TrendReads.h"
#include "store/LocalDatabase.h"

namespace sapor {
namespace {

PatientStore* processStore = nullptr;

} // namespace

PatientStore::PatientStore(LocalDatabase& local, QObject* parent) : QObject(parent), m_local(local) {}

void PatientStore::loadPatients(const QString& professionalId)
{
    m_state.isLoading = true;
    m_state.error.reset();
    Q_EMIT changed();
    try {
        m_state.patients = readPatients(professionalId);
    } catch (const std::exception& error) {
        m_state.error = friendlyErrorMessage(error);
        m_state.isLoading = false;
        Q_EMIT changed();
        throw;
    }
    m_state.isLoading = false;
    Q_EMIT changed();
}

QList<PatientEntry> PatientStore::readPatients(const QString& professionalId)
{
    Database& db = m_local.database();
    QList<PatientEntry> patients = readPatientRelations(db, professionalId);
    if (patients.isEmpty())
        return patients;
    QStringList clientIds;
    for (const PatientEntry& patient : patients)
        clientIds.append(patient.client_id);
    const QHash<QString, PatientProfile> profiles = readPatientProfiles(db, clientIds);
    const QHash<QString, PatientTrends> trends = trendsByClient(readTrendSamples(db, clientIds));
    for (PatientEntry& patient : patients) {
        if (profiles.contains(patient.client_id))
            patient.profile = profiles.value(patient.client_id);
        if (trends.contains(patient.client_id))
            patient.trends = trends.value(patient.client_id);
    }
    return patients;
}

void PatientStore::reset()
{
    m_state = initialPatientState;
    Q_EMIT changed();
}

PatientStore& usePatientStore()
{
    Q_ASSERT_X(processStore, "usePatientStore", "the application installs the patient store at start-up");
    return *processStore;
}

void installPatientStore(PatientStore* store)
{
    processStore = store;
}

} // namespace sapor
