/*
 * Filter predicate, table model and sort/filter proxy for the plan list. The screen gives setPlans
 * the summaries and a patient-name map. data() serves display, accessible and sort values per
 * column. The proxy hides rows through planMatchesFilter and orders them by SORT_ROLE. Changing
 * the filter only re-runs the proxy, while new plans need another setPlans.
 */
#include "ui/mealplans/MealPlanTableModel.h"

#include "export/PlainDecimal.h"
#include "i18n/Translator.h"

namespace sapor {

// The filters overlap rather than split the list: an active template passes All, Active and
// Templates alike.
bool planMatchesFilter(const MealPlanSummary& plan, PlanFilter filter)
{
    switch (filter) {
    case PlanFilter::Active:
        return plan.is_active;
    case PlanFilter::Templates:
        return !plan.client_id;
    case PlanFilter::Inactive:
        return plan.client_id && !plan.is_active;
    case PlanFilter::All:
        break;
    }
    return true;
}

void MealPlanTableModel::setPlans(const QList<MealPlanSummary>& plans, const QHash<QString, QString>& patientNames)
{
    // A full reset, since the list is replaced wholesale; views and the proxy read every row and
    // column again.
    beginResetModel();
    m_plans = plans;
    m_patientNames = patientNames;
    endResetModel();
}

QString MealPlanTableModel::patientText(const MealPlanSummary& plan) const
{
    if (!plan.client_id)
        return translate(QStringLiteral("mealPlan.backlog"));
    const auto name = m_patientNames.constFind(*plan.client_id);
    // An id missing from the map shows as its first 8 characters and "...", so an id starting
    // "a1b2c3d4" shows as "a1b2c3d4...".
    return name != m_patientNames.constEnd() ? *name : plan.client_id->left(8) + QStringLiteral("...");
}

int MealPlanTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_plans.size());
}

int MealPlanTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MealPlanTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const MealPlanSummary& plan = m_plans.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Name:
            return plan.name;
        case Calories:
            return plan.target_calories ? plainDecimal(*plan.target_calories) + QLatin1Char(' ')
                    + translate(QStringLiteral("macros.kcal"))
                                        : QStringLiteral("-");
        case Patient:
            return patientText(plan);
        case Active: // drawn as a badge; read out as text
            return role == Qt::AccessibleTextRole ? translate(plan.is_active ? QStringLiteral("status.active")
                                                                             : QStringLiteral("status.inactive"))
                                                  : QVariant();
        default:
            return {};
        }
    }
    if (role == SORT_ROLE) {
        switch (index.column()) {
        case Name:
            return plan.name;
        case Calories:
            // A missing target gives an invalid QVariant rather than 0, so the proxy can tell it
            // apart from a real zero and keep it last.
            return plan.target_calories ? QVariant(*plan.target_calories) : QVariant();
        case Patient:
            return patientText(plan);
        case Active:
            // Active sorts as 0 and inactive as 1, so ascending order lists active plans first.
            return plan.is_active ? 0 : 1;
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == Name)
        return plan.name;
    return {};
}

QVariant MealPlanTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // One translation key per Column value, in enum order, so the array index is the section
    // number; the Actions column gets a header text too.
    static const char* const keys[ColumnCount] = {"mealPlan.name", "macros.calories", "mealPlan.selectPatient",
                                                  "status.active", "planActions.column"};
    // Sections outside 0 to ColumnCount-1 give an empty QVariant instead of reading past the
    // array.
    return section >= 0 && section < ColumnCount ? translate(QLatin1String(keys[section])) : QVariant();
}

void MealPlanTableProxy::setFilter(PlanFilter filter)
{
    m_filter = filter;
    // Makes the proxy call filterAcceptsRow again for every source row, so the new filter takes
    // effect without a model reset.
    invalidateFilter();
}

bool MealPlanTableProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // Assumes the source model is a MealPlanTableModel; sourceRow indexes its plan list directly.
    const auto* model = static_cast<const MealPlanTableModel*>(sourceModel());
    return planMatchesFilter(model->plan(sourceRow), m_filter);
}

bool MealPlanTableProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(MealPlanTableModel::SORT_ROLE);
    const QVariant b = right.data(MealPlanTableModel::SORT_ROLE);
    // The proxy asks lessThan(right, left) when descending; missing values stay last either way.
    return sortOrder() == Qt::AscendingOrder ? m_compare.lessThan(a, b, Qt::AscendingOrder)
                                             : m_compare.lessThan(b, a, Qt::DescendingOrder);
}

} // namespace sapor
