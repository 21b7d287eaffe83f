/*
 * Maps each Formula to the text key that records store, and back. An unknown key gives nothing,
 * and a patient's default method falls back to kerr5.
 */
#include "domain/anthropometry/Formula.h"

namespace sapor {

QString formulaKey(Formula formula)
{
    switch (formula) {
    case Formula::basic: return QStringLiteral("basic");
    case Formula::kerr5: return QStringLiteral("kerr5");
    case Formula::faulkner: return QStringLiteral("faulkner");
    case Formula::yuhasz6: return QStringLiteral("yuhasz6");
    case Formula::durninWomersley: return QStringLiteral("durnin_womersley");
    case Formula::jacksonPollock3: return QStringLiteral("jackson_pollock_3");
    case Formula::jacksonPollock7: return QStringLiteral("jackson_pollock_7");
    case Formula::parrillo: return QStringLiteral("parrillo");
    }
    // Reached only for a value outside the enumerators.
    Q_UNREACHABLE();
}

std::optional<Formula> formulaFromKey(const QString& key)
{
    // basic is checked on its own because formulaList leaves it out.
    if (key == formulaKey(Formula::basic))
        return Formula::basic;
    for (Formula formula : formulaList) {
        if (key == formulaKey(formula))
            return formula;
    }
    return std::nullopt;
}

Formula defaultFormulaFromKey(const std::optional<QString>& key)
{
    const std::optional<Formula> formula = key ? formulaFromKey(*key) : std::nullopt;
    // A present but unknown key also gives kerr5, not only a missing one.
    return formula.value_or(Formula::kerr5);
}

bool isSingleEquation(Formula formula)
{
    // Every enumerator other than these two counts as single-equation, which is six of them.
    return formula != Formula::basic && formula != Formula::kerr5;
}

} // namespace sapor
