/*
 * Lets the professional pick active patients from a checkbox list and assigns a meal plan to all
 * of them in one MealPlanStore call. Checkbox toggles update the selected-count text and the
 * assign button's label and enablement; while the call runs, setRunning disables the list and
 * spins the button. The per-patient results decide the toast: all assigned, none assigned with the
 * dialog left open, or partial with the failed names. After any success the selection is cleared,
 * assigned() is emitted and the dialog accepts; it deletes itself when closed.
 */
#include "ui/mealplans/AssignPlanDialog.h"

#include "domain/mealplans/MealPlanStore.h"
#include "i18n/Translator.h"
#include "ui/mealplans/PlanLabels.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/Theme.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sapor {
namespace {

// The role property selects the themed style; the text is plain and wraps.
QLabel* plainLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("role", role);
    return label;
}

} // namespace

AssignPlanDialog::AssignPlanDialog(MealPlanStore& plans, Toasts& toasts, MealPlanSummary plan, QString professionalId,
                                   const QList<PatientEntry>& patients, QWidget* parent)
    : ModalDialog(ModalSize::Medium, parent)
    , m_plans(plans)
    , m_toasts(toasts)
    , m_plan(std::move(plan))
    , m_professionalId(std::move(professionalId))
    , m_patients(activePatients(patients))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setTitle(translate(QStringLiteral("planActions.assignTitle")));
    body()->addWidget(plainLabel(translate(QStringLiteral("planActions.assignDescription")), "muted", this));
    body()->addWidget(plainLabel(translate(QStringLiteral("bulkAssign.everyoneGetsCopy")), "muted", this));

    // With no eligible patients, no tools or checkboxes are made, so m_count, m_selectAll and
    // m_clear stay null and the later code checks them.
    if (m_patients.isEmpty()) {
        body()->addWidget(plainLabel(translate(QStringLiteral("bulkAssign.noTargets")), "caption", this));
    } else {
        auto* tools = new QHBoxLayout;
        m_count = plainLabel(QString(), "caption", this);
        m_selectAll = new QPushButton(translate(QStringLiteral("bulkAssign.selectAll")), this);
        m_clear = new QPushButton(translate(QStringLiteral("bulkAssign.clearSelection")), this);
        for (QPushButton* link : {m_selectAll, m_clear})
            link->setProperty("variant", "link");
        tools->addWidget(m_count, 1);
        tools->addWidget(m_selectAll);
        tools->addWidget(m_clear);
        body()->addLayout(tools);

        // Created without a parent; setWidget on the scroll area reparents it.
        auto* list = new QWidget;
        auto* listLayout = new QVBoxLayout(list);
        listLayout->setSpacing(Space::sm);
        for (const PatientEntry& patient : m_patients) {
            auto* box = new QCheckBox(patientDisplayName(patient), list);
            connect(box, &QCheckBox::toggled, this, &AssignPlanDialog::updateSelection);
            listLayout->addWidget(box);
            // m_boxes stays index-aligned with m_patients, which selection() relies on to map a
            // checked box to its patient.
            m_boxes.append(box);
        }
        listLayout->addStretch();
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(list);
        scroll->setAccessibleName(translate(QStringLiteral("mealPlan.selectPatient")));
        scroll->setMaximumHeight(280);
        body()->addWidget(scroll);
        connect(m_selectAll, &QPushButton::clicked, this, [this] { selectAll(true); });
        connect(m_clear, &QPushButton::clicked, this, [this] { selectAll(false); });
    }

    QPushButton* cancel = addButton(translate(QStringLiteral("common.cancel")));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The label is filled in by updateSelection.
    m_assign = addButton(QString(), "primary");
    m_spinner = new ButtonSpinner(m_assign);
    connect(m_assign, &QPushButton::clicked, this, &AssignPlanDialog::assign);
    // Sets the initial count text and leaves assign disabled until something is checked.
    updateSelection();
}

QStringList AssignPlanDialog::selection() const
{
    QStringList ids;
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes.at(i)->isChecked())
            ids.append(m_patients.at(i).client_id);
    }
    return ids;
}

void AssignPlanDialog::selectAll(bool selected)
{
    // Each setChecked that changes a box fires toggled, so updateSelection runs once per changed
    // box.
    for (QCheckBox* box : m_boxes)
        box->setChecked(selected);
}

void AssignPlanDialog::updateSelection()
{
    const qsizetype count = selection().size();
    if (m_count)
        m_count->setText(translate(QStringLiteral("bulkAssign.selectedCount"), {.count = count}));
    m_assign->setText(translate(QStringLiteral("bulkAssign.assignTo"), {.count = count}));
    // Disabled while spinning, so a second click cannot start another assignment.
    m_assign->setEnabled(count > 0 && !m_spinner->isSpinning());
}

void AssignPlanDialog::setRunning(bool running)
{
    for (QCheckBox* box : m_boxes)
        box->setEnabled(!running);
    for (QPushButton* link : {m_selectAll, m_clear}) {
        if (link)
            link->setEnabled(!running);
    }
    running ? m_spinner->start() : m_spinner->stop();
    updateSelection();
}

void AssignPlanDialog::assign()
{
    const QStringList ids = selection();
    // Repeats the button's enable rule, in case assign is reached while nothing is selected or a
    // run is ongoing.
    if (ids.isEmpty() || m_spinner->isSpinning())
        return;
    setRunning(true);
    QList<AssignResult> results;
    try {
        results = m_plans.assignMealPlanToClients(m_plan.id, ids, m_professionalId, m_plan.name);
    } catch (const std::exception& failure) {
        qWarning().noquote() << "Failed to assign meal plan:" << failure.what();
        // A thrown failure is toasted with the store's error text when it has one, else with the
        // generic message, and the dialog stays open.
        m_toasts.error(m_plans.state().error.value_or(translate(QStringLiteral("errors.generic"))));
        setRunning(false);
        return;
    }
    // The controls are usable again before the results are read, since the dialog may stay open
    // after a total failure.
    setRunning(false);

    QStringList failedNames;
    qsizetype done = 0;
    for (const AssignResult& result : results) {
        if (result.success) {
            ++done;
            continue;
        }
        // Each failed id is mapped back to a display name; an id not among the active patients is
        // shown as the id itself.
        const auto patient = std::find_if(m_patients.cbegin(), m_patients.cend(),
                                           [&](const PatientEntry& p) { return p.client_id == result.client_id; });
        failedNames.append(patient != m_patients.cend() ? patientDisplayName(*patient) : result.client_id);
    }
    if (failedNames.isEmpty()) {
        // Example: 3 selected, 2 succeed and Bo fails, giving the partial toast with done 2, total
        // 3, names "Bo", and the dialog still closes.
        m_toasts.success(translate(QStringLiteral("bulkAssign.allAssigned"), {.count = done}));
    } else if (done == 0) {
        m_toasts.error(translate(QStringLiteral("bulkAssign.noneAssigned")));
        // Returns without accepting, so the selection is kept for another try.
        return;
    } else {
        m_toasts.error(translate(QStringLiteral("bulkAssign.partial"),
                                 {.values = {{QStringLiteral("done"), QString::number(done)},
                                             {QStringLiteral("total"), QString::number(results.size())},
                                             {QStringLiteral("names"), failedNames.join(QStringLiteral(", "))}}}));
    }
    selectAll(false);
    Q_EMIT assigned();
    accept();
}

} // namespace sapor
