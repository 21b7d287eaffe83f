/*
 * Holds the nutritionist's patient list and applies edits to patients. Each edit runs inside
 * change: it validates input, refuses clients no longer linked, queues the server call, mirrors
 * the change into the local tables and updates the in-memory list, emitting changed whether it
 * succeeds or fails. The list comes from the local mirror, with profiles and trends joined by
 * client id; loadPatientDetail reads the local profile first and asks the backend only when it is
 * missing. One store per process is installed at start-up and reached through usePatientStore.
 */
#include "domain/patients/PatientStore.h"

#include "backend/ErrorRules.h"
#include "i18n/Translator.h"
#include "backend/ServerOperations.h"
#include "core/AppError.h"
#include "domain/patients/Goals.h"
#include "domain/patients/PatientReads.h"
#include "domain/patients/TrendReads.h"
#include "store/LocalDatabase.h"
#include "store/LocalWrite.h"
#include "store/PatientPurge.h"
#include "store/SyncBookkeeping.h"

#include <QDate>
#include <QDebug>
#include <QPointer>

namespace sapor {
namespace {

// Set by installPatientStore; usePatientStore asserts that it is set.
PatientStore* processStore = nullptr;

const QString kNutrition = QStringLiteral("nutrition");

QJsonValue jsonOrNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Only JSON strings count; a number, null or missing key gives none.
std::optional<QString> jsonText(const QJsonObject& row, const char* key)
{
    const QJsonValue value = row.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// A row without a non-empty string id is no profile; missing email and role become empty strings.
std::optional<PatientProfile> profileFromJson(const QJsonObject& row)
{
    const std::optional<QString> id = jsonText(row, "id");
    if (!id || id->isEmpty())
        return std::nullopt;
    return PatientProfile{*id,
                          jsonText(row, "email").value_or(QString()),
                          jsonText(row, "full_name"),
                          jsonText(row, "role").value_or(QString()),
                          jsonText(row, "sex"),
                          jsonText(row, "birth_date"),
                          jsonText(row, "default_anthro_formula")};
}

void checkSex(const std::optional<QString>& sex)
{
    // Only "male" or "female" is accepted, or no value; the error shows at most 40 characters of
    // the input.
    if (sex && *sex != QLatin1String("male") && *sex != QLatin1String("female"))
        throw AppError(QStringLiteral("invalid patient sex: ") + sex->left(40));
}

void checkBirthDate(const std::optional<QString>& birthDate)
{
    // The format is strict and the date must exist, so "2024-02-30" or "2024-2-3" is refused.
    if (birthDate && !QDate::fromString(*birthDate, QStringLiteral("yyyy-MM-dd")).isValid())
        throw AppError(QStringLiteral("invalid patient birth date: ") + birthDate->left(40));
}

// The call is queued for the server, not sent, so edits work offline.
void enqueue(LocalDatabase& local, const RpcCall& call)
{
    SyncBookkeeping(local).enqueueRpc(call.fn, call.args);
}

// The local copy of a queued change; its failure is logged only.
void mirror(LocalDatabase& local, const char* failureLine, const QString& table, const QVariantMap& match,
            const QVariantMap& columns)
{
    // A failed local copy does not undo the queued call; the mirror catches up when the server's
    // data is pulled.
    try {
        LocalWrite(local).mirrorQueuedCall(table, match, columns);
    } catch (const std::exception& error) {
        qWarning().noquote() << failureLine << error.what();
    }
}

const char* const kProfileMirrorFailed = "[patientStore] local profile mirror update failed:";
const char* const kGoalMirrorFailed = "[patientStore] local goal mirror update failed:";

} // namespace

// readRemoteProfile may be empty; loadPatientDetail then fails for patients missing locally.
PatientStore::PatientStore(LocalDatabase& local, RemoteProfileRead readRemoteProfile, QObject* parent)
    : QObject(parent), m_local(local), m_readRemoteProfile(std::move(readRemoteProfile))
{
}

// On failure the error is recorded and isLoading cleared before rethrowing, so views do not keep
// showing a load that has ended.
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
    // With no relations, the profile and trend queries are skipped.
    if (patients.isEmpty())
        return patients;
    QStringList clientIds;
    for (const PatientEntry& patient : patients)
        clientIds.append(patient.client_id);
    const QHash<QString, PatientProfile> profiles = readPatientProfiles(db, clientIds);
    const QHash<QString, PatientTrends> trends = trendsByClient(readTrendSamples(db, clientIds));
    for (PatientEntry& patient : patients) {
        // Profiles and trends are attached only when found, so entries can lack either.
        if (profiles.contains(patient.client_id))
            patient.profile = profiles.value(patient.client_id);
        if (trends.contains(patient.client_id))
            patient.trends = trends.value(patient.client_id);
    }
    return patients;
}

// Returns none on any failure, including a failed local read, after storing the error text if the
// store still exists.
QCoro::Task<std::optional<PatientProfile>> PatientStore::loadPatientDetail(QString clientId)
{
    QPointer<PatientStore> self(this);
    try {
        const QHash<QString, PatientProfile> local = readPatientProfiles(m_local.database(), {clientId});
        if (local.contains(clientId))
            co_return local.value(clientId);
        if (!m_readRemoteProfile)
            throw AppError(QStringLiteral("no backend to read the patient's profile from"));
        const QJsonObject row = co_await m_readRemoteProfile(clientId);
        std::optional<PatientProfile> profile = profileFromJson(row);
        // A reply for another id is treated as no profile rather than shown for this patient.
        if (!profile || profile->id != clientId)
            throw AppError(QStringLiteral("the backend returned no profile for the patient"));
        co_return profile;
    } catch (const std::exception& error) {
        const QString text = friendlyErrorMessage(error);
        if (self) {
            self->m_state.error = text;
            Q_EMIT self->changed();
        }
    }
    co_return std::nullopt;
}

// Every edit goes through here: changed is emitted on success and on failure, and a failure also
// sets the error text and rethrows to the caller.
template <typename Change>
void PatientStore::change(Change&& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        m_state.error = friendlyErrorMessage(error);
        Q_EMIT changed();
        throw;
    }
    Q_EMIT changed();
}

