#pragma once

#include "ui/mealplans/MealPlanScreenServices.h"

#include <QWidget>

class QLabel;
class QMenu;
class QStackedWidget;
class QTableView;

namespace sapor {

class EmptyState;
class MealPlanTableModel;
class MealPlanTableProxy;
class SegmentedControl;
struct MealPlanSummary;

// The nutritionist's plans: filter, sort, open one in the builder, and the actions that need no
// builder (duplicate, save as template, assign a template, delete).
class MealPlanListScreen final : public QWidget
{
    Q_OBJECT
public:
    MealPlanListScreen(MealPlanScreenServices services, QWidget* parent = nullptr);

    QTableView* table() const { return m_table; }
    SegmentedControl* filter() const { return m_filter; }
    EmptyState* emptyState() const { return m_empty; }
    QLabel* countLabel() const { return m_count; }
    // The actions menu of the plan, built as its button opens it.
    QMenu* actionsMenu(const QString& planId);

private:
    void loadOnceSignedIn();
    void refresh();
    // The active badge and the actions button of every shown row that has none yet.
    void installCellWidgets();
    void openRow(const QModelIndex& index);
    void copyPlan(const MealPlanSummary& plan, const char* nameKey, bool keepPatient, const char* doneKey);
    void confirmDelete(const MealPlanSummary& plan);
    void openAssign(const MealPlanSummary& plan);
    void retranslate();
    bool eventFilter(QObject* watched, QEvent* event) override;

    MealPlanScreenServices m_services;
    QString m_professionalId;
    QLabel* m_title;
    QLabel* m_count;
    SegmentedControl* m_filter;
    QStackedWidget* m_pages;
    QTableView* m_table;
    EmptyState* m_empty;
    MealPlanTableModel* m_model;
    MealPlanTableProxy* m_proxy;
};

} // namespace sapor
