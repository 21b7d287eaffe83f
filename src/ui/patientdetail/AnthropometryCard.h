#pragma once

#include "domain/anthropometry/MeasurementRecord.h"
#include "domain/patients/PatientEntry.h"
#include "domain/reports/ReportInput.h"
#include "core/SortCompare.h"

#include <QFrame>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace sapor {

class EmptyState;
class SortableHeader;

// The patient's anthropometric settings (default formula, goal, sex, date of birth), the report
// and new-measurement actions, and the measurement history. It shows; the screen acts on its
// signals.
class AnthropometryCard final : public QFrame
{
    Q_OBJECT
public:
    explicit AnthropometryCard(QWidget* parent = nullptr);

    // The settings of the patient; emits nothing.
    void showPatient(const PatientEntry& patient);
    void showHistory(const QList<MeasurementRecord>& newestFirst, bool isLoading, const ReportNeeds& needs);

    QComboBox* formulaBox() const { return m_formula; }
    QComboBox* goalBox() const { return m_goal; }
    QComboBox* sexBox() const { return m_sex; }
    QDateEdit* birthDateEdit() const { return m_birthDate; }
    QPushButton* printButton() const { return m_print; }
    QLabel* reportHint() const { return m_hint; }
    QPushButton* addButton() const { return m_add; }
    QTableWidget* table() const { return m_table; }
    EmptyState* emptyState() const { return m_empty; }
    SortableHeader* historyHeader() const { return m_header; }

Q_SIGNALS:
    void formulaChosen(const QString& formula);
    void goalChosen(const std::optional<QString>& goal);
    void demographicsChosen(const std::optional<QString>& sex, const std::optional<QString>& birthDate);
    void printRequested();
    void addRequested();
    void deleteRequested(const QString& measurementId);

private:
    void retranslate();
    std::optional<QString> chosenSex() const;
    std::optional<QString> chosenBirthDate() const;
    // The history rows in the order of the current sort (newest first when unsorted).
    void showRows();
    QVariant sortValue(int row, int column) const;

    QLabel* m_title;
    QComboBox* m_formula;
    QComboBox* m_goal;
    QComboBox* m_sex;
    QDateEdit* m_birthDate;
    QPushButton* m_print;
    QLabel* m_hint;
    QPushButton* m_add;
    QStackedWidget* m_body;
    QWidget* m_skeleton;
    EmptyState* m_empty;
    QTableWidget* m_table;
    SortableHeader* m_header;
    QList<MeasurementRecord> m_history;
    SortComparator m_comparator;
    bool m_showingPatient = false;
};

} // namespace sapor
