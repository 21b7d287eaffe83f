#include "sync/PushTables.h"

#include "core/Clock.h"
#include "core/TimeColumns.h"

namespace sapor {

QJsonValue jsonFromColumn(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    default:
        return QJsonValue(value.toString());
    }
}

namespace {

// Builds a server row from a local one, column by column.
class ServerRow
{
public:
    explicit ServerRow(const Row& local) : m_local(local) {}

    ServerRow& copy(const char* column, QJsonValue fallback = QJsonValue::Null)
    {
        const QJsonValue value = jsonFromColumn(m_local.value(QLatin1String(column)));
        m_json.insert(QLatin1String(column), value.isNull() ? fallback : value);
        return *this;
    }
    ServerRow& copyAll(std::initializer_list<const char*> columns, QJsonValue fallback = QJsonValue::Null)
    {
        for (const char* column : columns)
            copy(column, fallback);
        return *this;
    }
    // Epoch seconds sent as ISO 8601 UTC text.
    ServerRow& time(const char* column)
    {
        const QVariant value = m_local.value(QLatin1String(column));
        m_json.insert(QLatin1String(column), value.isNull() || !value.isValid()
                                                 ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(isoFromSeconds(value.toLongLong())));
        return *this;
    }
    // 1 is sent as true, anything else as false.
    ServerRow& flag(const char* column)
    {
        m_json.insert(QLatin1String(column), m_local.value(QLatin1String(column)).toLongLong() == 1);
        return *this;
    }
    ServerRow& set(const char* column, QJsonValue value)
    {
        m_json.insert(QLatin1String(column), value);
        return *this;
    }
    QJsonObject json() const { return m_json; }

private:
    const Row& m_local;
    QJsonObject m_json;
};

bool hasTombstone(const Row& row)
{
    const QVariant deletedAt = row.value(QStringLiteral("deleted_at"));
    return deletedAt.isValid() && !deletedAt.isNull();
}

std::optional<QJsonObject> mapProfile(const Row& row)
{
    return ServerRow(row)
        .copyAll({"id", "email"})
        .copy("full_name")
        .copy("role")
        .copy("avatar_url")
        .copy("language")
        .time("created_at")
        .set("updated_at", isoFromMs(appClock().nowMs()))
        .json();
}

std::optional<QJsonObject> mapRelation(const Row& row)
{
    return ServerRow(row)
        .copyAll({"id", "professional_id", "client_id"})
        .copy("service_type", QStringLiteral("nutrition"))
        .json();
}

std::optional<QJsonObject> mapMealPlan(const Row& row)
{
    return ServerRow(row)
        .copyAll({"id", "professional_id", "client_id", "name", "description"})
        .flag("is_active")
        .copyAll({"target_calories", "target_protein", "target_carbs", "target_fat", "water_target_ml", "end_date"})
        .time("created_at")
        .time("updated_at")
        .json();
}

std::optional<QJsonObject> mapDay(const Row& row)
{
    return ServerRow(row).copyAll({"id", "meal_plan_id", "day_name"}).copy("order", 0).json();
}

std::optional<QJsonObject> mapMeal(const Row& row)
{
    return ServerRow(row).copyAll({"id", "meal_plan_day_id", "meal_type", "notes"}).copy("order", 0).json();
}

std::optional<QJsonObject> mapMealItem(const Row& row)
{
    return ServerRow(row)
        .copyAll({"id", "meal_id", "food_id"})
        .copy("quantity", 1)
        .copy("serving_size", 0)
        .copy("serving_unit", QStringLiteral("g"))
        .copyAll({"calories", "protein", "carbs", "fat", "order"}, 0)
        .json();
}

std::optional<QJsonObject> mapFood(const Row& row)
{
    if (row.value(QStringLiteral("source")).toString() != QLatin1String("custom"))
        return std::nullopt;
    return ServerRow(row)
        .copyAll({"id", "name", "name_es", "name_it", "brand", "barcode"})
        .copy("serving_size", 0)
        .copy("serving_unit", QStringLiteral("g"))
        .copyAll({"calories", "protein", "carbs", "fat", "fiber"}, 0)
        .copyAll({"sugar", "sodium", "source", "source_id", "created_by"})
        .flag("is_public")
        .json();
}

std::optional<QJsonObject> mapMeasurement(const Row& row)
{
    static const QStringList localOnly = {QStringLiteral("synced_at"), QStringLiteral("pending_sync"),
                                          QStringLiteral("deleted_at")};
    QJsonObject json;
    for (const QString& column : row.columns()) {
        if (!localOnly.contains(column))
            json.insert(column, jsonFromColumn(row.value(column)));
    }
    const QVariant measuredAt = row.value(QStringLiteral("measured_at"));
    if (!measuredAt.isNull() && measuredAt.isValid())
        json.insert(QStringLiteral("measured_at"), isoFromSeconds(measuredAt.toLongLong()));
    return json;
}

} // namespace

QList<PushTable> pushTables()
{
    return {
        {QStringLiteral("profiles"), mapProfile, {}},
        {QStringLiteral("professional_clients"), mapRelation, hasTombstone},
        {QStringLiteral("meal_plans"), mapMealPlan, hasTombstone},
        {QStringLiteral("meal_plan_days"), mapDay, hasTombstone},
        {QStringLiteral("meals"), mapMeal, hasTombstone},
        {QStringLiteral("meal_items"), mapMealItem, hasTombstone},
        {QStringLiteral("foods"), mapFood, {}},
        {QStringLiteral("anthropometry"), mapMeasurement, hasTombstone},
    };
}

} // namespace sapor
