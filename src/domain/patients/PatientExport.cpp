/*
 * Builds the JSON export of one patient from the rows that readPatientExportRows gathers, and
 * names the file it is saved under. exportPatientData is the entry point: it reads the rows once,
 * then patientOf, measurementsOf and mealPlansOf each turn one part of them into JSON, with
 * measurementOf and derivedOf shaping each measurement. Meal plans are rebuilt as a tree by
 * grouping the flat day, meal and item lists under their parent ids. patientExportFileName takes a
 * finished document and builds a slug from the patient's name with fileNameSlug, and is
 * independent of the database.
 */
#include "domain/patients/PatientExport.h"

#include "core/TimeColumns.h"
#include "domain/patients/PatientExportReads.h"
#include "store/RowValues.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace sapor {
namespace {

// Longest slug kept in a file name; patientExportFileName trims again after the cut, so a name can
// end up shorter.
constexpr qsizetype kMaxSlugLength = 100;

// Sync columns that say nothing about the measurement and are left out of each exported
// measurement.
const QStringList kBookkeepingColumns{"pending_sync", "synced_at", "deleted_at"};

// Turns a snake_case column into a JSON key, e.g. "measured_at" becomes "measuredAt" and "bsa_m2"
// becomes "bsaM2"; empty pieces from doubled underscores are skipped, and an empty column gives an
// empty key.
QString lowerCamel(const QString& column)
{
    const QStringList words = column.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString name = words.value(0);
    for (qsizetype i = 1; i < words.size(); ++i)
        name += words[i].left(1).toUpper() + words[i].mid(1);
    return name;
}

// Missing values, as isPresent judges them, become JSON null rather than an empty or zero value.
QJsonValue jsonOf(const QVariant& value)
{
    return isPresent(value) ? QJsonValue::fromVariant(value) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonOf(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Time columns hold whole seconds; anything else is no instant.
QJsonValue instantOf(const QVariant& seconds)
{
    // Seconds are cut to whole seconds by the qint64 cast before formatting; a value numberOrNone
    // rejects gives null.
    const std::optional<double> value = numberOrNone(seconds);
    return value ? QJsonValue(isoFromSeconds(qint64(*value))) : QJsonValue(QJsonValue::Null);
}

// Zero and negative numbers count as absent, so a stored 0 never stands in for a real body measure
// or index.
std::optional<double> positive(const QVariant& value)
{
    const std::optional<double> number = numberOrNone(value);
    return number && *number > 0 ? number : std::nullopt;
}

// The stored index when it is usable, else the one computed from the measurement.
std::optional<double> storedOr(const QVariant& stored, std::optional<double> computed)
{
    // A stored index of 0 or less falls through to the computed one, e.g. a stored bmi of 0 with
    // 70 kg and 175 cm exports about 22.9.
    const std::optional<double> kept = positive(stored);
    return kept ? kept : computed;
}

// Each index is the stored value when positive, else computed from positive weight, height, waist
// and hip, else null.
QJsonObject derivedOf(const Row& measurement)
{
    const std::optional<double> weight = positive(measurement["weight_kg"]);
    const std::optional<double> height = positive(measurement["height_cm"]);
    const std::optional<double> waist = positive(measurement["waist_cm"]);
    const std::optional<double> hip = positive(measurement["hip_cm"]);
    // Every formula but the waist-to-hip ratio needs both weight and height; if either is missing
    // or not positive, those indices are null unless stored.
    const bool sized = weight && height;
    auto whenSized = [&](auto formula) { return sized ? std::optional(formula(*weight, *height)) : std::nullopt; };
    return {
        {"bmi", jsonOf(storedOr(measurement["bmi"], whenSized([](double w, double h) { return w / std::pow(h / 100, 2); })))},
        {"bsaM2", jsonOf(storedOr(measurement["bsa_m2"], whenSized([](double w, double h) {
             // Weight and height are each raised to a fixed power and scaled, giving the value
             // stored under bsa_m2; the ponderal index below is height over the cube root of
             // weight, e.g. 175 / cbrt(70) is about 42.5.
             return 0.007184 * std::pow(w, 0.425) * std::pow(h, 0.725);
         })))},
        {"whr", jsonOf(storedOr(measurement["whr"], waist && hip ? std::optional(*waist / *hip) : std::nullopt))},
        {"ponderalIndex", jsonOf(storedOr(measurement["ponderal_index"],
                                          whenSized([](double w, double h) { return h / std::cbrt(w); })))},
    };
}

// Every column except the bookkeeping ones is copied under its camel-case key; columns ending in
// "_at" are treated as second counts and written as ISO instants.
QJsonObject measurementOf(const Row& row)
{
    QJsonObject measurement;
    for (const QString& column : row.columns()) {
        if (kBookkeepingColumns.contains(column))
            continue;
        measurement.insert(lowerCamel(column), column.endsWith(QLatin1String("_at")) ? instantOf(row[column])
                                                                                    : jsonOf(row[column]));
    }
    // Inserted after the columns, so "derived" always holds the computed indices even if the row
    // had a column of that name.
    measurement.insert(QStringLiteral("derived"), derivedOf(row));
    return measurement;
}

// Measurements are shaped first and sorted afterwards, because the sort key is the ISO text made
// from measured_at.
QJsonArray measurementsOf(const QList<Row>& rows)
{
    QList<QJsonObject> measurements;
    for (const Row& row : rows)
        measurements.append(measurementOf(row));
    // ISO text sorts in time order; a missing date sorts first.
    std::stable_sort(measurements.begin(), measurements.end(), [](const QJsonObject& a, const QJsonObject& b) {
        // A missing or null measuredAt reads as an empty string; stable_sort keeps the read order
        // among equal dates.
        return a.value("measuredAt").toString() < b.value("measuredAt").toString();
    });
    QJsonArray array;
    for (const QJsonObject& measurement : measurements)
        array.append(measurement);
    return array;
}

// Profile fields are null when the profile row is missing, except email, which is then an empty
// string; the goal comes from the relation row.
QJsonObject patientOf(const QString& clientId, const PatientExportRows& rows)
{
    const auto profileValue = [&](const char* column) {
        return rows.profile ? jsonOf((*rows.profile)[column]) : QJsonValue(QJsonValue::Null);
    };
    return {
        {"id", clientId},
        {"fullName", profileValue("full_name")},
        {"email", rows.profile ? (*rows.profile)["email"].toString() : QString()},
        {"sex", profileValue("sex")},
        {"birthDate", profileValue("birth_date")},
        {"goal", jsonOf(rows.relation["goal"])},
        {"defaultAnthroFormula", profileValue("default_anthro_formula")},
    };
}

// Children in the order read, grouped by their parent's id.
using ChildRows = QHash<QString, QList<const Row*>>;

// Pointers into rows stay valid only while that list lives and is unchanged; mealPlansOf uses the
// result before returning.
ChildRows byParent(const QList<Row>& rows, const char* parentColumn)
{
    ChildRows children;
    for (const Row& row : rows)
        children[row[parentColumn].toString()].append(&row);
    return children;
}

// Days, meals and items keep the order they were read in within each parent; a child whose parent
// is not exported is grouped but never reached.
QJsonArray mealPlansOf(const PatientExportRows& rows)
{
    const auto daysOf = byParent(rows.days, "meal_plan_id");
    const auto mealsOf = byParent(rows.meals, "meal_plan_day_id");
    const auto itemsOf = byParent(rows.items, "meal_id");
    QJsonArray plans;
    for (const Row& plan : rows.plans) {
        QJsonArray days;
        // value() on a missing id gives an empty list, so a plan without days exports an empty
        // "days" array.
        for (const Row* day : daysOf.value(plan["id"].toString())) {
            QJsonArray meals;
            for (const Row* meal : mealsOf.value((*day)["id"].toString())) {
                QJsonArray items;
                for (const Row* item : itemsOf.value((*meal)["id"].toString())) {
                    // A food id with no name in foodNames exports foodName as null; the item is
                    // still listed.
                    const QString foodId = (*item)["food_id"].toString();
                    items.append(QJsonObject{
                        {"foodName", rows.foodNames.contains(foodId) ? QJsonValue(rows.foodNames.value(foodId))
                                                                     : QJsonValue(QJsonValue::Null)},
                        {"quantity", jsonOf((*item)["quantity"])},
                        {"servingSize", jsonOf((*item)["serving_size"])},
                        {"servingUnit", jsonOf((*item)["serving_unit"])},
                        {"calories", jsonOf((*item)["calories"])},
                        {"protein", jsonOf((*item)["protein"])},
                        {"carbs", jsonOf((*item)["carbs"])},
                        {"fat", jsonOf((*item)["fat"])},
                    });
                }
                meals.append(QJsonObject{{"mealType", jsonOf((*meal)["meal_type"])},
                                         {"notes", jsonOf((*meal)["notes"])},
                                         {"items", items}});
            }
            days.append(QJsonObject{{"dayName", jsonOf((*day)["day_name"])}, {"meals", meals}});
        }
        // isActive is true for any non-zero stored integer and false for null, since toLongLong
        // then yields 0.
        plans.append(QJsonObject{
            {"id", jsonOf(plan["id"])},
            {"name", jsonOf(plan["name"])},
            {"description", jsonOf(plan["description"])},
            {"isActive", plan["is_active"].toLongLong() != 0},
            {"targetCalories", jsonOf(plan["target_calories"])},
            {"targetProtein", jsonOf(plan["target_protein"])},
            {"targetCarbs", jsonOf(plan["target_carbs"])},
            {"targetFat", jsonOf(plan["target_fat"])},
            {"waterTargetMl", jsonOf(plan["water_target_ml"])},
            {"endDate", jsonOf(plan["end_date"])},
            {"createdAt", instantOf(plan["created_at"])},
            {"days", days},
        });
    }
    return plans;
}

} // namespace

// Nothing is exported when the professional has no live nutrition relation with the client, so no
// part of the document is built.
std::optional<QJsonObject> exportPatientData(Database& db, const QString& professionalId, const QString& clientId,
                                             const QDateTime& now)
{
    // All reads happen here, before any JSON is made.
    const std::optional<PatientExportRows> rows = readPatientExportRows(db, professionalId, clientId);
    if (!rows)
        return std::nullopt;
    return QJsonObject{
        {"format", "altavia-patient-export"},
        {"version", 1},
        {"exportedAt", isoFromMs(now.toMSecsSinceEpoch())},
        {"patient", patientOf(clientId, *rows)},
        {"measurements", measurementsOf(rows->measurements)},
        {"mealPlans", mealPlansOf(*rows)},
    };
}

// Example: "José  Ñúñez!" decomposes, drops its accents, lowers to "jose  nunez!" and becomes
// "jose-nunez"; an empty or all-symbol text gives an empty slug.
QString fileNameSlug(const QString& text)
{
    QString withoutMarks;
    // Decomposition splits an accented letter into its base letter and a combining mark in U+0300
    // to U+036F, which the test below drops; letters that do not decompose, such as "ß", become
    // separators.
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.unicode() < 0x300 || c.unicode() > 0x36f)
            withoutMarks.append(c);
    }
    QString slug;
    for (QChar c : withoutMarks.toLower()) {
        // Each run of characters outside a-z and 0-9 collapses into one "-", because a hyphen is
        // added only when the slug does not already end in one.
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (kept)
            slug.append(c);
        else if (!slug.endsWith(QLatin1Char('-')))
            slug.append(QLatin1Char('-'));
    }
    // The loop above can leave one hyphen at each end, e.g. from leading spaces; these are
    // stripped.
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

QString patientExportFileName(const QJsonObject& document, const QDateTime& now)
{
    const QJsonObject patient = document.value("patient").toObject();
    QString name;
    // The first of full name, e-mail and id that is not blank wins; if all are blank the id's text
    // stays and the slug is empty.
    for (const char* key : {"fullName", "email", "id"}) {
        name = patient.value(key).toString();
        if (!name.trimmed().isEmpty())
            break;
    }
    // A cut slug keeps the date in names that file systems would otherwise shorten.
    QString slug = fileNameSlug(name).left(kMaxSlugLength);
    // The cut at kMaxSlugLength can land right after a separator, so trailing hyphens are removed
    // again.
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    // The date is taken in UTC, so near midnight it can differ from the local date.
    const QString date = now.toUTC().date().toString(Qt::ISODate);
    // With an empty slug the name carries only the date rather than a doubled hyphen.
    return slug.isEmpty() ? QStringLiteral("altavia-patient-%1.json").arg(date)
                          : QStringLiteral("altavia-patient-%1-%2.json").arg(slug, date);
}

} // namespace sapor
