/*
 * Links server invite operations with the local mirror for nutrition relations. invitePatient asks
 * the server, stores the returned relation and any missing profile as server rows, then reloads
 * the patients; cancelInvitation tombstones a relation; mirrorResentInvitation copies a new
 * invitation instant onto a relation with no unsent work; invitationFailure sorts an error by its
 * text. Lookups and writes share one LocalWrite transaction.
 */
#include "domain/invitations/PatientInvitations.h"

#include "backend/ServerOperations.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/Email.h"
#include "core/TimeColumns.h"
#include "domain/patients/PatientStore.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "store/LocalWrite.h"

namespace sapor {

namespace {

const QString RELATIONS = QStringLiteral("professional_clients");
const QString NUTRITION = QStringLiteral("nutrition");

} // namespace

QCoro::Task<void> PatientInvitations::invitePatient(QString professionalId, QString email)
{
    const QString address = normalizeEmail(email);
    // If the server call throws, nothing is stored and the exception reaches the caller.
    const InvitedClient invited = co_await m_operations.inviteClient(address);
    storeInvitedRelation(professionalId, invited.relationId, invited.clientId, invited.clientEmail);
    m_patients.loadPatients(professionalId);
}

// The relation as the server has just written it, over any local row of the same patient (a
// cancelled invitation whose deletion has not been pushed comes back), and the patient's
// profile unless the mirror has one.
void PatientInvitations::storeInvitedRelation(const QString& professionalId, const QString& relationId,
                                              const QString& clientId, const QString& clientEmail)
{
    // The mirror keeps instants in whole seconds.
    const qint64 now = appClock().nowSeconds();
    // A fresh pending relation: not accepted, no shared data, not deleted.
    const QVariantMap relation{{"id", relationId},
                               {"professional_id", professionalId},
                               {"client_id", clientId},
                               {"service_type", NUTRITION},
                               {"status", QStringLiteral("pending")},
                               {"share_cross_data", 0},
                               {"invited_at", now},
                               {"accepted_at", QVariant()},
                               {"deleted_at", QVariant()}};
    LocalWrite write(m_local);
    write.transaction([&](LocalWrite& tx) {
        Database& db = m_local.database();
        // Looked up by professional, patient and service rather than by id, since an earlier local
        // row of the same patient can carry another id.
        const QVariant existing = db.queryValue(
            QStringLiteral("SELECT id FROM professional_clients WHERE professional_id = ? AND client_id = ? AND service_type = ?"),
            {professionalId, clientId, NUTRITION});
        if (existing.isValid())
            tx.replaceWithServerRow(RELATIONS, existing.toString(), relation);
        else
            tx.storeServerRow(RELATIONS, relation);
        // Inserted only when absent, so a profile the mirror already holds keeps its name instead
        // of getting a null full_name.
        if (!db.queryValue(QStringLiteral("SELECT 1 FROM profiles WHERE id = ?"), {clientId}).isValid()) {
            tx.storeServerRow(QStringLiteral("profiles"), {{"id", clientId},
                                                           {"email", clientEmail},
                                                           {"full_name", QVariant()},
                                                           {"role", QStringLiteral("client")},
                                                           {"created_at", now}});
        }
    });
}

void PatientInvitations::cancelInvitation(const QString& relationId)
{
    QString professionalId;
    // The professional comes from the loaded patients; a relation missing from that list is
    // tombstoned without a reload.
    for (const PatientEntry& patient : m_patients.state().patients) {
        if (patient.id == relationId)
            professionalId = patient.professional_id;
    }
    // A relation that is gone already needs nothing more.
    (void)LocalWrite(m_local).tombstone(RELATIONS, relationId);
    if (!professionalId.isEmpty())
        m_patients.loadPatients(professionalId);
}

void PatientInvitations::mirrorResentInvitation(const QString& relationId, const QString& invitedAtIso)
{
    const std::optional<qint64> invitedAtMs = msFromIso(invitedAtIso);
    // Thrown before any write, so an unreadable instant changes nothing.
    if (!invitedAtMs)
        throw AppError(QStringLiteral("unreadable invitation instant"));
    LocalWrite write(m_local);
    write.transaction([&](LocalWrite& tx) {
        // A relation with unsent local work keeps it; the next pull brings the instant.
        const std::optional<Row> row = m_local.database().queryFirst(
            QStringLiteral("SELECT * FROM professional_clients WHERE id = ? AND pending_sync = 0"), {relationId});
        if (!row)
            return;
        QVariantMap values;
        // Every column but the sync bookkeeping is copied, so the row is stored as a server row
        // with only invited_at changed.
        for (const QString& column : row->columns()) {
            if (column != QLatin1String("pending_sync") && column != QLatin1String("synced_at"))
                values.insert(column, row->value(column));
        }
        // Example: 1700000000123 ms is stored as seconds, as invited_at is elsewhere.
        values.insert(QStringLiteral("invited_at"), secondsFromMs(*invitedAtMs));
        tx.storeServerRow(RELATIONS, values);
    });
}

InvitationFailure invitationFailure(const std::exception& error)
{
    const QString message = QString::fromUtf8(error.what());
    // Matched on substrings of the error text; a message naming both codes gives NoAccount, since
    // it is checked first.
    if (message.contains(QLatin1String("CLIENT_NOT_FOUND")))
        return InvitationFailure::NoAccount;
    if (message.contains(QLatin1String("CLIENT_ALREADY_INVITED")))
        return InvitationFailure::AlreadyInvited;
    return InvitationFailure::Other;
}

} // namespace sapor
