/*
 * Keeps one State per FoodStore (local food list, search results, loading and searching flags,
 * last error) and emits changed after each update. Local reads and writes run through
 * whileLoading, which raises isLoading, records a readable error on failure and rethrows. A search
 * asks the backend once per name column, reads the local mirror meanwhile, publishes the local
 * matches at once, then publishes backend rows (less locally tombstoned ones) merged with local
 * rows. A sequence number makes an earlier search stale as soon as a newer search, cancelSearch or
 * reset bumps it. Updates and deletes check, inside the same transaction as the write, that the id
 * is a live custom food.
 */
#include "domain/foods/FoodStore.h"

#include "backend/BackendClient.h"
#include "backend/ErrorRules.h"
#include "backend/PostgrestQuery.h"
#include "core/SortCompare.h"
#include "core/Uuid.h"
#include "domain/foods/LocalFoodSearch.h"
#include "i18n/Languages.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "store/LocalWrite.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>
#include <vector>

namespace sapor {
namespace {

// Set by installFoodStore and read by useFoodStore; the store is not owned here.
FoodStore* processStore = nullptr;

const QString kFoods = QStringLiteral("foods");
const QString kCustomSource = QStringLiteral("custom");

// The backend columns searched for a language: its translation, and for English the base name.
QStringList backendSearchColumns(const QString& language)
{
    // A tag whose base is es or it searches only its translated column, so one backend read runs;
    // every other language, English included, searches name_en and name, so two reads run.
    const QString base = foodLanguageBase(language);
    if (base == QLatin1String("es") || base == QLatin1String("it"))
        return {translatedNameColumn(language)};
    return {QStringLiteral("name_en"), QStringLiteral("name")};
}

BackendRequest backendSearchRequest(const QString& column, const QString& query)
{
    // Each read matches case-insensitively anywhere in the column ("rice" becomes "*rice*") and
    // brings at most FOOD_RESULT_CAP rows, ordered by name.
    return PostgrestQuery::select(kFoods)
        .ilike(column, QLatin1Char('*') + query + QLatin1Char('*'))
        .order(QStringLiteral("name"))
        .limit(FOOD_RESULT_CAP)
        .request();
}

// The columns a custom food's values are written to.
QVariantMap customFoodColumns(const CustomFood& food)
{
    // An absent optional becomes a null QVariant, so the column is written as NULL.
    const auto orNull = [](const auto& value) { return value ? QVariant(*value) : QVariant(); };
    // Only the values the user types; addFood adds id, source, created_by and is_public itself,
    // and updateFood writes just these columns.
    return {
        {QStringLiteral("name"), food.name},
        {QStringLiteral("brand"), orNull(food.brand)},
        {QStringLiteral("serving_size"), food.serving_size},
        {QStringLiteral("serving_unit"), food.serving_unit},
        {QStringLiteral("calories"), food.calories},
        {QStringLiteral("protein"), food.protein},
        {QStringLiteral("carbs"), food.carbs},
        {QStringLiteral("fat"), food.fat},
        {QStringLiteral("fiber"), orNull(food.fiber)},
        {QStringLiteral("sugar"), orNull(food.sugar)},
    };
}

// Every read's answer, or its failure: the reads run side by side and each is awaited to its end.
struct BackendAnswers
{
    // Foods of every read that answered, in read order; a food matched by both name_en and name
    // appears twice here, and mergeFoodResults keeps one.
    QList<Food> rows;
    // Only the first failure is kept; later ones are dropped.
    std::exception_ptr firstError;
    // True once any read answered, even with no rows, which tells a real empty result from a
    // failed search.
    bool anyAnswered = false;
};

// Awaits the reads one by one; a failing read is caught so the reads after it are still awaited
// and their rows kept.
QCoro::Task<BackendAnswers> collect(std::vector<QCoro::Task<QJsonValue>> reads)
{
    BackendAnswers answers;
    for (QCoro::Task<QJsonValue>& read : reads) {
        try {
            const QJsonValue answer = co_await std::move(read);
            answers.anyAnswered = true;
            // A non-array answer yields an empty array: it counts as answered with no rows.
            for (const QJsonValue& row : answer.toArray()) {
                if (std::optional<Food> food = foodFromJson(row.toObject()))
                    answers.rows.append(std::move(*food));
            }
        } catch (...) {
            if (!answers.firstError)
                answers.firstError = std::current_exception();
        }
    }
    co_return answers;
}

// The backend's rows without the custom foods deleted here whose server delete is still to be
// pushed.
QList<Food> withoutLocallyDeleted(QList<Food> rows, Database& db)
{
    // A failed tombstone read is only logged and the rows stay unfiltered, so the search still
    // publishes.
    QSet<QString> deleted;
    try {
        for (const Row& row : db.query(QStringLiteral("SELECT id FROM foods WHERE deleted_at IS NOT NULL")))
            deleted.insert(row.values().first().toString());
    } catch (const std::exception& error) {
        qWarning().noquote() << "[foods] reading deleted foods failed:" << error.what();
    }
    // Without this, a custom food deleted here would come back from the backend until the delete
    // is pushed.
    rows.removeIf([&deleted](const Food& food) { return deleted.contains(food.id); });
    return rows;
}

} // namespace

QList<Food> mergeFoodResults(const QList<Food>& backendRows, const QList<Food>& localRows, const QString& language)
{
    QList<Food> merged;
    QHash<QString, qsizetype> indexById;
    // put keeps the position where an id first appeared and lets the later row replace its value,
    // so local rows, put second, win.
    const auto put = [&](const Food& food) {
        const auto found = indexById.constFind(food.id);
        if (found != indexById.constEnd()) {
            merged[*found] = food;
        } else {
            indexById.insert(food.id, merged.size());
            merged.append(food);
        }
    };
    for (const Food& food : backendRows)
        put(food);
    // Example: backend [A(id1), B(id2)], local [A'(id1), C(id3)] gives [A', B, C] before sorting.
    for (const Food& food : localRows)
        put(food);
    const SortComparator collation(foodLanguageBase(language));
    // A stable sort keeps insertion order among equal names, so backend order decides ties.
    std::stable_sort(merged.begin(), merged.end(), [&collation](const Food& a, const Food& b) {
        return collation.compare(a.name, b.name) < 0;
    });
    // Cut after sorting: 50 backend rows and 10 new local rows make 60, and the 50 first by name
    // remain, local or not.
    if (merged.size() > FOOD_RESULT_CAP)
        merged.resize(FOOD_RESULT_CAP);
    return merged;
}

FoodStore::FoodStore(LocalDatabase& local, BackendClient& backend, std::function<QString()> language, QObject* parent)
    : QObject(parent), m_local(local), m_backend(backend), m_language(std::move(language))
{
}

template <typename Work>
auto FoodStore::whileLoading(Work&& work)
{
    // Flags are set and changed emitted before the work, so the view shows loading; an error left
    // by an earlier call is cleared here.
    m_state.isLoading = true;
    m_state.error.reset();
    Q_EMIT changed();
    try {
        // A void work has no result to hold, so it needs its own branch; `auto result = work()`
        // would not compile for it.
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            m_state.isLoading = false;
            Q_EMIT changed();
        } else {
            // The result is held while the flags are reset, then returned.
            auto result = work();
            m_state.isLoading = false;
            Q_EMIT changed();
            return result;
        }
    } catch (const std::exception& error) {
        m_state.error = friendlyErrorMessage(error);
        m_state.isLoading = false;
        Q_EMIT changed();
        // Rethrowing keeps the original exception for the caller after the error is recorded.
        throw;
    }
}

