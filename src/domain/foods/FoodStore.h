#pragma once

#include "domain/foods/Food.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace sapor {

class BackendClient;
class LocalDatabase;

// What the nutritionist types for a custom food. Nutrients are per serving_size of serving_unit.
struct CustomFood
{
    QString name;
    std::optional<QString> brand;
    double serving_size = 100;
    QString serving_unit = QStringLiteral("g");
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    std::optional<double> fiber;
    std::optional<double> sugar;
};

// The foods that meal plan items point at: the local list, the search over the mirror and the
// backend at once, and the nutritionist's custom foods (written locally, marked pending).
class FoodStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<Food> foods;
        QList<Food> searchResults;
        bool isLoading = false;
        bool isSearching = false;
        std::optional<QString> error;
    };

    // `language` answers the interface language (a tag such as "es-AR") when a search starts.
    FoodStore(LocalDatabase& local, BackendClient& backend, std::function<QString()> language,
              QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // foods = the local foods of both kinds by name, deleted ones left out, at most
    // FOOD_LIST_LIMIT. A failure sets error and is rethrown.
    void loadFoods();

    // Searches the mirror, publishing its matches at once, and the backend by the name columns
    // of the language; then publishes both merged by id (local rows win), sorted by name, at
    // most FOOD_RESULT_CAP. Only the newest search publishes anything. Throws only when the
    // mirror found nothing and no backend read answered. `query` is trimmed and not empty.
    QCoro::Task<void> searchFoods(QString query);

    // Makes the search in flight stale; searchResults stay.
    void cancelSearch();

    // Inserts a custom food of the creator, pending, and returns its id. The list is not
    // reloaded. A failure sets error and is rethrown.
    QString addFood(const CustomFood& food, const QString& creatorId);

    // Rewrites the values of one of the user's custom foods, pending. False, with nothing
    // written, when there is no custom food with this id. A failure sets error and is rethrown.
    bool updateFood(const QString& id, const CustomFood& food);

    // The names of the meal plans that hold an item of this food, by name; deleted plans and
    // items are left out. Throws DatabaseError.
    QStringList mealPlansUsingFood(const QString& id) const;

    enum class Deletion { Deleted, InUse, NotFound };
    // Deletes one of the user's custom foods by tombstone, pending, so the push deletes it on the
    // server. A food that a meal plan still uses is kept (InUse); NotFound when there is no
    // custom food with this id. Nothing is written unless Deleted. A deleted food leaves
    // searchResults; the list is not reloaded. A failure sets error and is rethrown.
    Deletion deleteFood(const QString& id);

    // Sign-out: back to the initial state; a search in flight becomes stale.
    void reset();

Q_SIGNALS:
    void changed();

private:
    // Runs a local read or write with isLoading set; a failure sets error and is rethrown.
    template <typename Work>
    auto whileLoading(Work&& work);
    bool isCurrent(quint64 sequence) const { return sequence == m_searchSequence; }
    bool isLiveCustomFood(const QString& id) const;
    void publishResults(QList<Food> results);

    LocalDatabase& m_local;
    BackendClient& m_backend;
    std::function<QString()> m_language;
    State m_state;
    quint64 m_searchSequence = 0;
};

inline const FoodStore::State initialFoodState{};

// Backend rows and local rows merged by id (a local row replaces the backend row of its id),
// sorted by name in the collation of the language, at most FOOD_RESULT_CAP.
QList<Food> mergeFoodResults(const QList<Food>& backendRows, const QList<Food>& localRows, const QString& language);

// The process-wide store, installed by the application at start-up.
FoodStore& useFoodStore();
void installFoodStore(FoodStore* store);

} // namespace sapor
