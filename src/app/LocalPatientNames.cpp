/*
 * Looks up one profile row in the local mirror and turns it into a display name. Any read failure
 * is logged and answered as no name, so the sync review never sees an exception.
 */
#include "app/LocalPatientNames.h"

#include "store/LocalDatabase.h"

#include <QDebug>

namespace sapor {

std::optional<QString> LocalPatientNames::nameOf(const QString& patientId) const
{
    try {
        const std::optional<Row> row = m_local.database().queryFirst(
            QStringLiteral("SELECT full_name, email FROM profiles WHERE id = ?"), {patientId});
        if (!row)
            return std::nullopt;
        const QString fullName = row->value(QStringLiteral("full_name")).toString().trimmed();
        const QString email = row->value(QStringLiteral("email")).toString();
        if (!fullName.isEmpty())
            return fullName;
        // A blank or whitespace-only full name falls through to the e-mail. When both are empty
        // the result is no name.
        return email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[sync] reading a patient's name for the review failed:" << error.what();
        return std::nullopt;
    }
}

} // namespace sapor