void FoodStore::loadFoods()
{
    whileLoading([this] {
        const QList<Row> rows = m_local.database().query(
            QStringLiteral("SELECT %1 FROM foods WHERE deleted_at IS NULL ORDER BY name LIMIT ?").arg(FOOD_COLUMNS),
            {FOOD_LIST_LIMIT});
        QList<Food> foods;
        foods.reserve(rows.size());
        for (const Row& row : rows)
            foods.append(foodFromRow(row));
        // Replaced only after every row is read, so on failure the previous list stays.
        m_state.foods = std::move(foods);
    });
}

QCoro::Task<void> FoodStore::searchFoods(QString query)
{
    // Each call bumps the counter, so only the newest search passes isCurrent.
    const quint64 sequence = ++m_searchSequence;
    // Read once, so every read of this search uses the same language even if it changes meanwhile.
    const QString language = m_language();
    m_state.isSearching = true;
    m_state.error.reset();
    Q_EMIT changed();

    // The backend reads start first and run while the mirror is read.
    std::vector<QCoro::Task<QJsonValue>> reads;
    for (const QString& column : backendSearchColumns(language))
        reads.push_back(m_backend.call(backendSearchRequest(column, query)));
    QCoro::Task<BackendAnswers> backend = collect(std::move(reads));

    QList<Food> localRows;
    try {
        // A local failure is only logged: localRows stays empty and the backend answer decides the
        // outcome.
        localRows = searchLocalFoods(m_local.database(), query, language);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[foods] local search failed:" << error.what();
    }
    // An empty local result is not published, so the previous results stay visible until the
    // backend answers.
    if (isCurrent(sequence) && !localRows.isEmpty())
        publishResults(localRows);

    // The store may be destroyed while the coroutine is suspended; self is checked before any
    // member is touched again.
    QPointer<FoodStore> self(this);
    const BackendAnswers answers = co_await std::move(backend);
    // A stale search leaves isSearching to whoever made it stale: cancelSearch and reset clear it,
    // and a newer search owns it.
    if (!self || !self->isCurrent(sequence))
        co_return;
    // No read answered: with local matches already shown, they stand and no error is set; only
    // with neither local matches nor any backend answer does the search fail.
    if (!answers.anyAnswered) {
        m_state.isSearching = false;
        if (localRows.isEmpty() && answers.firstError) {
            m_state.error = friendlyErrorMessage(answers.firstError);
            Q_EMIT changed();
            std::rethrow_exception(answers.firstError);
        }
        Q_EMIT changed();
        co_return;
    }
    m_state.isSearching = false;
    // At least one read answered, so the merged list replaces the results even when it is empty.
    publishResults(mergeFoodResults(withoutLocallyDeleted(answers.rows, m_local.database()), localRows, language));
}

