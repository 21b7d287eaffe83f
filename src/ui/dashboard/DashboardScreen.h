#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace sapor {

class AttentionCard;
class FigureCard;
class FoodLogStore;
class OnlineStatus;
class PatientActivityStore;
class PatientReminderStore;
class PatientStore;
class PlanOverview;
class Toasts;

struct DashboardServices
{
    PatientStore& patients;
    PatientActivityStore& activity;
    FoodLogStore& foodLogs;
    PlanOverview& plans;
    PatientReminderStore& reminders;
    OnlineStatus& online;
    Toasts& toasts;
    // Guarded navigation to an in-application path.
    std::function<void(const QString&)> navigate;
};

// The signed-in nutritionist's identity as the heading greets it.
struct DashboardUser
{
    QString id;
    QString fullName;  // empty when the profile has none
};

// The start screen: the practice in four figures, the patients who need attention first (with
// reminders and plan creation), and the first patients and plans.
class DashboardScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LISTED = 5;

    DashboardScreen(DashboardServices services, DashboardUser user, QWidget* parent = nullptr);

    AttentionCard* attentionCard() const { return m_attention; }
    FigureCard* figure(int index) const;
    QWidget* patientsList() const { return m_patientsList; }
    QWidget* plansList() const { return m_plansList; }

private:
    void load();
    void onPatientsChanged();
    void refresh();
    void refreshFigures();
    void refreshAttention();
    void refreshLists();

    DashboardServices m_services;
    DashboardUser m_user;
    QStringList m_activeIds;
    bool m_activityRequested = false;
    QLabel* m_heading;
    QLabel* m_subheading;
    QList<FigureCard*> m_figures;
    AttentionCard* m_attention;
    QWidget* m_patientsList;
    QWidget* m_plansList;
};

} // namespace sapor
