#pragma once

#include "core/SortCompare.h"
#include "domain/patients/Activity.h"
#include "domain/patients/Attention.h"
#include "domain/patients/PatientEntry.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <optional>

namespace sapor {

// One listed patient with what the list shows of their activity (none before it is read).
struct PatientRow
{
    PatientEntry patient;
    std::optional<ActivitySnapshot> snapshot;
    QList<AttentionReason> reasons;
};

// The patient table: name, goal, last log, 7-day adherence, three body-metric trends, status.
// A header click cycles a column through ascending, descending and the order the screen gave.
class PatientTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Name, Goal, LastLog, Adherence, BodyFat, Muscle, Skinfolds, Status, ColumnCount };
    enum Role {
        SortRole = Qt::UserRole + 1,
        EmailRole,          // Name column: the e-mail line
        AvatarRole,         // Name column: the text the avatar's letter comes from
        BadgeRole,          // Name column: the attention badge's text, if any
        ClientIdRole,
        StatusRole,         // the relation's status: "active", "pending" or "inactive"
    };

    explicit PatientTableModel(QObject* parent = nullptr);

    // The rows in the screen's order; the current sort is applied on top.
    void setRows(QList<PatientRow> rows, const QDateTime& now);
    const PatientRow& row(int index) const { return m_rows.at(m_order.at(index)); }

    // Ascending, then descending, then the screen's order again.
    void cycleSort(int column);
    std::optional<std::pair<int, Qt::SortOrder>> sortState() const { return m_sort; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Re-reads the texts after a language change.
    void retranslate();

private:
    void applySort();
    QVariant sortValue(const PatientRow& row, int column) const;
    QVariant display(const PatientRow& row, int column) const;

    QList<PatientRow> m_rows;
    QList<int> m_order;  // view row -> index into m_rows
    std::optional<std::pair<int, Qt::SortOrder>> m_sort;
    QDateTime m_now;
    SortComparator m_comparator;
};

} // namespace sapor
