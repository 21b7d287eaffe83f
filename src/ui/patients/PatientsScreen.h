#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace sapor {

class EmptyState;
class PatientActivityStore;
class PatientStore;
class PatientTableModel;
class SegmentedControl;
class TextField;

struct PatientsScreenServices
{
    PatientStore& patients;
    PatientActivityStore& activity;
    // Guarded navigation to an in-application path.
    std::function<void(const QString&)> navigate;
    // Opens the invite dialog over the screen.
    std::function<void(QWidget* parent)> openInviteDialog;
    // The pending invitations (relations and link invites), placed below the title; none
    // leaves the space empty.
    std::function<QWidget*(QWidget* parent)> makeInvitations;
};

// The patients screen at /patients: the listed patients (active and inactive) with what needs
// attention, goal, logging and body trends, filtered by status and a search text, sortable by
// any column; invitations are made and managed here.
class PatientsScreen final : public QWidget
{
    Q_OBJECT
public:
    PatientsScreen(PatientsScreenServices services, QString userId, QWidget* parent = nullptr);

    enum class Body { Loading, Empty, NoResults, Table };
    Body body() const;

    QLabel* countLabel() const { return m_count; }
    QPushButton* addPatientButton() const { return m_addPatient; }
    TextField* searchField() const { return m_search; }
    SegmentedControl* statusFilter() const { return m_filter; }
    QTableView* table() const { return m_table; }
    PatientTableModel* model() const { return m_model; }
    EmptyState* emptyState() const { return m_empty; }

private:
    void load();
    void onPatientsChanged();
    void refreshRows();
    void openRow(int row);

    PatientsScreenServices m_services;
    QString m_userId;
    QStringList m_listedIds;
    bool m_activityRequested = false;
    QLabel* m_title;
    QLabel* m_count;
    QPushButton* m_addPatient;
    TextField* m_search;
    SegmentedControl* m_filter;
    QStackedWidget* m_body;
    QWidget* m_skeleton;
    EmptyState* m_empty;
    EmptyState* m_noResults;
    QTableView* m_table;
    PatientTableModel* m_model;
};

} // namespace sapor
