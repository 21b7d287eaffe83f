/*
 * Searches foods through FoodStore as the user types, debounced by 300 ms, and lets them pick one
 * result by click or keyboard. A stack of three pages (results, "no results" and a spinner) is
 * switched by showResults from the store state, the query and the debounce timer whenever the text
 * or the store changes. Arrow keys and Enter on the search field move through and pick from the
 * results while the field keeps the focus. Picking emits picked with the Food and accepts; closing
 * stops the timer and clears the query.
 */
#include "ui/mealplans/FoodPickerDialog.h"

#include "domain/foods/FoodStore.h"
#include "export/PlainDecimal.h"
#include "i18n/Translator.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Placeholders.h"

#include <QCoroTask>
#include <QDebug>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace sapor {
namespace {

// "P:31g C:0g F:3.6g"
QString macroLine(const Food& food)
{
    return QStringLiteral("P:%1g C:%2g F:%3g")
        .arg(plainDecimal(food.protein), plainDecimal(food.carbs), plainDecimal(food.fat));
}

// Runs one search; a failure is shown by the empty list, and logged.
QCoro::Task<void> runSearch(QPointer<FoodStore> foods, QString query)
{
    try {
        co_await foods->searchFoods(std::move(query));
    } catch (const std::exception& failure) {
        qWarning().noquote() << "[foods] search failed:" << failure.what();
    }
}

} // namespace

FoodPickerDialog::FoodPickerDialog(FoodStore& foods, QWidget* parent)
    : ModalDialog(ModalSize::Large, parent)
    , m_foods(foods)
    , m_search(new QLineEdit(this))
    , m_debounce(new QTimer(this))
    , m_pages(new QStackedWidget(this))
    , m_results(new QListWidget(m_pages))
    , m_noResults(new EmptyState(m_pages))
    , m_searching(new Spinner(32, m_pages))
{
    setTitle(translate(QStringLiteral("mealwright.searchFoods")));
    m_search->setPlaceholderText(translate(QStringLiteral("mealwright.searchFoods")));
    m_search->setAccessibleName(translate(QStringLiteral("mealwright.searchFoods")));
    m_search->installEventFilter(this);
    body()->addWidget(m_search);

    m_results->setMinimumHeight(360);
    m_results->setUniformItemSizes(true);
    m_results->setMouseTracking(true);
    // Hovering moves the current row, so the pointer and the keyboard share one highlight.
    connect(m_results, &QListWidget::itemEntered, this,
            [this](QListWidgetItem* item) { m_results->setCurrentItem(item); });
    connect(m_results, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(m_results->row(item)); });
    m_noResults->setIcon(QStringLiteral("search"));
    connect(m_noResults->action(), &QPushButton::clicked, this, [this] {
        m_search->clear();
        m_search->setFocus();
    });
    m_pages->addWidget(m_results);
    m_pages->addWidget(m_noResults);
    m_pages->addWidget(m_searching);
    body()->addWidget(m_pages, 1);

    m_debounce->setSingleShot(true);
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, &FoodPickerDialog::search);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A blank query cancels a pending search instead of starting one.
        if (text.trimmed().isEmpty())
            m_debounce->stop();
        else
            m_debounce->start();
        // Called at once rather than after the search, so the "no results" page is left while the
        // debounce timer runs.
        showResults();
    });
    connect(&m_foods, &FoodStore::changed, this, &FoodPickerDialog::showResults);
    // Clearing on close makes a reopened dialog start with an empty query.
    connect(this, &QDialog::finished, this, [this] {
        m_debounce->stop();
        m_search->clear();
    });
    showResults();
}

void FoodPickerDialog::search()
{
    const QString query = m_search->text().trimmed();
    // runSearch's task is not awaited; its outcome reaches the view through FoodStore::changed.
    if (!query.isEmpty())
        runSearch(QPointer<FoodStore>(&m_foods), query);
}

void FoodPickerDialog::showResults()
{
    const FoodStore::State& state = m_foods.state();
    const QString query = m_search->text().trimmed();
    if (state.isSearching) {
        m_pages->setCurrentWidget(m_searching);
        return;
    }
    // "No results" shows only for a non-blank query whose debounce has fired; while a new
    // keystroke's timer runs, the results page is shown instead.
    if (!query.isEmpty() && state.searchResults.isEmpty() && !m_debounce->isActive()) {
        m_noResults->setTitle(translate(QStringLiteral("search.noResultsFor"), {.values = {{QStringLiteral("query"), query}}}));
        m_noResults->setText(translate(QStringLiteral("search.noResultsHint")));
        m_noResults->action()->setText(translate(QStringLiteral("search.clearSearch")));
        m_pages->setCurrentWidget(m_noResults);
        return;
    }
    const QString language = appTranslator().currentLanguage();
    m_results->clear();
    for (const Food& food : state.searchResults) {
        QString text = localizedFoodName(food, language);
        // A brand that is not blank goes on its own second line.
        if (food.brand && !food.brand->trimmed().isEmpty())
            text += QLatin1Char('\n') + *food.brand;
        // The last line holds the calories, the kcal label, the macro line, and the verified or
        // custom label, depending on is_public.
        text += QStringLiteral("\n%1 %2 · %3 · %4")
                    .arg(plainDecimal(food.calories), translate(QStringLiteral("macros.kcal")), macroLine(food),
                         translate(food.is_public ? QStringLiteral("food.verified") : QStringLiteral("food.custom")));
        m_results->addItem(text);
    }
    // The first row is made current so Enter picks it straight away; -1 on an empty list makes
    // pick ignore Enter.
    m_results->setCurrentRow(m_results->count() > 0 ? 0 : -1);
    m_pages->setCurrentWidget(m_results);
}

void FoodPickerDialog::pick(int row)
{
    const QList<Food>& results = m_foods.state().searchResults;
    // Rows map to searchResults by index, because showResults adds one item per result, in order.
    if (row < 0 || row >= results.size())
        return;
    Q_EMIT picked(results.at(row));
    accept();
}

bool FoodPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = m_results->currentRow();
        // Down on the last row and Up on the first are not consumed and fall through to the
        // field's usual handling.
        if (key == Qt::Key_Down && row + 1 < m_results->count()) {
            m_results->setCurrentRow(row + 1);
            return true;
        }
        if (key == Qt::Key_Up && row > 0) {
            m_results->setCurrentRow(row - 1);
            return true;
        }
        // Enter is consumed even with no current row; pick then does nothing.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pick(row);
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

} // namespace sapor
