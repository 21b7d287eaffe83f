#pragma once

#include "export/ExportFile.h"
#include "ui/widgets/ModalDialog.h"

#include <functional>
#include <optional>

class QLabel;

namespace sapor {

class PatientStore;

// Writes a patient's data export to the downloads folder; nothing when the patient is not the
// nutritionist's. Throws when it cannot.
using PatientDataExport = std::function<std::optional<SavedExportFile>(const QString& clientId)>;

// Asks before a patient is deleted, says what goes and what stays, and offers to export the
// patient's data first. Exporting is not required.
class PatientDeleteDialog final : public ModalDialog
{
    Q_OBJECT
public:
    PatientDeleteDialog(QString clientId, const QString& displayName, PatientStore& patients,
                        PatientDataExport exportData, QWidget* parent);

    QPushButton* exportButton() const { return m_export; }
    QPushButton* confirmButton() const { return m_confirm; }
    QLabel* exportNote() const { return m_exportNote; }
    QLabel* errorLabel() const { return m_error; }

    void exportFirst();
    void deletePatient();

Q_SIGNALS:
    void patientDeleted();

private:
    QString m_clientId;
    PatientStore& m_patients;
    PatientDataExport m_exportData;
    QPushButton* m_export;
    QLabel* m_exportNote;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_confirm;
};

} // namespace sapor
