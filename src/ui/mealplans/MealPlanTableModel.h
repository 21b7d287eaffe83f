#pragma once

#include "core/SortCompare.h"
#include "domain/mealplans/MealPlanTree.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSortFilterProxyModel>

namespace sapor {

// Which plans the list shows.
enum class PlanFilter { All, Active, Templates, Inactive };

// Active plans (templates included); templates (no patient); plans of a patient not active.
bool planMatchesFilter(const MealPlanSummary& plan, PlanFilter filter);

// The plan list as table rows: name, calorie target, patient, active state and an actions
// column whose cell the screen fills with a button. SORT_ROLE holds each cell's sort value.
class MealPlanTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Name, Calories, Patient, Active, Actions, ColumnCount };
    static constexpr int SORT_ROLE = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setPlans(const QList<MealPlanSummary>& plans, const QHash<QString, QString>& patientNames);
    const MealPlanSummary& plan(int row) const { return m_plans.at(row); }

    // The patient cell: the display name; the start of the id when the patient is not listed;
    // the template label without a patient.
    QString patientText(const MealPlanSummary& plan) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<MealPlanSummary> m_plans;
    QHash<QString, QString> m_patientNames;
};

// Filters the rows and sorts them on the sort values; missing values last in both directions.
class MealPlanTableProxy final : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setFilter(PlanFilter filter);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    PlanFilter m_filter = PlanFilter::All;
    SortComparator m_compare;
};

} // namespace sapor
