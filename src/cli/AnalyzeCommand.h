#pragma once

#include <QByteArray>
#include <QString>
#include <QTextStream>

namespace sapor::cli {

// `analyze --formula KEY`: reads one analysis input as a JSON object and writes the analysis
// result as one JSON object on out, numbers unrounded, absent parts left out. A failure writes
// {"error": kind, "message": text} instead: the analysis error's kind, or "InvalidInput" for
// input that is not an analysis input. Returns the exit code: 0, or 1 on any failure.
int analyzeMeasurement(const QString& formulaKey, const QByteArray& inputJson, QTextStream& out);

} // namespace sapor::cli
