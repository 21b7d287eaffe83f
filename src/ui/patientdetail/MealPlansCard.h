#pragma once

#include "core/SortCompare.h"
#include "domain/mealplans/MealPlanTree.h"

#include <QFrame>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace sapor {

class EmptyState;
class SortableHeader;

// The patient's meal plans (the active one marked, each opened by a click, activated or
// deactivated by its button) and the assignment of a template. It shows; the screen acts on
// its signals.
class MealPlansCard final : public QFrame
{
    Q_OBJECT
public:
    explicit MealPlansCard(QWidget* parent = nullptr);

    // `toggling`: the plan whose activation runs; every toggle waits for it.
    void showPlans(const QList<MealPlanSummary>& patientPlans, const QList<MealPlanSummary>& templates,
                   const std::optional<QString>& toggling);

    QComboBox* templateBox() const { return m_templates; }
    QPushButton* assignButton() const { return m_assign; }
    QPushButton* newPlanButton() const { return m_newPlan; }
    QTableWidget* table() const { return m_table; }
    EmptyState* emptyState() const { return m_empty; }
    SortableHeader* header() const { return m_header; }

Q_SIGNALS:
    void assignRequested(const QString& templateId);
    void newPlanRequested();
    void planOpened(const QString& planId);
    void toggleRequested(const QString& planId, bool isActive);

private:
    void retranslate();
    void showRows();
    QVariant sortValue(int row, int column) const;

    QLabel* m_title;
    QComboBox* m_templates;
    QPushButton* m_assign;
    QPushButton* m_newPlan;
    QStackedWidget* m_body;
    EmptyState* m_empty;
    QTableWidget* m_table;
    SortableHeader* m_header;
    QList<MealPlanSummary> m_plans;
    QList<MealPlanSummary> m_templateList;
    std::optional<QString> m_toggling;
    SortComparator m_comparator;
};

} // namespace sapor
