#pragma once

#include "domain/mealplans/MealPlanTree.h"
#include "domain/patients/PatientEntry.h"
#include "ui/widgets/ModalDialog.h"

#include <QList>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace sapor {

class ButtonSpinner;
class MealPlanStore;
class Toasts;

// Gives a template to one or more active patients: the first selected receives the template
// itself, every other one a copy. Closes when at least one assignment succeeded.
class AssignPlanDialog final : public ModalDialog
{
    Q_OBJECT
public:
    AssignPlanDialog(MealPlanStore& plans, Toasts& toasts, MealPlanSummary plan, QString professionalId,
                     const QList<PatientEntry>& patients, QWidget* parent);

    // The selected patient ids, in list order.
    QStringList selection() const;
    QPushButton* assignButton() const { return m_assign; }
    const QList<QCheckBox*>& checkBoxes() const { return m_boxes; }

Q_SIGNALS:
    // Some patient received the plan; the list should be read again.
    void assigned();

private:
    void selectAll(bool selected);
    void updateSelection();
    void assign();
    void setRunning(bool running);

    MealPlanStore& m_plans;
    Toasts& m_toasts;
    MealPlanSummary m_plan;
    QString m_professionalId;
    QList<PatientEntry> m_patients;
    QList<QCheckBox*> m_boxes;
    QLabel* m_count = nullptr;
    QPushButton* m_selectAll = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_assign = nullptr;
    ButtonSpinner* m_spinner = nullptr;
};

} // namespace sapor
