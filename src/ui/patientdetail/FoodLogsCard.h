#pragma once

#include "core/SortCompare.h"
#include "domain/patients/Intake.h"

#include <QFrame>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace sapor {

class EmptyState;
class SortableHeader;

// The quantity of a food log as the table shows it: "1.5×", and "(150 g)" after it when the
// serving has a size and a unit. A quantity that is not a finite number counts as 1.
QString foodLogQuantityText(const DailyLogItem& item);

// The patient's food logs of the chosen day, with their export.
class FoodLogsCard final : public QFrame
{
    Q_OBJECT
public:
    explicit FoodLogsCard(QWidget* parent = nullptr);

    void showLogs(const QList<DailyLogItem>& logs);
    QDate day() const;

    QDateEdit* dayEdit() const { return m_day; }
    QTableWidget* table() const { return m_table; }
    EmptyState* emptyState() const { return m_empty; }
    QPushButton* exportButton() const { return m_export; }
    SortableHeader* header() const { return m_header; }

Q_SIGNALS:
    void dayChosen(const QDate& day);
    void exportRequested();

private:
    void retranslate();
    void showRows();
    QVariant sortValue(int row, int column) const;

    QLabel* m_title;
    QDateEdit* m_day;
    QPushButton* m_export;
    EmptyState* m_empty;
    QTableWidget* m_table;
    SortableHeader* m_header;
    QList<DailyLogItem> m_logs;
    SortComparator m_comparator;
};

} // namespace sapor
