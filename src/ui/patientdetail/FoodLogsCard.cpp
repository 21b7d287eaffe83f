#include "ui/patientdetail/FoodLogsCard.h"

#include "core/Clock.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Theme.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace sapor {

namespace {

const QStringList knownMealTypes{QStringLiteral("breakfast"), QStringLiteral("morning_snack"), QStringLiteral("lunch"),
                                 QStringLiteral("afternoon_snack"), QStringLiteral("dinner"), QStringLiteral("evening_snack")};

// floor(x × 100 + 0.5) / 100, written without trailing zeros.
QString hundredths(double value)
{
    return QString::number(std::floor(value * 100 + 0.5) / 100, 'g', 12);
}

QString stored(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'g', 12) : QStringLiteral("-");
}

QTableWidgetItem* cell(const QString& text, bool number)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

QString foodLogQuantityText(const DailyLogItem& item)
{
    const double quantity = std::isfinite(item.quantity) ? item.quantity : 1;
    QString text = hundredths(quantity) + QStringLiteral("×");
    const QString unit = item.serving_unit.value_or(QString()).trimmed();
    if (item.serving_size && *item.serving_size > 0 && !unit.isEmpty())
        text += QStringLiteral(" (%1 %2)").arg(hundredths(quantity * *item.serving_size), unit);
    return text;
}

FoodLogsCard::FoodLogsCard(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_day(new QDateEdit(this))
    , m_empty(new EmptyState(this))
    , m_table(new QTableWidget(0, 7, this))
{
    setObjectName(QStringLiteral("foodLogsCard"));
    setProperty("role", "card");
    m_title->setProperty("role", "title");
    m_title->setTextFormat(Qt::PlainText);
    m_day->setObjectName(QStringLiteral("foodLogDay"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_day->setDate(appClock().now().toLocalTime().date());
    m_day->setMinimumWidth(m_day->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 72);
    m_empty->setIcon(QStringLiteral("clipboard"));
    m_table->verticalHeader()->hide();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);

    auto* top = new QHBoxLayout;
    top->addWidget(m_title);
    top->addStretch(1);
    top->addWidget(m_day);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::md, Space::lg, Space::md);
    layout->addLayout(top);
    layout->addWidget(m_empty);
    layout->addWidget(m_table);
    connect(m_day, &QDateEdit::dateChanged, this, &FoodLogsCard::dayChosen);
    followLanguage(this, [this] {
        retranslate();
        showLogs(m_logs);
    });
}

QDate FoodLogsCard::day() const
{
    return m_day->date();
}

void FoodLogsCard::retranslate()
{
    m_title->setText(translate(QStringLiteral("mealwright.foodLogs")));
    m_day->setAccessibleName(m_title->text());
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
    m_empty->setVisible(logs.isEmpty());
    m_table->setVisible(!logs.isEmpty());
    m_table->setRowCount(int(logs.size()));
    const QString kcal = translate(QStringLiteral("macros.kcal"));
    const QString grams = translate(QStringLiteral("macros.grams"));
    for (int row = 0; row < logs.size(); ++row) {
        const DailyLogItem& log = logs[row];
        const QString mealType = knownMealTypes.contains(log.meal_type)
            ? translate(QStringLiteral("mealTypes.") + log.meal_type)
            : log.meal_type;
        m_table->setItem(row, 0, cell(mealType, false));
        m_table->setItem(row, 1, cell(log.food_name.value_or(translate(QStringLiteral("food.unknownFood"))), false));
        m_table->setItem(row, 2, cell(foodLogQuantityText(log), true));
        m_table->setItem(row, 3, cell(stored(log.calories) + QLatin1Char(' ') + kcal, true));
        m_table->setItem(row, 4, cell(stored(log.protein) + grams, true));
        m_table->setItem(row, 5, cell(stored(log.carbs) + grams, true));
        m_table->setItem(row, 6, cell(stored(log.fat) + grams, true));
    }
    m_table->setFixedHeight(m_table->horizontalHeader()->height() + 2 * m_table->frameWidth() +
                            m_table->verticalHeader()->length());
}

} // namespace sapor
