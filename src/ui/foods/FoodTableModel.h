#pragma once

#include "core/SortCompare.h"
#include "domain/foods/Food.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

namespace sapor {

// The foods of the foods screen as table rows, in the order the screen supplies or sorted by one
// column. A header click cycles that column through ascending, descending and unsorted.
class FoodTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Actions holds the row's action button for the user's own custom foods; it is never sorted.
    enum Column { Name, ServingSize, Calories, Protein, Carbs, Fat, Kind, Actions, ColumnCount };
    // The localized name's second line: the base name when it differs, else empty.
    static constexpr int BaseNameRole = Qt::UserRole + 1;
    static constexpr int BrandRole = Qt::UserRole + 2;
    static constexpr int IsPublicRole = Qt::UserRole + 3;

    explicit FoodTableModel(QObject* parent = nullptr);

    // Replaces the rows, keeping the sort; names follow the interface language.
    void setFoods(const QList<Food>& foods, const QString& language);
    const Food& foodAt(int row) const { return m_foods.at(m_order.at(row)); }

    // Cycles the column's sort: ascending, descending, unsorted; another column starts ascending.
    void cycleSort(int column);
    std::optional<int> sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QVariant sortValue(const Food& food, int column) const;
    void applyOrder();

    QList<Food> m_foods;
    QList<int> m_order;
    QString m_language;
    SortComparator m_comparator;
    std::optional<int> m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// An amount as the food table shows it: at most one decimal, none for whole numbers.
QString formatFoodAmount(double value, const QString& language);

} // namespace sapor
