/*
 * Builds one saved measurement record for tests. It fills a measurement form for a fixed female
 * patient with a value for every site, then runs the form through the same preparation the app
 * uses, so the record carries the analysis. Callers vary the date, weight, waist, triceps and
 * formula to get records they can compare. A stop in preparation is raised as an exception, so a
 * bad fixture fails loudly instead of returning a half-built record.
 */
#pragma once

#include "domain/anthropometry/MeasurementForm.h"

#include <stdexcept>

namespace sapor::testing {

// A woman measured twice a month apart with the full ISAK profile, saved the way the
// measurement dialog saves it (analysis included), and the report of the newer measurement.
inline MeasurementRecord demoMeasurement(const QString& date, double weightKg, double waistCm, double tricepsMm,
                                         Formula formula = Formula::kerr5)
{
    // The birth date is fixed, so the computed age depends only on the date passed in.
    const MeasurementPatient patient{QStringLiteral("client-1"), Sex::female, QStringLiteral("1991-06-14"), formula};
    MeasurementForm form = initialMeasurementForm(patient, QDate::fromString(date, Qt::ISODate));
    form.scaleBrand = QStringLiteral("Seca 769");
    form.tapeBrand = QStringLiteral("Lufkin W606");
    form.anthropometristName = QStringLiteral("Lucía Fernández");
    const QList<std::pair<QString, double>> typed{
        {temField, 0.8}, {weightField, weightKg}, {heightField, 165.2}, {sittingHeightField, 86.9},
        {QStringLiteral("biacromial"), 36.2}, {QStringLiteral("chestTransverse"), 26.1},
        {QStringLiteral("chestAnteroposterior"), 17.8}, {QStringLiteral("biiliocristal"), 27.9},
        {QStringLiteral("humerusBiepicondylar"), 5.9}, {QStringLiteral("femurBiepicondylar"), 8.9},
        {QStringLiteral("head"), 55.1}, {QStringLiteral("armRelaxed"), 27.4}, {QStringLiteral("armFlexedTensed"), 28.6},
        {QStringLiteral("forearm"), 23.3}, {QStringLiteral("chestMesosternal"), 86.5}, {QStringLiteral("waist"), waistCm},
        {QStringLiteral("hip"), 97.8}, {QStringLiteral("thighUpper"), 56.9}, {QStringLiteral("thighMid"), 51.7},
        {QStringLiteral("calfMax"), 35.4}, {QStringLiteral("triceps"), tricepsMm}, {QStringLiteral("subscapular"), 13.2},
        {QStringLiteral("biceps"), 7.1}, {QStringLiteral("suprailiac"), 16.4}, {QStringLiteral("supraespinal"), 12.6},
        {QStringLiteral("abdominal"), 21.3}, {QStringLiteral("frontThigh"), 25.8}, {QStringLiteral("medialCalf"), 15.2},
    };
    // QString::number writes dot decimals, which the form's number parsing accepts just like typed
    // text.
    for (const auto& [field, value] : typed)
        form.numbers.insert(field, QString::number(value));
    // The clock time is fixed, so repeated calls with the same arguments give the same record.
    const QDateTime now = QDateTime::fromString(date + QStringLiteral("T10:30:00"), Qt::ISODate);
    auto prepared = prepareMeasurement(form, patient, QStringLiteral("nutritionist-1"), now);
    // Without this check, a stop would surface as std::bad_variant_access from std::get. Throwing
    // with the stop's message tells the failing test why.
    if (!std::holds_alternative<MeasurementRecord>(prepared))
        throw std::logic_error(std::get<MeasurementProblem>(prepared).message.toStdString());
    return std::get<MeasurementRecord>(prepared);
}

} // namespace sapor::testing
