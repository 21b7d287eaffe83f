/*
 * Builds the food library screen and keeps it in step with the FoodStore. Store changes, language
 * changes and search edits all lead to render. render picks the shown list (search results or
 * local foods), updates the count, error and cap notes, and switches the stacked pages between
 * skeleton placeholders, the empty state and the table. Each edit restarts a single-shot timer,
 * and when it fires startSearch starts the store search. Each model reset rebuilds the row action
 * buttons for the user's own custom foods, which open the shared create or edit dialog or the
 * delete flow. A successful save or deletion reloads the foods.
 */
#include "ui/foods/FoodsScreen.h"

#include "i18n/Translator.h"
#include "ui/foods/CustomFoodDialog.h"
#include "ui/foods/FoodCellDelegate.h"
#include "ui/foods/FoodDeletion.h"
#include "ui/foods/FoodTableModel.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TextField.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace sapor {
namespace {

// Each skeleton is kRowHeight minus Space::sm tall, and the layout adds Space::sm between
// skeletons, so each one takes the room of one 48-pixel table row.
constexpr int kPlaceholderRows = 5;
constexpr int kRowHeight = 48;
constexpr QSize kActionButtonSize(44, 32);

// Runs a search whose failure the screen shows through the store's error, not the call.
QCoro::Task<void> searchQuietly(FoodStore& store, QString query)
{
    try {
        co_await store.searchFoods(std::move(query));
    } catch (const std::exception&) {
    }
}

// Puts the query into the translation's values under the placeholder name, so the key's text can
// include what the user typed.
QString quotedQueryText(const char* key, const char* placeholder, const QString& query)
{
    TranslateOptions options;
    options.values.insert(QString::fromLatin1(placeholder), query);
    return translate(QString::fromLatin1(key), options);
}

} // namespace

const QList<Food>& displayedFoods(const FoodStore::State& state, bool searchActive)
{
    // Returns a reference into the state's own lists, not a copy.
    return searchActive ? state.searchResults : state.foods;
}

FoodsContent foodsContent(const FoodStore::State& state, bool searchActive, bool searchRunning)
{
    const bool empty = displayedFoods(state, searchActive).isEmpty();
    // Placeholders show only while the shown list is empty. If earlier results exist when a new
    // search starts, the table keeps showing them.
    if (state.isLoading || (searchActive && searchRunning && empty))
        return FoodsContent::Placeholders;
    if (empty)
        return state.foods.isEmpty() ? FoodsContent::NoFoods : FoodsContent::NoMatches;
    return FoodsContent::Table;
}

FoodsScreen::FoodsScreen(FoodStore& store, ShellSession& session, Toasts& toasts, QWidget* parent)
    : QWidget(parent), m_store(store), m_session(session), m_toasts(toasts)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    layout->setSpacing(Space::md);
    layout->addWidget(makeHeader());

    m_search = new TextField;
    m_search->setLeadingIcon(QStringLiteral("search"));
    m_search->setPlaceholder(translate(QStringLiteral("mealwright.searchFoods")));
    m_search->input()->setAccessibleName(translate(QStringLiteral("mealwright.searchFoods")));
    layout->addWidget(m_search);

    m_error = new QLabel;
    m_error->setProperty("role", "error");
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAccessibleDescription(QStringLiteral("alert"));
    layout->addWidget(m_error);
    m_capped = new QLabel;
    m_capped->setProperty("role", "muted");
    m_capped->setWordWrap(true);
    layout->addWidget(m_capped);

    m_pages = new QStackedWidget;
    m_placeholders = makePlaceholders();
    m_empty = new EmptyState;
    m_model = new FoodTableModel(this);
    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->setItemDelegate(new FoodCellDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(false);
    m_table->setAccessibleName(translate(QStringLiteral("mealwright.foods")));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(FoodTableModel::Name, QHeaderView::Stretch);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    // activated covers Enter and a double click. openEditDialog ignores rows the user does not
    // own.
    connect(m_table, &QAbstractItemView::activated, this, &FoodsScreen::openEditDialog);
    // setModel at 332 connected the view to the model first, so on each reset the view drops its
    // index widgets before installRowActions adds new ones.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FoodsScreen::installRowActions);
    m_table->installEventFilter(this);
    // The model's three-step cycle decides the indicator. Qt's own indicator is hidden at 348 and
    // only shown again while a column is sorted.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        m_model->cycleSort(column);
        header->setSortIndicatorShown(m_model->sortColumn().has_value());
        if (m_model->sortColumn())
            header->setSortIndicator(*m_model->sortColumn(), m_model->sortOrder());
    });
    m_pages->addWidget(m_placeholders);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_table);
    layout->addWidget(m_pages, 1);

    // Each edit restarts the timer, so the search runs once, 300 ms after the last keystroke.
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(SEARCH_DELAY_MS);
    connect(&m_searchDelay, &QTimer::timeout, this, &FoodsScreen::startSearch);
    connect(m_search, &TextField::edited, this, &FoodsScreen::searchEdited);
    connect(&m_store, &FoodStore::changed, this, &FoodsScreen::render);
    // Language changes re-render, which hands the new language to the model for names and number
    // formats.
    followLanguage(this, [this] { render(); });

    // Loading runs after every widget and connection exists, so any change signal it causes can
    // reach render.
    loadFoods();
    m_search->input()->setFocus();
}

