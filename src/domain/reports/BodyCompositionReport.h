#pragma once

#include "domain/anthropometry/AnalysisTypes.h"
#include "domain/anthropometry/MeasurementRecord.h"

#include <QHash>
#include <functional>

namespace sapor {

struct BodyCompositionReportInput
{
    QString patientName;
    double patientAge = 0;
    Sex patientSex = Sex::male;
    int measurementNumber = 0;
    MeasurementRecord current;
    std::optional<MeasurementRecord> previous;
    QString language; // interface language code
};

// A catalogue text by dotted key with its {{placeholders}} filled from values.
using ReportText = std::function<QString(const QString& key, const QHash<QString, QString>& values)>;

// The five-page HTML document of the newest measurement against the one before it: results
// against the Phantom, Kerr fractionation, Phantom z-scores, energy and risk, somatotype. Every
// value from a record or typed by a user is escaped; catalogue texts go in as they are. The
// charts are PNG images inside the document, so the HTML alone is the whole report
// (ReportPaper.h prints it). Pure.
QString bodyCompositionReportHtml(const BodyCompositionReportInput& input, const ReportText& text);

} // namespace sapor
