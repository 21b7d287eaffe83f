#pragma once

#include <QCoroTask>
#include <QString>

namespace sapor {

class LocalDatabase;
class PatientStore;
class ServerOperations;

// Invitations of registered patients: pending relations in the mirror. Inviting is server work
// that must not be replayed late, so it is called directly (and fails offline); cancelling is a
// tombstone the next push turns into the server's delete, so it works offline. Each reloads the
// patient list afterwards.
class PatientInvitations
{
public:
    PatientInvitations(ServerOperations& operations, LocalDatabase& local, PatientStore& patients)
        : m_operations(operations), m_local(local), m_patients(patients) {}

    // Throws the server's failure unchanged: its message names CLIENT_NOT_FOUND (no account has
    // this address) or CLIENT_ALREADY_INVITED (already invited or active); see invitationFailure.
    QCoro::Task<void> invitePatient(QString professionalId, QString email);
    // Throws when the mirror cannot be written.
    void cancelInvitation(const QString& relationId);
    // After a reminder: the server's new invitation instant onto the relation. Throws on failure.
    void mirrorResentInvitation(const QString& relationId, const QString& invitedAtIso);

private:
    void storeInvitedRelation(const QString& professionalId, const QString& relationId, const QString& clientId,
                              const QString& clientEmail);

    ServerOperations& m_operations;
    LocalDatabase& m_local;
    PatientStore& m_patients;
};

// How the invite dialog tells a failed invitation apart.
enum class InvitationFailure { NoAccount, AlreadyInvited, Other };
InvitationFailure invitationFailure(const std::exception& error);

} // namespace sapor
