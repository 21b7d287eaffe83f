#pragma once

#include <QList>
#include <QString>

namespace sapor {

// The tabs of the measurement dialog, in their order.
enum class MeasurementTab { metadata, basics, diameters, perimeters, skinfolds, preview };

QString measurementTabKey(MeasurementTab tab);

// A number field of the dialog: its name in the form, its label key under
// "anthropometry.isak", its tab, and whether the formula decides if it is shown.
struct NumberFieldDefinition
{
    QString name;
    QString labelKey;
    MeasurementTab tab;
    bool isSite;
};

// Every number field, in the order the dialog lays them out.
const QList<NumberFieldDefinition>& numberFieldDefinitions();

} // namespace sapor
