/*
 * Maps each measurement tab to a fixed string key and holds the single table of number fields that
 * the measurement dialog lays out. The table is a function-local static, so it is built on the
 * first call and every later call gets the same list by reference. The first five entries use the
 * shared field-name constants and have isSite false. The remaining entries use literal names and
 * have isSite true. Entries are grouped by tab in the same order as the enum: metadata, basics,
 * diameters, perimeters, then skinfolds. The preview tab has no number fields.
 */
#include "ui/anthropometry/MeasurementFields.h"

#include "domain/anthropometry/MeasurementForm.h"

namespace sapor {

// Each enumerator has its own case, so the key always matches the enumerator's spelling.
QString measurementTabKey(MeasurementTab tab)
{
    switch (tab) {
    case MeasurementTab::metadata: return QStringLiteral("metadata");
    case MeasurementTab::basics: return QStringLiteral("basics");
    case MeasurementTab::diameters: return QStringLiteral("diameters");
    case MeasurementTab::perimeters: return QStringLiteral("perimeters");
    case MeasurementTab::skinfolds: return QStringLiteral("skinfolds");
    case MeasurementTab::preview: return QStringLiteral("preview");
    }
    // Reached only for a value outside the six enumerators, such as an integer cast to
    // MeasurementTab; the caller then gets an empty QString.
    return {};
}

// A field's form name and its label key can differ. For example, "chestAnteroposterior" is
// labelled through "chestAp" and "waist" through "waistMin", so a lookup by one must never assume
// the other.
const QList<NumberFieldDefinition>& numberFieldDefinitions()
{
    using T = MeasurementTab;
    // C++ initialises this static once, even if several threads make the first call at the same
    // time. Adding a field only means adding a row here, placed where it should appear within its
    // tab.
    static const QList<NumberFieldDefinition> definitions{
        {ageOverrideField, QStringLiteral("ageOverride"), T::metadata, false},
        {temField, QStringLiteral("tem"), T::metadata, false},
        {weightField, QStringLiteral("weightKg"), T::basics, false},
        {heightField, QStringLiteral("heightCm"), T::basics, false},
        {sittingHeightField, QStringLiteral("sittingHeightCm"), T::basics, false},
        {QStringLiteral("biacromial"), QStringLiteral("biacromial"), T::diameters, true},
        {QStringLiteral("chestTransverse"), QStringLiteral("chestTransverse"), T::diameters, true},
        {QStringLiteral("chestAnteroposterior"), QStringLiteral("chestAp"), T::diameters, true},
        {QStringLiteral("biiliocristal"), QStringLiteral("biiliocristal"), T::diameters, true},
        {QStringLiteral("humerusBiepicondylar"), QStringLiteral("humerus"), T::diameters, true},
        {QStringLiteral("femurBiepicondylar"), QStringLiteral("femur"), T::diameters, true},
        {QStringLiteral("head"), QStringLiteral("head"), T::perimeters, true},
        {QStringLiteral("armRelaxed"), QStringLiteral("armRelaxed"), T::perimeters, true},
        {QStringLiteral("armFlexedTensed"), QStringLiteral("armFlexed"), T::perimeters, true},
        {QStringLiteral("forearm"), QStringLiteral("forearm"), T::perimeters, true},
        {QStringLiteral("chestMesosternal"), QStringLiteral("chestMeso"), T::perimeters, true},
        {QStringLiteral("waist"), QStringLiteral("waistMin"), T::perimeters, true},
        {QStringLiteral("hip"), QStringLiteral("hipMax"), T::perimeters, true},
        {QStringLiteral("thighUpper"), QStringLiteral("thighUpper"), T::perimeters, true},
        {QStringLiteral("thighMid"), QStringLiteral("thighMid"), T::perimeters, true},
        {QStringLiteral("calfMax"), QStringLiteral("calfMax"), T::perimeters, true},
        {QStringLiteral("triceps"), QStringLiteral("triceps"), T::skinfolds, true},
        {QStringLiteral("subscapular"), QStringLiteral("subscapular"), T::skinfolds, true},
        {QStringLiteral("biceps"), QStringLiteral("biceps"), T::skinfolds, true},
        {QStringLiteral("suprailiac"), QStringLiteral("suprailiacJp"), T::skinfolds, true},
        {QStringLiteral("supraespinal"), QStringLiteral("supraespinalIsak"), T::skinfolds, true},
        {QStringLiteral("abdominal"), QStringLiteral("abdominal"), T::skinfolds, true},
        {QStringLiteral("frontThigh"), QStringLiteral("thighMedialSf"), T::skinfolds, true},
        {QStringLiteral("medialCalf"), QStringLiteral("calfMedialSf"), T::skinfolds, true},
        {QStringLiteral("chest"), QStringLiteral("chestSf"), T::skinfolds, true},
        {QStringLiteral("midaxillary"), QStringLiteral("midaxillarySf"), T::skinfolds, true},
    };
    // The reference refers to the static list, so it stays valid for the rest of the program.
    return definitions;
}

} // namespace sapor
