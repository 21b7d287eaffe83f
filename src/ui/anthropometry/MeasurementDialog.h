#pragma once

#include "domain/anthropometry/MeasurementForm.h"
#include "ui/anthropometry/MeasurementFields.h"
#include "ui/widgets/ModalDialog.h"

#include <QHash>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace sapor {

class AnthropometryStore;
class MeasurementPreview;
class TextField;
class Toasts;

// Records a new ISAK measurement of one patient: the formula, the metadata, the basics,
// breadths, girths and skinfolds the formula needs, a live preview of the analysis, and saving
// through the anthropometry store. Every stop of saving keeps the dialog open with a toast.
class MeasurementDialog final : public ModalDialog
{
    Q_OBJECT
public:
    MeasurementDialog(MeasurementPatient patient, QString measuredBy, AnthropometryStore& store, Toasts& toasts,
                      QWidget* parent);

    // What is typed, as the form rules read it.
    MeasurementForm form() const;

    TextField* numberField(const QString& name) const { return m_numbers.value(name); }
    QComboBox* formulaBox() const { return m_formula; }
    QComboBox* sexBox() const { return m_sex; }
    QDateEdit* dateEdit() const { return m_date; }
    QCheckBox* showAllBox() const { return m_showAll; }
    QTabWidget* tabs() const { return m_tabs; }
    QLabel* requiredSitesLabel() const { return m_requiredSites; }
    QLabel* derivationWarning() const { return m_derivation; }
    MeasurementPreview* preview() const { return m_preview; }
    QPushButton* saveButton() const { return m_save; }
    // The index in tabs() of a tab.
    int tabIndex(MeasurementTab tab) const { return int(tab); }

    // Saves what is typed; false, with the reason toasted, when it cannot be saved.
    bool save();

Q_SIGNALS:
    void saved(const QString& measurementId);

private:
    QWidget* buildMetadataTab();
    QWidget* buildNumbersTab(MeasurementTab tab);
    TextField* addTextField(QWidget* parent, const QString& labelKey, const QString& placeholderKey = {});
    void retranslate();
    void refresh();
    void updateVisibility(const MeasurementForm& form);
    void updateFormulaNotes(const MeasurementForm& form);
    void updateAgePlaceholder(const MeasurementForm& form);
    void showFieldErrors(const QStringList& invalid);
    QString stopMessage(const MeasurementProblem& problem) const;
    Formula currentFormula() const;
    std::optional<Sex> currentSex() const;

    MeasurementPatient m_patient;
    QString m_measuredBy;
    AnthropometryStore& m_store;
    Toasts& m_toasts;

    QComboBox* m_formula;
    QLabel* m_formulaNote;
    QLabel* m_requiredSites;
    QLabel* m_derivation;
    QCheckBox* m_showAll;
    QTabWidget* m_tabs;
    QDateEdit* m_date = nullptr;
    QComboBox* m_sex = nullptr;
    QHash<QString, TextField*> m_numbers;
    QHash<MeasurementTab, QGridLayout*> m_grids;
    TextField* m_protocol = nullptr;
    TextField* m_caliper = nullptr;
    TextField* m_tape = nullptr;
    TextField* m_scale = nullptr;
    TextField* m_anthropometrist = nullptr;
    QPlainTextEdit* m_notes;
    MeasurementPreview* m_preview;
    QLabel* m_notesLabel;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

} // namespace sapor