FoodsScreen::~FoodsScreen()
{
    // Disconnecting first keeps a change signal from cancelSearch from calling render while the
    // screen is being destroyed.
    disconnect(&m_store, nullptr, this, nullptr);
    m_store.cancelSearch();
}

QWidget* FoodsScreen::makeHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(Space::xs);
    auto* title = new QLabel(translate(QStringLiteral("mealwright.foods")));
    title->setProperty("role", "heading");
    m_count = new QLabel;
    m_count->setProperty("role", "muted");
    titles->addWidget(title);
    titles->addWidget(m_count);
    row->addLayout(titles, 1);
    m_add = new QPushButton(translate(QStringLiteral("mealwright.addFood")));
    m_add->setProperty("variant", "primary");
    m_add->setIcon(themedIcon(QStringLiteral("plus"), appearance().palette().onPrimary));
    connect(m_add, &QPushButton::clicked, this, [this] { openCreateDialog({}); });
    row->addWidget(m_add, 0, Qt::AlignTop);
    return header;
}

QWidget* FoodsScreen::makePlaceholders()
{
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(Space::sm);
    for (int i = 0; i < kPlaceholderRows; ++i)
        rows->addWidget(new SkeletonBlock(kRowHeight - Space::sm));
    rows->addStretch();
    return page;
}

bool FoodsScreen::searchActive() const
{
    // Text made only of spaces counts as no search.
    return !m_search->text().trimmed().isEmpty();
}

void FoodsScreen::searchEdited(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        // Clearing the text stops the pending search and cancels a running one. It renders at once
        // so the local foods come back.
        m_searchDelay.stop();
        m_store.cancelSearch();
        render();
        return;
    }
    m_searchDelay.start();
    // Rendering now, while the timer is active, counts as a running search, so an empty result
    // list shows placeholders instead of "no matches".
    render();
}

void FoodsScreen::startSearch()
{
    // Reads the text when the timer fires, so only the latest query is searched.
    const QString query = m_search->text().trimmed();
    if (!query.isEmpty())
        searchQuietly(m_store, query);
}

void FoodsScreen::clearSearch()
{
    m_search->setText({});
    // Called directly so the timer stops and the search is cancelled just as for a user edit.
    searchEdited({});
    m_search->input()->setFocus();
}

void FoodsScreen::loadFoods()
{
    try {
        // A failed load is only logged here.
        m_store.loadFoods();
    } catch (const std::exception& error) {
        qWarning().noquote() << "[foods] loading the food list failed:" << error.what();
    }
}

void FoodsScreen::openCreateDialog(const QString& name)
{
    CustomFoodForm form;
    form.name = name;
    const QString title = translate(QStringLiteral("food.createFood"));
    // The one title serves as dialog title, submit label and success toast. This save reports true
    // unless addFood throws.
    openDialog(form, {title, title, title, "Failed to create food:", [this](const CustomFood& food, const QString& userId) {
                          m_store.addFood(food, userId);
                          return true;
                      }});
}

