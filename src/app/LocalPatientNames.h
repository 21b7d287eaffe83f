#pragma once

#include "sync/SyncStatus.h"

namespace sapor {

class LocalDatabase;

// Patients' display names for the sync review, from the profiles the local mirror holds: the
// trimmed full name, else the e-mail; nothing when the mirror has no such profile.
class LocalPatientNames
{
public:
    explicit LocalPatientNames(LocalDatabase& local) : m_local(local) {}

    std::optional<QString> nameOf(const QString& patientId) const;
    PatientNameLookup lookup() const
    {
        return [this](const QString& id) { return nameOf(id); };
    }

private:
    LocalDatabase& m_local;
};

} // namespace sapor
