#pragma once

#include "domain/anthropometry/WeightTrend.h"
#include "domain/mealplans/MealPlanTree.h"
#include "domain/patients/PatientEntry.h"
#include "domain/training/CrossTraining.h"
#include "ui/patientdetail/PatientDeleteDialog.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace sapor {

class AnthropometryCard;
class AnthropometryStore;
class Badge;
class DerivedMetricsCard;
class EmptyState;
class FoodLogStore;
class FoodLogsCard;
class HtmlPrinter;
class IntakeSummaryCard;
class MealPlanStore;
class MealPlansCard;
class MetricCardsRow;
class PatientStore;
class Router;
class Toasts;
class TrainingCard;
class WaterCard;
class WaterLogStore;
class WeightTrendChart;

struct PatientDetailServices
{
    PatientStore& patients;
    AnthropometryStore& anthropometry;
    FoodLogStore& foodLogs;
    WaterLogStore& water;
    MealPlanStore& mealPlans;
    CrossTrainingSource training;
    Toasts& toasts;
    HtmlPrinter& printer;
    Router& router;
    std::function<QString()> signedInUserId;
    PatientDataExport exportPatientData;
    std::function<QString()> downloadsFolder;
};

// Everything about one patient: identity, the intake of a chosen day against the active plan,
// the meal plans, the trainer's shared routines, food and water logs, body metrics and their
// change since last month, derived indices, the weight trend, the anthropometric settings, the
// measurement history, the printed report and new measurements. Works from the local mirror;
// only a patient missing from it and the training card need the backend.
class PatientDetailScreen final : public QWidget
{
    Q_OBJECT
public:
    PatientDetailScreen(PatientDetailServices services, QString clientId, QWidget* parent = nullptr);

    enum class View { Loading, NotFound, Patient };
    View view() const;

    AnthropometryCard* anthropometryCard() const { return m_anthropometryCard; }
    FoodLogsCard* foodLogsCard() const { return m_foodLogsCard; }
    IntakeSummaryCard* intakeCard() const { return m_intakeCard; }
    MealPlansCard* mealPlansCard() const { return m_mealPlansCard; }
    TrainingCard* trainingCard() const { return m_trainingCard; }
    WaterCard* waterCard() const { return m_waterCard; }
    MetricCardsRow* metricCards() const { return m_metricCards; }
    DerivedMetricsCard* derivedCard() const { return m_derivedCard; }
    WeightTrendChart* weightChart() const { return m_weightChart; }
    QComboBox* periodBox() const { return m_period; }
    QLabel* nameLabel() const { return m_name; }
    QPushButton* deletePatientButton() const { return m_deletePatient; }

    // Prints the report of the newest measurement against the one before it.
    QCoro::Task<void> printReport();
    // Opens the measurement dialog for this patient.
    void openMeasurementDialog();
    // Opens the dialog that deletes the patient, with the offer to export the data first.
    PatientDeleteDialog* openDeleteDialog();

private:
    QWidget* buildPatientView();
    QFrame* buildHeader(QWidget* parent);
    QFrame* buildWeightTrendCard(QWidget* parent);
    void retranslate();
    void resolvePatient();
    QCoro::Task<void> lookUpPatient();
    void showPatient();
    void showAnthropometry();
    void showWeightTrend();
    void loadDay();
    void loadPatientData();
    void showDay();
    void showPlans();
    void showWater();
    std::optional<MealPlanSummary> activePlan() const;
    void assignTemplate(const QString& templateId);
    void togglePlan(const QString& planId, bool isActive);
    void exportFoodLogs();
    void confirmDeleteMeasurement(const QString& measurementId);
    void setFormula(const QString& formula);
    void setGoal(const std::optional<QString>& goal);
    void setDemographics(const std::optional<QString>& sex, const std::optional<QString>& birthDate);
    QString patientName() const;

    PatientDetailServices m_services;
    QString m_clientId;
    std::optional<PatientEntry> m_patient;
    bool m_lookupDone = false;
    std::optional<QString> m_togglingPlan;

    QStackedWidget* m_views;
    QWidget* m_skeleton;
    EmptyState* m_notFound;
    QWidget* m_patientView;
    QPushButton* m_breadcrumbPatients;
    QLabel* m_breadcrumbName;
    QLabel* m_avatar;
    QLabel* m_name;
    QLabel* m_email;
    Badge* m_status;
    QPushButton* m_deletePatient;
    MetricCardsRow* m_metricCards;
    DerivedMetricsCard* m_derivedCard;
    QFrame* m_weightCard;
    QLabel* m_weightTitle;
    QComboBox* m_period;
    QLabel* m_noWeights;
    WeightTrendChart* m_weightChart;
    AnthropometryCard* m_anthropometryCard;
    FoodLogsCard* m_foodLogsCard;
    IntakeSummaryCard* m_intakeCard;
    MealPlansCard* m_mealPlansCard;
    TrainingCard* m_trainingCard;
    WaterCard* m_waterCard;
};

} // namespace sapor