bool FoodsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key is consumed even when the current row is not the user's own food.
    if (watched == m_table && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
        if (const std::optional<Food> food = currentOwnFood())
            deleteFood(*food);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool FoodsScreen::isOwnCustomFood(const Food& food) const
{
    // A food is the user's only if it is not public and was created by the signed-in user id.
    return !food.is_public && food.created_by == m_session.snapshot().userId;
}

std::optional<Food> FoodsScreen::currentOwnFood() const
{
    const QModelIndex current = m_table->currentIndex();
    // A current index can outlive the table page, so the key counts only while the table is the
    // page shown.
    if (!current.isValid() || m_pages->currentWidget() != m_table)
        return std::nullopt;
    const Food& food = m_model->foodAt(current.row());
    // Returns a copy, so the delete flow does not hold a reference into the model's rows.
    return isOwnCustomFood(food) ? std::optional(food) : std::nullopt;
}

void FoodsScreen::openEditDialog(const QModelIndex& index)
{
    if (index.isValid() && isOwnCustomFood(m_model->foodAt(index.row())))
        editFood(m_model->foodAt(index.row()));
}

void FoodsScreen::editFood(const Food& food)
{
    openDialog(CustomFoodForm::fromFood(food),
               {translate(QStringLiteral("food.editFood")), translate(QStringLiteral("common.save")),
                translate(QStringLiteral("food.foodUpdated")), "Failed to update food:",
                [this, id = food.id](const CustomFood& values, const QString&) { return m_store.updateFood(id, values); }});
}

void FoodsScreen::deleteFood(const Food& food)
{
    // The list is reloaded only after a deletion actually happened.
    askToDeleteFood(this, m_store, m_toasts, food, [this] { loadFoods(); });
}

void FoodsScreen::installRowActions()
{
    bool anyActions = false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Each lambda below captures the food by value, so the menu acts on that food even after
        // the rows change.
        const Food& food = m_model->foodAt(row);
        if (!isOwnCustomFood(food))
            continue;
        anyActions = true;
        auto* button = new QToolButton;
        button->setText(QStringLiteral("•••"));
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setFixedSize(kActionButtonSize);
        // Hides the menu arrow so the button shows only its three dots.
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        TranslateOptions label;
        label.values.insert(QStringLiteral("name"), localizedFoodName(food, appTranslator().currentLanguage()));
        button->setAccessibleName(translate(QStringLiteral("foodDelete.menuLabel"), label));
        // Escaped and marked up, so a typed name never reads as markup.
        button->setToolTip(QStringLiteral("<p>%1</p>").arg(button->accessibleName().toHtmlEscaped()));
        auto* menu = new QMenu(button);
        menu->addAction(translate(QStringLiteral("food.editFood")), this, [this, food] { editFood(food); });
        QAction* remove = menu->addAction(translate(QStringLiteral("common.delete")), this, [this, food] { deleteFood(food); });
        remove->setProperty("tone", "danger");
        button->setMenu(menu);
        auto* cell = new QWidget;
        auto* centred = new QHBoxLayout(cell);
        centred->setContentsMargins(Space::xs, 0, Space::sm, 0);
        centred->addWidget(button, 0, Qt::AlignVCenter);
        m_table->setIndexWidget(m_model->index(row, FoodTableModel::Actions), cell);
    }
    // Its room goes to the names when no row has actions.
    m_table->setColumnHidden(FoodTableModel::Actions, !anyActions);
}

