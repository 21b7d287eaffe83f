#pragma once

#include <QString>
#include <array>
#include <optional>

namespace sapor {

// The body-composition method of a measurement. Its key is what the record stores.
enum class Formula {
    basic,
    kerr5,
    faulkner,
    yuhasz6,
    durninWomersley,
    jacksonPollock3,
    jacksonPollock7,
    parrillo,
};

// The methods offered besides "basic", in the order the form lists them.
inline constexpr std::array<Formula, 7> formulaList{Formula::kerr5,           Formula::faulkner,
                                                    Formula::yuhasz6,         Formula::durninWomersley,
                                                    Formula::jacksonPollock3, Formula::jacksonPollock7,
                                                    Formula::parrillo};

QString formulaKey(Formula formula);
// The formula a key names, or nothing for an unknown key.
std::optional<Formula> formulaFromKey(const QString& key);
// A patient's default method: an unknown or missing key reads as kerr5.
Formula defaultFormulaFromKey(const std::optional<QString>& key);
// True for the six methods that give one body-fat percentage.
bool isSingleEquation(Formula formula);

} // namespace sapor
