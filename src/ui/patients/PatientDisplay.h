#pragma once

#include "domain/patients/Attention.h"
#include "domain/patients/PatientEntry.h"

#include <QLabel>
#include <QString>
#include <optional>

namespace sapor {

// The patient's full name, else the e-mail, as one trimmed line without control characters;
// nothing without either.
std::optional<QString> patientName(const PatientEntry& patient);
// The e-mail of the patient's profile, cleaned likewise; empty without a profile.
QString patientEmail(const PatientEntry& patient);

// The status badge's catalogue key and tone: "status.active", "status.pending" or
// "status.inactive".
QString statusKey(const QString& status);

// The text of one reason a patient needs attention, in the interface language.
QString attentionReasonText(const AttentionReason& reason);
// The reasons joined by " · ".
QString attentionReasonsText(const QList<AttentionReason>& reasons);

// A round initial: the first letter of the text, upper-cased, "?" when empty.
class Avatar final : public QLabel
{
    Q_OBJECT
public:
    explicit Avatar(const QString& text, int diameter = 32, QWidget* parent = nullptr);
};

// A label for text a user or patient typed: never read as markup.
QLabel* plainLabel(const QString& text, const char* role, QWidget* parent);

} // namespace sapor
