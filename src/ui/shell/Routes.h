#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace sapor {

enum class Screen { Dashboard, Patients, PatientDetail, MealPlans, MealPlanNew, MealPlanEdit, Foods, Settings, Login, Register };

struct Route
{
    QString path;
    Screen screen = Screen::Login;
    // "patientId" or "planId" for the detail routes; "client" for a new plan opened for a patient.
    QHash<QString, QString> params;
    bool operator==(const Route&) const = default;
};

// The route a path shows in the signed-in or the signed-out set; a path outside the set is
// replaced by "/" or "/login". Only the path chooses the route; the one query value kept is
// `client` of "/meal-plans/new" (the patient a new plan is for), and a fragment is dropped.
Route resolveRoute(const QString& path, bool signedIn);

// True for an address inside the application: it starts with "/" but not with "//".
bool isInAppPath(const QString& address);

// The current route. Navigation replaces it; a change of the session state re-resolves the
// current path in the other route set.
class Router final : public QObject
{
    Q_OBJECT
public:
    explicit Router(QObject* parent = nullptr);

    const Route& current() const { return m_current; }
    bool isSignedIn() const { return m_signedIn; }

    void navigate(const QString& path);
    void setSignedIn(bool signedIn);

Q_SIGNALS:
    void routeChanged(const Route& route);

private:
    void show(const Route& route);

    bool m_signedIn = false;
    Route m_current;
};

} // namespace sapor
