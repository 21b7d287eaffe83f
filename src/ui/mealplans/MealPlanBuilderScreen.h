#pragma once

#include "domain/mealplans/MealPlanTree.h"
#include "domain/patients/PatientEntry.h"
#include "ui/mealplans/MealPlanScreenServices.h"
#include "ui/mealplans/PlanForm.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace sapor {

class EmptyState;
class FoodStore;
class KeyValueStore;
class TextField;
class UnsavedChangesGuard;

// What the builder needs beyond the other plan screens.
struct BuilderServices
{
    MealPlanScreenServices screens;
    FoodStore& foods;
    KeyValueStore& drafts;
    UnsavedChangesGuard& guard;
    std::function<QString()> downloadsFolder;
};

// Creates or edits a meal plan as a whole: the plan's fields, its days, meals and foods with
// the selected day's totals against the targets, a draft kept on the device while unsaved, the
// unsaved-changes guard, and the PDF export. Writes to the store only when saved.
class MealPlanBuilderScreen final : public QWidget
{
    Q_OBJECT
public:
    // No plan id: a new plan, for `preselectedPatient` when that is one of the active patients.
    MealPlanBuilderScreen(BuilderServices services, std::optional<QString> planId,
                          std::optional<QString> preselectedPatient = std::nullopt, QWidget* parent = nullptr);
    ~MealPlanBuilderScreen() override;

    const PlanForm& form() const { return m_form; }
    bool isUnsaved() const { return m_unsaved; }
    int selectedDay() const { return m_selectedDay; }
    // Saved or not; shows its own toasts.
    bool save();
    void exportPdf();
    void restoreDraft();
    void discardDraft();
    // Adds the food to the meal of the selected day, as the picker does.
    void addFoodToMeal(int meal, const FoodSummary& food);

private:
    void buildLayout();
    QWidget* buildPlanCard();
    QWidget* buildMacroBars();
    void openEndDatePicker();
    // The edited plan's patient when the patient list has it.
    std::optional<PatientEntry> listedPlanPatient() const;
    void buildBreadcrumb();
    void load();
    // Form to fields, all of them.
    void fillFields();
    // One field's text into the form.
    void fieldEdited(TextField* field);
    void showFieldErrors();
    QList<std::pair<TextField*, QString*>> textFields();
    void offerDraft();
    void markUnsaved(bool scheduleDraft = true);
    void setUnsaved(bool unsaved);
    void writeDraft();
    void publishToGuard();
    void rebuildDays();
    // Moves a day (by drag and drop or the up/down buttons) and announces where it went.
    void moveDayTo(int from, int to);
    void refocusDayButton(int position, const char* buttonKey);
    void rebuildMeals();
    QWidget* mealCard(int mealIndex);
    QWidget* itemRow(int mealIndex, int itemIndex);
    void updateTotals();
    void updateHeader();
    void showItemProblem(const ItemProblem& problem);
    bool passesPreSaveCheck();
    void confirmDeletePlan();
    void openPicker(int mealIndex);
    QStringList keysToClear() const;
    QString draftKey() const;

    BuilderServices m_services;
    std::optional<QString> m_planId;
    bool m_openedAsNew;
    PlanForm m_form;
    QHash<QString, QString> m_loadedQuantities;
    std::optional<PlanDraft> m_draftOnOffer;
    std::optional<qint64> m_draftWrittenAt;
    bool m_unsaved = false;
    bool m_saving = false;
    int m_selectedDay = 0;
    QSet<QString> m_expandedMeals;
    QString m_focusItemId;

    QStackedWidget* m_pages = nullptr;
    EmptyState* m_problem = nullptr;
    QWidget* m_editor = nullptr;
    QLabel* m_heading = nullptr;
    QWidget* m_breadcrumb = nullptr;
    QLabel* m_crumbTitle = nullptr;
    QLabel* m_unsavedBadge = nullptr;
    QLabel* m_draftStatus = nullptr;
    QWidget* m_draftBanner = nullptr;
    QLabel* m_draftText = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_save = nullptr;
    TextField* m_name = nullptr;
    QComboBox* m_patient = nullptr;
    QPlainTextEdit* m_description = nullptr;
    TextField* m_calories = nullptr;
    TextField* m_protein = nullptr;
    TextField* m_carbs = nullptr;
    TextField* m_fat = nullptr;
    TextField* m_water = nullptr;
    TextField* m_endDate = nullptr;
    QCheckBox* m_active = nullptr;
    QList<QLabel*> m_barLabels;
    QList<QProgressBar*> m_bars;
    QVBoxLayout* m_daysList = nullptr;
    QWidget* m_dayPane = nullptr;
    QVBoxLayout* m_mealsLayout = nullptr;
    QComboBox* m_dayName = nullptr;
    QLabel* m_announcer = nullptr;
    QTimer* m_draftTimer = nullptr;
    QHash<QString, QLabel*> m_itemNutrientLabels;
};

} // namespace sapor
