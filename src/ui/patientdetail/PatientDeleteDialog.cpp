/*
 * Builds a confirmation dialog that lists, as translated bullets, what deleting a patient removes
 * and what it keeps, offers to export the patient's data first, and deletes through PatientStore.
 * exportFirst calls the injected export function and puts the saved file name in the note.
 * deletePatient calls the store, then emits patientDeleted and accepts. Both handlers hide the
 * error label first and, if their step throws, log the detail and show a translated message with
 * the dialog still open.
 */
#include "ui/patientdetail/PatientDeleteDialog.h"

#include "core/AppError.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// A plain-text, word-wrapped label; the style role is set only when one is given.
QLabel* plain(QWidget* parent, const QString& text, const char* role = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role)
        label->setProperty("role", role);
    return label;
}

// A field-label title followed by one bullet line per key, in the given order.
void addList(QVBoxLayout* layout, QWidget* parent, const char* titleKey, std::initializer_list<const char*> itemKeys)
{
    layout->addWidget(plain(parent, translate(QLatin1String(titleKey)), "fieldLabel"));
    for (const char* key : itemKeys)
        layout->addWidget(plain(parent, QStringLiteral("• ") + translate(QLatin1String(key))));
}

} // namespace

PatientDeleteDialog::PatientDeleteDialog(QString clientId, const QString& displayName, PatientStore& patients,
                                         PatientDataExport exportData, QWidget* parent)
    : ModalDialog(ModalSize::Medium, parent)
    , m_clientId(std::move(clientId))
    , m_patients(patients)
    , m_exportData(std::move(exportData))
{
    setObjectName(QStringLiteral("patientDeleteDialog"));
    // The display name fills the {name} placeholder of the title.
    setTitle(translate(QStringLiteral("patientDelete.title"), {.values = {{QStringLiteral("name"), displayName}}}));
    addList(body(), this, "patientDelete.removesTitle", {"patientDelete.removesPlans", "patientDelete.removesRelationship"});
    addList(body(), this, "patientDelete.keepsTitle",
            {"patientDelete.keepsAccount", "patientDelete.keepsMeasurements", "patientDelete.keepsOthers",
             "patientDelete.keepsTemplates"});
    auto* box = new QFrame(this);
    box->setProperty("role", "card");
    auto* boxLayout = new QVBoxLayout(box);
    m_export = new QPushButton(translate(QStringLiteral("patientDelete.exportFirst")), box);
    m_export->setObjectName(QStringLiteral("exportFirst"));
    m_exportNote = plain(box, translate(QStringLiteral("patientDelete.notExportedWarning")), "warningText");
    boxLayout->addWidget(m_export, 0, Qt::AlignLeft);
    boxLayout->addWidget(m_exportNote);
    body()->addWidget(box);
    m_error = plain(this, QString(), "error");
    m_error->hide();
    body()->addWidget(m_error);
    m_cancel = addButton(translate(QStringLiteral("common.cancel")));
    // The confirm button carries the danger style.
    m_confirm = addButton(translate(QStringLiteral("patientDelete.confirm")), "danger");
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, this, &PatientDeleteDialog::exportFirst);
    // Deleting does not depend on an export having run first.
    connect(m_confirm, &QPushButton::clicked, this, &PatientDeleteDialog::deletePatient);
}

void PatientDeleteDialog::exportFirst()
{
    m_error->hide();
    try {
        // An empty result means there is nothing to export; it is thrown so it shares the failure
        // path of a failed write.
        const std::optional<SavedExportFile> saved = m_exportData(m_clientId);
        if (!saved)
            throw AppError(QStringLiteral("no data to export for this patient"));
        // On success the warning is restyled as muted and replaced by the saved file's name.
        setStyleProperty(m_exportNote, "role", QStringLiteral("muted"));
        m_exportNote->setText(translate(QStringLiteral("patientDelete.exportedAs"),
                                        {.values = {{QStringLiteral("file"), saved->fileName}}}));
    } catch (const std::exception& error) {
        // The exception text goes only to the log; the user sees a generic translated message.
        qWarning().noquote() << "Failed to export patient data:" << error.what();
        m_error->setText(translate(QStringLiteral("patientDelete.exportFailed")));
        m_error->show();
    }
}

void PatientDeleteDialog::deletePatient()
{
    m_error->hide();
    try {
        m_patients.deletePatient(m_clientId);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to delete patient:" << error.what();
        m_error->setText(translate(QStringLiteral("patientDelete.deleteFailed")));
        m_error->show();
        // Returning here keeps the dialog open and skips the signal, so patientDeleted is emitted
        // only after the store call returns without throwing.
        return;
    }
    // Emitted before accept, so listeners run while the dialog is still open.
    Q_EMIT patientDeleted();
    accept();
}

} // namespace sapor