// A change to a patient whose relation has gone (removed on the server and pruned by a pull) could
// only fail on the server, again and again: it is refused here, and the list drops the patient.
void PatientStore::requireLinked(const QString& clientId)
{
    if (hasLinkedPatient(m_local.database(), clientId))
        return;
    // The patient is dropped before throwing, and change then emits changed so the view shows it
    // gone.
    m_state.patients.removeIf([&](const PatientEntry& patient) { return patient.client_id == clientId; });
    throw AppError(translate(QStringLiteral("patientErrors.notLinked")));
}

// Only entries that already hold a profile are edited; ones still without one are left as they
// are.
void PatientStore::updateProfiles(const QString& clientId, const std::function<void(PatientProfile&)>& edit)
{
    for (PatientEntry& patient : m_state.patients) {
        if (patient.client_id == clientId && patient.profile)
            edit(*patient.profile);
    }
}

void PatientStore::setDefaultAnthroFormula(const QString& clientId, const QString& formula)
{
    // Steps run in order: link check, queue, local mirror, memory. A failure before the queue
    // changes nothing.
    change([&] {
        requireLinked(clientId);
        enqueue(m_local, setPatientAnthroFormulaCall(clientId, formula));
        mirror(m_local, kProfileMirrorFailed, QStringLiteral("profiles"), {{"id", clientId}},
               {{"default_anthro_formula", formula}});
        updateProfiles(clientId, [&](PatientProfile& profile) { profile.default_anthro_formula = formula; });
    });
}

void PatientStore::setPatientDemographics(const QString& clientId, const std::optional<QString>& sex,
                                          const std::optional<QString>& birthDate)
{
    change([&] {
        // Input is validated before the link check, so bad input fails without dropping the
        // patient from the list.
        checkSex(sex);
        checkBirthDate(birthDate);
        requireLinked(clientId);
        enqueue(m_local, setPatientDemographicsCall(clientId, jsonOrNull(sex), jsonOrNull(birthDate)));
        // A missing sex or birth date is written as a null QVariant, clearing the column.
        mirror(m_local, kProfileMirrorFailed, QStringLiteral("profiles"), {{"id", clientId}},
               {{"sex", sex ? QVariant(*sex) : QVariant()}, {"birth_date", birthDate ? QVariant(*birthDate) : QVariant()}});
        updateProfiles(clientId, [&](PatientProfile& profile) {
            profile.sex = sex;
            profile.birth_date = birthDate;
        });
    });
}

void PatientStore::setPatientGoal(const QString& clientId, const std::optional<QString>& goal)
{
    change([&] {
        // No goal clears it; a given goal must be one parseGoal accepts.
        if (goal && !parseGoal(goal))
            throw AppError(QStringLiteral("invalid patient goal: ") + *goal);
        requireLinked(clientId);
        enqueue(m_local, setPatientGoalCall(clientId, jsonOrNull(goal)));
        // The relation is matched by client and service type, since this table is keyed by the
        // relation's own id.
        mirror(m_local, kGoalMirrorFailed, QStringLiteral("professional_clients"),
               {{"client_id", clientId}, {"service_type", kNutrition}}, {{"goal", goal ? QVariant(*goal) : QVariant()}});
        for (PatientEntry& patient : m_state.patients) {
            if (patient.client_id == clientId)
                patient.goal = goal;
        }
    });
}

void PatientStore::deletePatient(const QString& clientId)
{
    change([&] {
        for (const PatientEntry& patient : std::as_const(m_state.patients)) {
            // Patients with a gym_id are refused with an error code string instead of being
            // deleted.
            if (patient.client_id == clientId && patient.gym_id)
                throw AppError(QStringLiteral("GYM_MANAGED_PATIENT"));
        }
        // The delete is queued before local data is purged, so a failed queue leaves the local
        // data in place.
        enqueue(m_local, deletePatientCall(clientId));
        purgePatientLocalData(m_local.database(), clientId);
        m_state.patients.removeIf([&](const PatientEntry& patient) { return patient.client_id == clientId; });
    });
}

void PatientStore::reset()
{
    // Returns the state to its initial value, dropping the list and any error.
    m_state = initialPatientState;
    Q_EMIT changed();
}

PatientStore& usePatientStore()
{
    // Debug builds stop here if no store was installed; release builds would dereference null.
    Q_ASSERT_X(processStore, "usePatientStore", "the application installs the patient store at start-up");
    return *processStore;
}

void installPatientStore(PatientStore* store)
{
    processStore = store;
}

} // namespace sapor
