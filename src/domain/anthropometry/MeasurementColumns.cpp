/*
 * Converts a MeasurementRecord to and from a database row. Two constexpr tables pair each column
 * name with a member pointer, and all three functions walk those tables, so a column added there
 * is written, read and selected without further changes. Writing turns missing or non-finite
 * numbers into null and measured_at from ISO text into whole seconds; reading turns null back into
 * missing and seconds back into ISO text. synced_at, pending_sync and deleted_at are read and
 * listed but not written by measurementRow.
 */
#include "domain/anthropometry/MeasurementColumns.h"

#include "core/TimeColumns.h"
#include "store/Database.h"

#include <QStringList>
#include <array>
#include <cmath>

namespace sapor {

namespace {

using R = MeasurementRecord;

// Pairs a column name with the optional-number member it fills.
struct NumberColumn
{
    const char* name;
    R::Number R::*member;
};

// Pairs a column name with the optional-text member it fills.
struct TextColumn
{
    const char* name;
    R::Text R::*member;
};

// The table's order also sets the order of these columns in measurementColumnList.
constexpr std::array numberColumns{
    NumberColumn{"age_years", &R::age_years},
    NumberColumn{"weight_kg", &R::weight_kg},
    NumberColumn{"height_cm", &R::height_cm},
    NumberColumn{"sitting_height_cm", &R::sitting_height_cm},
    NumberColumn{"body_fat_pct", &R::body_fat_pct},
    NumberColumn{"waist_cm", &R::waist_cm},
    NumberColumn{"hip_cm", &R::hip_cm},
    NumberColumn{"chest_cm", &R::chest_cm},
    NumberColumn{"arm_right_cm", &R::arm_right_cm},
    NumberColumn{"thigh_right_cm", &R::thigh_right_cm},
    NumberColumn{"calf_right_cm", &R::calf_right_cm},
    NumberColumn{"arm_left_cm", &R::arm_left_cm},
    NumberColumn{"thigh_left_cm", &R::thigh_left_cm},
    NumberColumn{"calf_left_cm", &R::calf_left_cm},
    NumberColumn{"head_cm", &R::head_cm},
    NumberColumn{"arm_flexed_tensed_cm", &R::arm_flexed_tensed_cm},
    NumberColumn{"forearm_cm", &R::forearm_cm},
    NumberColumn{"chest_mesosternal_cm", &R::chest_mesosternal_cm},
    NumberColumn{"thigh_upper_cm", &R::thigh_upper_cm},
    NumberColumn{"biacromial_cm", &R::biacromial_cm},
    NumberColumn{"chest_transverse_cm", &R::chest_transverse_cm},
    NumberColumn{"chest_anteroposterior_cm", &R::chest_anteroposterior_cm},
    NumberColumn{"biiliocristal_cm", &R::biiliocristal_cm},
    NumberColumn{"humerus_biepicondylar_cm", &R::humerus_biepicondylar_cm},
    NumberColumn{"femur_biepicondylar_cm", &R::femur_biepicondylar_cm},
    NumberColumn{"triceps_mm", &R::triceps_mm},
    NumberColumn{"subscapular_mm", &R::subscapular_mm},
    NumberColumn{"biceps_mm", &R::biceps_mm},
    NumberColumn{"suprailiac_mm", &R::suprailiac_mm},
    NumberColumn{"supraespinal_mm", &R::supraespinal_mm},
    NumberColumn{"abdominal_mm", &R::abdominal_mm},
    NumberColumn{"thigh_mm", &R::thigh_mm},
    NumberColumn{"calf_mm", &R::calf_mm},
    NumberColumn{"chest_mm", &R::chest_mm},
    NumberColumn{"midaxillary_mm", &R::midaxillary_mm},
    NumberColumn{"adipose_mass_kg", &R::adipose_mass_kg},
    NumberColumn{"adipose_mass_pct", &R::adipose_mass_pct},
    NumberColumn{"muscle_mass_kg", &R::muscle_mass_kg},
    NumberColumn{"muscle_mass_pct", &R::muscle_mass_pct},
    NumberColumn{"residual_mass_kg", &R::residual_mass_kg},
    NumberColumn{"residual_mass_pct", &R::residual_mass_pct},
    NumberColumn{"bone_mass_kg", &R::bone_mass_kg},
    NumberColumn{"bone_mass_pct", &R::bone_mass_pct},
    NumberColumn{"skin_mass_kg", &R::skin_mass_kg},
    NumberColumn{"skin_mass_pct", &R::skin_mass_pct},
    NumberColumn{"endomorph", &R::endomorph},
    NumberColumn{"mesomorph", &R::mesomorph},
    NumberColumn{"ectomorph", &R::ectomorph},
    NumberColumn{"somatocarta_x", &R::somatocarta_x},
    NumberColumn{"somatocarta_y", &R::somatocarta_y},
    NumberColumn{"bmi", &R::bmi},
    NumberColumn{"bsa_m2", &R::bsa_m2},
    NumberColumn{"whr", &R::whr},
    NumberColumn{"ponderal_index", &R::ponderal_index},
    NumberColumn{"bmr_kcal", &R::bmr_kcal},
    NumberColumn{"tem_mm", &R::tem_mm},
};

constexpr std::array textColumns{
    TextColumn{"bmr_formula", &R::bmr_formula},
    TextColumn{"protocol", &R::protocol},
    TextColumn{"caliper_brand", &R::caliper_brand},
    TextColumn{"scale_brand", &R::scale_brand},
    TextColumn{"tape_brand", &R::tape_brand},
    TextColumn{"anthropometrist_name", &R::anthropometrist_name},
    TextColumn{"photo_front_url", &R::photo_front_url},
    TextColumn{"photo_side_url", &R::photo_side_url},
    TextColumn{"photo_back_url", &R::photo_back_url},
    TextColumn{"notes", &R::notes},
};

// An invalid QVariant and a null one both count as absent.
bool holdsValue(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

QVariant nullable(const R::Number& number)
{
    // NaN and infinities are written as null, the same as a missing number.
    return number && std::isfinite(*number) ? QVariant(*number) : QVariant();
}

QVariant nullable(const R::Text& text)
{
    // A present but empty text is written as an empty string, not null, unlike nullableText.
    return text ? QVariant(*text) : QVariant();
}

QVariant nullableText(const QString& text)
{
    // For the fixed text fields an empty string is written as null. Reading null back through
    // toString gives an empty string again, so the round trip holds.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

R::Number numberOf(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A value that does not convert, such as the text "abc", leaves ok false and gives missing
    // rather than 0.
    return holdsValue(value) && ok && std::isfinite(number) ? R::Number(number) : std::nullopt;
}

R::Text isoOfSeconds(const QVariant& value)
{
    // Only a present value is converted; null stays missing instead of becoming second 0.
    return holdsValue(value) ? R::Text(isoFromSeconds(value.toLongLong())) : std::nullopt;
}

} // namespace

QVariantMap measurementRow(const MeasurementRecord& record)
{
    QVariantMap row{
        {QStringLiteral("id"), record.id},
        {QStringLiteral("client_id"), record.client_id},
        {QStringLiteral("measured_by"), nullableText(record.measured_by)},
        {QStringLiteral("sex"), nullableText(record.sex)},
        {QStringLiteral("formula_used"), nullableText(record.formula_used)},
    };
    const std::optional<qint64> measuredAtMs = msFromIso(record.measured_at);
    // A measured_at that does not parse is written as null.
    row.insert(QStringLiteral("measured_at"), measuredAtMs ? QVariant(secondsFromMs(*measuredAtMs)) : QVariant());
    for (const NumberColumn& column : numberColumns)
        row.insert(QLatin1String(column.name), nullable(record.*column.member));
    for (const TextColumn& column : textColumns)
        row.insert(QLatin1String(column.name), nullable(record.*column.member));
    return row;
}

MeasurementRecord measurementFromRow(const Row& row)
{
    MeasurementRecord record;
    record.id = row[QStringLiteral("id")].toString();
    record.client_id = row[QStringLiteral("client_id")].toString();
    record.measured_by = row[QStringLiteral("measured_by")].toString();
    record.measured_at = isoFromSeconds(row[QStringLiteral("measured_at")].toLongLong());
    record.sex = row[QStringLiteral("sex")].toString();
    record.formula_used = row[QStringLiteral("formula_used")].toString();
    for (const NumberColumn& column : numberColumns)
        record.*column.member = numberOf(row[QLatin1String(column.name)]);
    for (const TextColumn& column : textColumns) {
        const QVariant value = row[QLatin1String(column.name)];
        // Null reads as missing, while an empty string stays a present empty text, matching how
        // nullable writes it.
        record.*column.member = holdsValue(value) ? R::Text(value.toString()) : std::nullopt;
    }
    record.synced_at = isoOfSeconds(row[QStringLiteral("synced_at")]);
    // Any non-zero integer means pending; null converts to 0 and reads as false.
    record.pending_sync = row[QStringLiteral("pending_sync")].toLongLong() != 0;
    record.deleted_at = isoOfSeconds(row[QStringLiteral("deleted_at")]);
    return record;
}

QString measurementColumnList()
{
    // The nine fixed columns come first, followed by the number and text tables in their own
    // order.
    QStringList names{QStringLiteral("id"),          QStringLiteral("client_id"),    QStringLiteral("measured_by"),
                      QStringLiteral("measured_at"), QStringLiteral("sex"),          QStringLiteral("formula_used"),
                      QStringLiteral("synced_at"),   QStringLiteral("pending_sync"), QStringLiteral("deleted_at")};
    for (const NumberColumn& column : numberColumns)
        names.append(QLatin1String(column.name));
    for (const TextColumn& column : textColumns)
        names.append(QLatin1String(column.name));
    // Joined with ", " so the result can stand directly as an SQL select list.
    return names.join(QStringLiteral(", "));
}

} // namespace sapor
