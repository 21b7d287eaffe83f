#pragma once

#include "domain/anthropometry/Formula.h"

#include <QLatin1String>
#include <array>
#include <optional>

namespace sapor {

enum class Sex { male, female };

// Breadths in cm.
struct Diameters
{
    std::optional<double> biacromial;
    std::optional<double> chestTransverse;
    std::optional<double> chestAnteroposterior;
    std::optional<double> biiliocristal;
    std::optional<double> humerusBiepicondylar;
    std::optional<double> femurBiepicondylar;
};

// Girths in cm.
struct Perimeters
{
    std::optional<double> head;
    std::optional<double> armRelaxed;
    std::optional<double> armFlexedTensed;
    std::optional<double> forearm;
    std::optional<double> chestMesosternal;
    std::optional<double> waist;
    std::optional<double> hip;
    std::optional<double> thighUpper;
    std::optional<double> thighMid;
    std::optional<double> calfMax;
};

// Skinfolds in mm. suprailiac is the iliac crest fold of Jackson-Pollock, supraespinal the
// ISAK supraspinale.
struct Skinfolds
{
    std::optional<double> triceps;
    std::optional<double> subscapular;
    std::optional<double> biceps;
    std::optional<double> suprailiac;
    std::optional<double> supraespinal;
    std::optional<double> abdominal;
    std::optional<double> frontThigh;
    std::optional<double> medialCalf;
    std::optional<double> chest;
    std::optional<double> midaxillary;
};

// One member of a measurement group with its name; the names are unique across the groups.
template <class Group>
struct Site
{
    std::optional<double> Group::*member;
    QLatin1String name;
};

inline constexpr std::array<Site<Diameters>, 6> diameterSites{{
    {&Diameters::biacromial, QLatin1String("biacromial")},
    {&Diameters::chestTransverse, QLatin1String("chestTransverse")},
    {&Diameters::chestAnteroposterior, QLatin1String("chestAnteroposterior")},
    {&Diameters::biiliocristal, QLatin1String("biiliocristal")},
    {&Diameters::humerusBiepicondylar, QLatin1String("humerusBiepicondylar")},
    {&Diameters::femurBiepicondylar, QLatin1String("femurBiepicondylar")},
}};

inline constexpr std::array<Site<Perimeters>, 10> perimeterSites{{
    {&Perimeters::head, QLatin1String("head")},
    {&Perimeters::armRelaxed, QLatin1String("armRelaxed")},
    {&Perimeters::armFlexedTensed, QLatin1String("armFlexedTensed")},
    {&Perimeters::forearm, QLatin1String("forearm")},
    {&Perimeters::chestMesosternal, QLatin1String("chestMesosternal")},
    {&Perimeters::waist, QLatin1String("waist")},
    {&Perimeters::hip, QLatin1String("hip")},
    {&Perimeters::thighUpper, QLatin1String("thighUpper")},
    {&Perimeters::thighMid, QLatin1String("thighMid")},
    {&Perimeters::calfMax, QLatin1String("calfMax")},
}};

inline constexpr std::array<Site<Skinfolds>, 10> skinfoldSites{{
    {&Skinfolds::triceps, QLatin1String("triceps")},
    {&Skinfolds::subscapular, QLatin1String("subscapular")},
    {&Skinfolds::biceps, QLatin1String("biceps")},
    {&Skinfolds::suprailiac, QLatin1String("suprailiac")},
    {&Skinfolds::supraespinal, QLatin1String("supraespinal")},
    {&Skinfolds::abdominal, QLatin1String("abdominal")},
    {&Skinfolds::frontThigh, QLatin1String("frontThigh")},
    {&Skinfolds::medialCalf, QLatin1String("medialCalf")},
    {&Skinfolds::chest, QLatin1String("chest")},
    {&Skinfolds::midaxillary, QLatin1String("midaxillary")},
}};

// The name of a member of a group's site table.
template <class Group, std::size_t N>
QLatin1String siteName(const std::array<Site<Group>, N>& sites, std::optional<double> Group::*member)
{
    for (const Site<Group>& site : sites) {
        if (site.member == member)
            return site.name;
    }
    return QLatin1String();
}

inline QLatin1String skinfoldName(std::optional<double> Skinfolds::*member)
{
    return siteName(skinfoldSites, member);
}

// One set of measurements to analyse. Age in decimal years, weight in kg, lengths in cm.
struct AnalysisInput
{
    Sex sex = Sex::male;
    double ageYears = 0;
    double weightKg = 0;
    double heightCm = 0;
    std::optional<double> sittingHeightCm;
    Diameters diameters;
    Perimeters perimeters;
    Skinfolds skinfolds;
};

struct Basics
{
    double bmi = 0;           // kg/m²
    double bsaM2 = 0;         // DuBois body surface area
    double ponderalIndex = 0; // cm/kg^⅓
    std::optional<double> whr;
};

// Basal metabolic rate in kcal/day.
struct Bmr
{
    double harrisBenedict = 0;
    double kleiber = 0;
};

struct KerrComponent
{
    double kg = 0;
    double pct = 0; // of totalKg
};

struct Kerr5
{
    KerrComponent adipose;
    KerrComponent muscle;
    KerrComponent residual;
    KerrComponent bone;
    KerrComponent skin;
    double totalKg = 0;
};

struct BodyFat
{
    double bodyFatPct = 0;
    double leanMassKg = 0;
    Formula formula = Formula::faulkner;
};

// Heath-Carter ratings and the somatochart coordinates.
struct Somatotype
{
    double endomorph = 0;
    double mesomorph = 0;
    double ectomorph = 0;
    double x = 0;
    double y = 0;
};

struct AnalysisResult
{
    Basics basics;
    Bmr bmr;
    std::optional<Kerr5> kerr5;       // only for kerr5
    std::optional<BodyFat> bodyFat;   // only for a single-equation formula
    std::optional<Somatotype> somatotype; // when the inputs allow it
};

} // namespace sapor
