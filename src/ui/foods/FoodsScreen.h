#pragma once

#include "domain/foods/FoodStore.h"
#include "ui/foods/CustomFoodDialog.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace sapor {


class EmptyState;
class FoodTableModel;
class ShellSession;
class TextField;
class Toasts;

// What the content area of the foods screen shows.
enum class FoodsContent { Placeholders, NoFoods, NoMatches, Table };

// The list the screen shows: the search results while a search text is typed, else the local foods.
const QList<Food>& displayedFoods(const FoodStore::State& state, bool searchActive);
// `searchRunning`: a search is scheduled or in flight.
FoodsContent foodsContent(const FoodStore::State& state, bool searchActive, bool searchRunning);

// The food library: the local foods, a search of the mirror and the backend as the user types,
// and the dialog that creates a custom food.
class FoodsScreen final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SEARCH_DELAY_MS = 300;

    FoodsScreen(FoodStore& store, ShellSession& session, Toasts& toasts, QWidget* parent = nullptr);
    ~FoodsScreen() override;

    FoodsContent content() const { return m_content; }
    TextField* searchField() const { return m_search; }
    QTableView* table() const { return m_table; }
    FoodTableModel* model() const { return m_model; }
    EmptyState* emptyState() const { return m_empty; }
    QLabel* countLabel() const { return m_count; }
    QLabel* cappedNote() const { return m_capped; }
    QLabel* searchError() const { return m_error; }
    QPushButton* addButton() const { return m_add; }
    CustomFoodDialog* dialog() const { return m_dialog; }

protected:
    // The Delete key on the table deletes the user's own custom food under the cursor.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makePlaceholders();
    void searchEdited(const QString& text);
    void startSearch();
    void clearSearch();
    void openCreateDialog(const QString& name);
    // Enter or a double click on a custom food of the user opens it for editing.
    void openEditDialog(const QModelIndex& index);
    void editFood(const Food& food);
    void deleteFood(const Food& food);
    // The current row's food when it is a custom food of the user.
    std::optional<Food> currentOwnFood() const;
    bool isOwnCustomFood(const Food& food) const;
    // The action button (edit, delete) of each row that holds a custom food of the user; the
    // column is hidden when there is none.
    void installRowActions();
    // What the custom food dialog is opened for: its texts and the store write of its values
    // (false when nothing was written).
    struct DialogPurpose
    {
        QString title;
        QString submitLabel;
        QString savedText;
        const char* failureLog;
        std::function<bool(const CustomFood&, const QString& userId)> save;
    };
    void openDialog(const CustomFoodForm& form, DialogPurpose purpose);
    void loadFoods();
    bool searchActive() const;
    void render();
    void showEmptyState();

    FoodStore& m_store;
    ShellSession& m_session;
    Toasts& m_toasts;
    QTimer m_searchDelay;
    FoodsContent m_content = FoodsContent::Placeholders;

    QLabel* m_count = nullptr;
    QPushButton* m_add = nullptr;
    TextField* m_search = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_capped = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_placeholders = nullptr;
    EmptyState* m_empty = nullptr;
    QTableView* m_table = nullptr;
    FoodTableModel* m_model = nullptr;
    QPointer<CustomFoodDialog> m_dialog;
};

} // namespace sapor