void FoodStore::publishResults(QList<Food> results)
{
    m_state.searchResults = std::move(results);
    Q_EMIT changed();
}

void FoodStore::cancelSearch()
{
    // The search in flight then fails isCurrent after its backend reads and publishes nothing.
    ++m_searchSequence;
    m_state.isSearching = false;
    Q_EMIT changed();
}

QString FoodStore::addFood(const CustomFood& food, const QString& creatorId)
{
    return whileLoading([&] {
        QVariantMap row = customFoodColumns(food);
        // A fresh UUID, so the food needs no server round trip to get its id.
        const QString id = newUuid();
        row.insert(QStringLiteral("id"), id);
        row.insert(QStringLiteral("source"), kCustomSource);
        row.insert(QStringLiteral("created_by"), creatorId);
        // is_public 0 and source custom make it a custom food, the kind isLiveCustomFood accepts.
        row.insert(QStringLiteral("is_public"), 0);
        LocalWrite(m_local).insert(kFoods, row);
        return id;
    });
}

bool FoodStore::isLiveCustomFood(const QString& id) const
{
    // Catalogue foods and tombstoned custom foods both fail this check, so update and delete
    // refuse them.
    return m_local.database()
        .queryValue(QStringLiteral("SELECT 1 FROM foods WHERE id = ? AND source = ? AND deleted_at IS NULL"),
                    {id, kCustomSource})
        .isValid();
}

bool FoodStore::updateFood(const QString& id, const CustomFood& food)
{
    return whileLoading([&] {
        bool updated = false;
        LocalWrite(m_local).transaction([&](LocalWrite& write) {
            // && skips the write when the check fails; updated is also false when update reports
            // no row written.
            updated = isLiveCustomFood(id) && write.update(kFoods, id, customFoodColumns(food));
        });
        return updated;
    });
}

QStringList FoodStore::mealPlansUsingFood(const QString& id) const
{
    QStringList names;
    // EXISTS lists a plan once however many of its items use the food.
    const QList<Row> rows = m_local.database().query(
        QStringLiteral("SELECT p.name FROM meal_plans p WHERE p.deleted_at IS NULL AND EXISTS ("
                       "SELECT 1 FROM meal_plan_days d JOIN meals m ON m.meal_plan_day_id = d.id "
                       "JOIN meal_items i ON i.meal_id = m.id "
                       "WHERE d.meal_plan_id = p.id AND i.food_id = ? AND i.deleted_at IS NULL) ORDER BY p.name"),
        {id});
    for (const Row& row : rows)
        names.append(row.values().first().toString());
    return names;
}

FoodStore::Deletion FoodStore::deleteFood(const QString& id)
{
    return whileLoading([&] {
        // Stays NotFound when the id is not a live custom food or the tombstone writes nothing.
        Deletion outcome = Deletion::NotFound;
        // The check and the tombstone in one transaction: a pull cannot slip a plan item in between.
        LocalWrite(m_local).transaction([&](LocalWrite& write) {
            if (!isLiveCustomFood(id))
                return;
            // Any plan using the food keeps it, and the transaction writes nothing.
            if (!mealPlansUsingFood(id).isEmpty()) {
                outcome = Deletion::InUse;
                return;
            }
            outcome = write.tombstone(kFoods, id) ? Deletion::Deleted : Deletion::NotFound;
        });
        // Only searchResults is pruned; the foods list keeps the food until loadFoods runs again.
        if (outcome == Deletion::Deleted)
            m_state.searchResults.removeIf([&id](const Food& food) { return food.id == id; });
        return outcome;
    });
}

void FoodStore::reset()
{
    // Bumped before the state is cleared, so a search suspended on the backend cannot publish into
    // the fresh state.
    ++m_searchSequence;
    m_state = initialFoodState;
    Q_EMIT changed();
}

FoodStore& useFoodStore()
{
    Q_ASSERT_X(processStore, "useFoodStore", "the application installs the food store at start-up");
    return *processStore;
}

void installFoodStore(FoodStore* store)
{
    // A later call replaces the installed store.
    processStore = store;
}

} // namespace sapor