void FoodsScreen::openDialog(const CustomFoodForm& form, DialogPurpose purpose)
{
    // Only one food dialog opens at a time. m_dialog is a QPointer, so it clears itself once the
    // dialog is destroyed.
    if (m_dialog)
        return;
    m_dialog = new CustomFoodDialog(form, purpose.title, purpose.submitLabel, this);
    connect(m_dialog, &CustomFoodDialog::submitted, this, [this, purpose = std::move(purpose)](const CustomFood& food) {
        const SessionSnapshot session = m_session.snapshot();
        // The session is read at submit time. Without a signed-in user id nothing is saved and the
        // dialog stays open.
        if (!session.isAuthenticated || session.userId.isEmpty() || !m_dialog)
            return;
        m_dialog->setBusy(true);
        bool saved = false;
        try {
            // An exception is logged with the purpose's prefix and leaves saved false. Any failure
            // shows the generic error toast and clears busy so the user can retry.
            saved = purpose.save(food, session.userId);
        } catch (const std::exception& error) {
            qWarning().noquote() << purpose.failureLog << error.what();
        }
        if (!saved) {
            m_toasts.error(translate(QStringLiteral("errors.generic")));
            m_dialog->setBusy(false);
            return;
        }
        m_toasts.success(purpose.savedText);
        m_dialog->close();
        // The dialog closes first, and then the list reloads to show the saved food.
        loadFoods();
    });
    m_dialog->open();
}

void FoodsScreen::render()
{
    const FoodStore::State& state = m_store.state();
    const bool active = searchActive();
    const QList<Food>& foods = displayedFoods(state, active);
    const QString language = appTranslator().currentLanguage();

    TranslateOptions count;
    // The count follows the shown list, so during a search it counts the results.
    count.count = foods.size();
    m_count->setText(translate(QStringLiteral("count.foods"), count));
    m_count->setVisible(!state.isLoading);

    m_error->setText(state.error.value_or(QString()));
    // A store error is shown only while a search is typed.
    m_error->setVisible(active && state.error.has_value());
    TranslateOptions cap;
    cap.count = FOOD_RESULT_CAP;
    m_capped->setText(translate(QStringLiteral("search.resultsCapped"), cap));
    // The note appears once the shown list reaches FOOD_RESULT_CAP. With a cap of 50, exactly 50
    // results shows it and 49 does not.
    m_capped->setVisible(active && foods.size() >= FOOD_RESULT_CAP && !state.isLoading);

    // A search counts as running while the delay timer waits as well as while the store searches.
    m_content = foodsContent(state, active, m_searchDelay.isActive() || state.isSearching);
    switch (m_content) {
    case FoodsContent::Placeholders:
        m_pages->setCurrentWidget(m_placeholders);
        break;
    case FoodsContent::NoFoods:
    case FoodsContent::NoMatches:
        showEmptyState();
        break;
    case FoodsContent::Table:
        // The model is filled only when the table is shown. Its reset triggers installRowActions.
        m_model->setFoods(foods, language);
        m_pages->setCurrentWidget(m_table);
        break;
    }
}

void FoodsScreen::showEmptyState()
{
    QPushButton* action = m_empty->action();
    QPushButton* secondary = m_empty->secondaryAction();
    // Earlier click connections are dropped, so repeated renders do not stack handlers.
    action->disconnect(this);
    secondary->disconnect(this);
    // A typed "&" is text, not a keyboard mnemonic.
    const auto label = [](QPushButton* button, QString text) {
        button->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        // An empty text hides the button, as with the secondary action when there are no foods.
        button->setVisible(!text.isEmpty());
    };
    if (m_content == FoodsContent::NoFoods) {
        m_empty->setIcon(QStringLiteral("apple"));
        m_empty->setTitle(translate(QStringLiteral("mealwright.noFoods")));
        m_empty->setText({});
        label(action, translate(QStringLiteral("mealwright.addFood")));
        label(secondary, {});
        connect(action, &QPushButton::clicked, this, [this] { openCreateDialog({}); });
    } else {
        const QString query = m_search->text().trimmed();
        m_empty->setIcon(QStringLiteral("search"));
        m_empty->setTitle(quotedQueryText("search.noResultsFor", "query", query));
        m_empty->setText(translate(QStringLiteral("search.noResultsHint")));
        label(action, quotedQueryText("mealwright.createFoodNamed", "name", query));
        label(secondary, translate(QStringLiteral("search.clearSearch")));
        // The query is captured at render time, so the new food's name matches the title shown.
        connect(action, &QPushButton::clicked, this, [this, query] { openCreateDialog(query); });
        connect(secondary, &QPushButton::clicked, this, &FoodsScreen::clearSearch);
    }
    m_pages->setCurrentWidget(m_empty);
}

} // namespace sapor
