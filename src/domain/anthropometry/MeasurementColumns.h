#pragma once

#include "domain/anthropometry/MeasurementRecord.h"

#include <QVariantMap>

namespace sapor {

class Row;

// The columns of a row of anthropometry that a measurement record carries, both ways. Times
// are whole seconds in the mirror and ISO 8601 text in the record.
QVariantMap measurementRow(const MeasurementRecord& record);
MeasurementRecord measurementFromRow(const Row& row);

// The select list of every column measurementFromRow reads.
QString measurementColumnList();

} // namespace sapor
