/*
 * Shows the patient's food logs for one day in a sortable, read-only table, with an empty state
 * and an export button. showLogs stores the list, and showRows rebuilds every row in the order
 * that sortedRows derives from the header's sort, using sortValue for keys and m_comparator for
 * language-aware text comparison. Header sort changes and language changes both call showRows; a
 * language change first retranslates and rebuilds the comparator. Day changes and export clicks
 * only emit signals; new logs arrive through showLogs.
 */
#include "ui/patientdetail/FoodLogsCard.h"

#include "core/Clock.h"
#include "i18n/Translator.h"
#include "ui/mealplans/PlanLabels.h"
#include "ui/widgets/SortableHeader.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Theme.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace sapor {

namespace {

// floor(x × 100 + 0.5) / 100, written without trailing zeros.
QString hundredths(double value)
{
    // Example: 1.236 gives floor(124.1) / 100 = 1.24, and 'g' with 12 significant digits prints
    // 2.0 as "2".
    return QString::number(std::floor(value * 100 + 0.5) / 100, 'g', 12);
}

QString stored(const std::optional<double>& value)
{
    // Unlike the quantity, macros are printed as stored, with no rounding to hundredths.
    return value ? QString::number(*value, 'g', 12) : QStringLiteral("-");
}

// This order must match the header labels in retranslate and the column list given to
// SortableHeader; ColumnCount sizes the table.
enum Column { MealTypeColumn, NameColumn, QuantityColumn, CaloriesColumn, ProteinColumn, CarbsColumn, FatColumn, ColumnCount };

// A missing macro sorts as an invalid QVariant rather than as 0.
QVariant number(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QTableWidgetItem* cell(const QString& text, bool number)
{
    auto* item = new QTableWidgetItem(text);
    // With only the enabled flag, cells can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

QString foodLogQuantityText(const DailyLogItem& item)
{
    // NaN and infinity count as a quantity of 1.
    const double quantity = std::isfinite(item.quantity) ? item.quantity : 1;
    QString text = hundredths(quantity) + QStringLiteral("×");
    const QString unit = item.serving_unit.value_or(QString()).trimmed();
    // Example: quantity 2, serving size 0.333 and unit " ml " gives "2× (0.67 ml)"; a size that is
    // zero or less, or a blank unit, drops the parenthesis.
    if (item.serving_size && *item.serving_size > 0 && !unit.isEmpty())
        text += QStringLiteral(" (%1 %2)").arg(hundredths(quantity * *item.serving_size), unit);
    return text;
}

// m_table is declared before m_header, so the table already exists when the header is built with
// it as parent.
FoodLogsCard::FoodLogsCard(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_day(new QDateEdit(this))
    , m_export(new QPushButton(this))
    , m_empty(new EmptyState(this))
    , m_table(new QTableWidget(0, ColumnCount, this))
    , m_header(new SortableHeader({MealTypeColumn, NameColumn, QuantityColumn, CaloriesColumn, ProteinColumn, CarbsColumn,
                                   FatColumn},
                                  m_table))
{
    setObjectName(QStringLiteral("foodLogsCard"));
    setProperty("role", "card");
    m_title->setProperty("role", "title");
    m_title->setTextFormat(Qt::PlainText);
    m_day->setObjectName(QStringLiteral("foodLogDay"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The date is set before dateChanged is connected, so this starting date emits no dayChosen.
    m_day->setDate(appClock().now().toLocalTime().date());
    // Wide enough for a ten-character date plus a fixed margin.
    m_day->setMinimumWidth(m_day->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 72);
    m_export->setObjectName(QStringLiteral("exportFoodLogs"));
    // The icon is re-tinted with the palette's text colour whenever the appearance changes.
    followAppearance(m_export, [this] { m_export->setIcon(themedIcon(QStringLiteral("download"), appearance().palette().text)); });
    m_empty->setIcon(QStringLiteral("clipboard"));
    m_table->setHorizontalHeader(m_header);
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every column fits its contents except the name, which takes the remaining width.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);

    auto* top = new QHBoxLayout;
    top->addWidget(m_title);
    top->addStretch(1);
    top->addWidget(m_export);
    top->addWidget(m_day);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->addLayout(top);
    layout->addWidget(m_empty);
    layout->addWidget(m_table);
    connect(m_day, &QDateEdit::dateChanged, this, &FoodLogsCard::dayChosen);
    connect(m_export, &QPushButton::clicked, this, &FoodLogsCard::exportRequested);
    connect(m_header, &SortableHeader::sortChanged, this, &FoodLogsCard::showRows);
    // Rows are redrawn after retranslating because meal-type labels and the unknown-food text are
    // translated and can sort differently.
    followLanguage(this, [this] {
        retranslate();
        m_comparator = SortComparator(appTranslator().currentLanguage());
        showRows();
    });
}

QDate FoodLogsCard::day() const
{
    return m_day->date();
}

void FoodLogsCard::retranslate()
{
    m_title->setText(translate(QStringLiteral("mealwright.foodLogs")));
    // Reuses the title text, so this must follow setting the title.
    m_day->setAccessibleName(m_title->text());
    m_export->setText(translate(QStringLiteral("mealwright.exportCSV")));
    m_empty->setTitle(translate(QStringLiteral("mealwright.noFoodLogs")));
    m_table->setHorizontalHeaderLabels(
        {translate(QStringLiteral("mealPlan.mealType")), translate(QStringLiteral("food.name")),
         translate(QStringLiteral("mealPlan.quantity")), translate(QStringLiteral("macros.calories")),
         translate(QStringLiteral("macros.protein")), translate(QStringLiteral("macros.carbs")),
         translate(QStringLiteral("macros.fat"))});
}

void FoodLogsCard::showLogs(const QList<DailyLogItem>& logs)
{
    m_logs = logs;
    showRows();
}

QVariant FoodLogsCard::sortValue(int row, int column) const
{
    // row indexes m_logs, not the displayed row; showRows passes order[row].
    const DailyLogItem& log = m_logs[row];
    switch (column) {
    case MealTypeColumn: return mealTypeLabel(log.meal_type);
    // A missing name both sorts and displays as the translated unknown-food text.
    case NameColumn: return log.food_name.value_or(translate(QStringLiteral("food.unknownFood")));
    case QuantityColumn: return log.quantity;
    case CaloriesColumn: return number(log.calories);
    case ProteinColumn: return number(log.protein);
    case CarbsColumn: return number(log.carbs);
    case FatColumn: return number(log.fat);
    default: return {};
    }
}

void FoodLogsCard::showRows()
{
    // With no logs, only the empty state shows, and the row count still drops to zero.
    m_empty->setVisible(m_logs.isEmpty());
    m_table->setVisible(!m_logs.isEmpty());
    m_export->setVisible(!m_logs.isEmpty());
    const QList<int> order = sortedRows(int(m_logs.size()), m_header->sort(),
                                        [this](int row, int column) { return sortValue(row, column); }, m_comparator);
    m_table->setRowCount(int(order.size()));
    const QString kcal = translate(QStringLiteral("macros.kcal"));
    const QString grams = translate(QStringLiteral("macros.grams"));
    for (int row = 0; row < order.size(); ++row) {
        const DailyLogItem& log = m_logs[order[row]];
        m_table->setItem(row, MealTypeColumn, cell(mealTypeLabel(log.meal_type), false));
        // The name cell takes its text from sortValue, so display and sort use the same fallback;
        // the tooltip shows names the column cuts off.
        QTableWidgetItem* name = cell(sortValue(order[row], NameColumn).toString(), false);
        name->setToolTip(name->text());
        m_table->setItem(row, NameColumn, name);
        m_table->setItem(row, QuantityColumn, cell(foodLogQuantityText(log), true));
        m_table->setItem(row, CaloriesColumn, cell(stored(log.calories) + QLatin1Char(' ') + kcal, true));
        m_table->setItem(row, ProteinColumn, cell(stored(log.protein) + grams, true));
        m_table->setItem(row, CarbsColumn, cell(stored(log.carbs) + grams, true));
        m_table->setItem(row, FatColumn, cell(stored(log.fat) + grams, true));
    }
    // Header height plus both frame edges plus the total height of all rows fits every row without
    // scrolling, which is why both scroll bars are off.
    m_table->setFixedHeight(m_table->horizontalHeader()->height() + 2 * m_table->frameWidth() +
                            m_table->verticalHeader()->length());
}

} // namespace sapor
