/*
 * Shows a list of foods as table rows through an index permutation. setFoods stores the foods and
 * applyOrder fills m_order with the row order, and foodAt maps each view row through m_order to a
 * food. Both setFoods and cycleSort rebuild the order between beginResetModel and endResetModel,
 * so an attached view only ever sees a finished order. data formats each cell per role in the
 * stored language, using formatFoodAmount for the numbers.
 */
#include "ui/foods/FoodTableModel.h"

#include "i18n/Translator.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace sapor {

QString formatFoodAmount(double value, const QString& language)
{
    // Rounds to tenths before choosing the decimals. For 2.96 the rounded value is 3.0, which is
    // whole, so it shows "3". For 2.94 it is 2.9 and shows "2.9" with the language's decimal
    // separator.
    const double rounded = std::round(value * 10) / 10;
    const int decimals = rounded == std::trunc(rounded) ? 0 : 1;
    return QLocale(language).toString(rounded, 'f', decimals);
}

FoodTableModel::FoodTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void FoodTableModel::setFoods(const QList<Food>& foods, const QString& language)
{
    beginResetModel();
    m_foods = foods;
    // The comparator is rebuilt only when the language changes, so repeated refreshes in one
    // language reuse it.
    if (language != m_language) {
        m_language = language;
        m_comparator = SortComparator(language);
    }
    // The current sort column and order carry over to the new foods.
    applyOrder();
    endResetModel();
}

void FoodTableModel::cycleSort(int column)
{
    if (column == Actions)
        return;
    // Traced clicks: Name is sorted and Calories is clicked, which gives Calories ascending.
    // Calories again gives descending. A third click clears the column, and rows go back to the
    // supplied order.
    if (m_sortColumn != column) {
        m_sortColumn = column;
        m_sortOrder = Qt::AscendingOrder;
    } else if (m_sortOrder == Qt::AscendingOrder) {
        m_sortOrder = Qt::DescendingOrder;
    } else {
        m_sortColumn.reset();
    }
    beginResetModel();
    applyOrder();
    endResetModel();
}

void FoodTableModel::applyOrder()
{
    m_order.resize(m_foods.size());
    // The identity order 0..n-1 is the supplied order, and it is kept as is when no column is
    // sorted.
    std::iota(m_order.begin(), m_order.end(), 0);
    if (!m_sortColumn)
        return;
    const int column = *m_sortColumn;
    // The stable sort keeps foods with equal keys, such as two foods with the same calories, in
    // their supplied order. The direction is handled inside lessThan, not by reversing the list.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        return m_comparator.lessThan(sortValue(m_foods.at(a), column), sortValue(m_foods.at(b), column), m_sortOrder);
    });
}

QVariant FoodTableModel::sortValue(const Food& food, int column) const
{
    switch (column) {
    case Name:
        return localizedFoodName(food, m_language);
    case ServingSize:
        return food.serving_size;
    case Calories:
        return food.calories;
    case Protein:
        return food.protein;
    case Carbs:
        return food.carbs;
    case Fat:
        return food.fat;
    case Kind:
        // Ascending puts verified foods (0) before custom ones (1).
        return food.is_public ? 0 : 1;  // verified first
    case Actions:
        break;
    }
    return {};
}

int FoodTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int FoodTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FoodTableModel::data(const QModelIndex& index, int role) const
{
    // Returns an empty value for an index past the current rows, such as one from before a reset.
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    const Food& food = foodAt(index.row());
    const int column = index.column();
    const auto grams = [this](double value) { return formatFoodAmount(value, m_language) + QLatin1Char('g'); };
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Name:
            return localizedFoodName(food, m_language);
        case ServingSize:
            return formatFoodAmount(food.serving_size, m_language) + food.serving_unit;
        case Calories:
            return formatFoodAmount(food.calories, m_language);
        case Protein:
            return grams(food.protein);
        case Carbs:
            return grams(food.carbs);
        case Fat:
            return grams(food.fat);
        case Kind:
            return translate(food.is_public ? QStringLiteral("food.verified") : QStringLiteral("food.custom"));
        case Actions:
            break;
        }
        return {};
    case Qt::TextAlignmentRole:
        return column == Name || column == Kind ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case BaseNameRole: {
        const QString shown = localizedFoodName(food, m_language);
        // Returns empty when the localized name equals the stored name, so no second line is
        // drawn.
        return shown != food.name ? food.name : QString();
    }
    case BrandRole:
        return food.brand.value_or(QString());
    case IsPublicRole:
        return food.is_public;
    }
    return {};
}

QVariant FoodTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section == Name || section == Kind ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                  : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    static const char* const keys[] = {"food.name", "food.servingSize", "food.calories", "food.protein",
                                       "food.carbs", "food.fat"};
    // The keys cover sections Name through Fat by position. Kind, Actions and any higher section
    // get an empty header.
    return section < Kind ? translate(QString::fromLatin1(keys[section])) : QString();
}

} // namespace sapor
