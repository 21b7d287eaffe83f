/*
 * Turns a JSON analysis request into an AnalysisInput, runs analyze with the chosen formula, and
 * writes either the result or an error as one compact JSON line. readInput is strict. The
 * top-level object and each measurement group may hold only known members, and values must be real
 * JSON numbers. Sex and three numbers are required; everything else may be missing or null.
 * Validation failures throw the file-local InvalidInput, which analyzeMeasurement catches
 * alongside AnthropometryError, so each failure becomes {"error", "message"} with exit code 1.
 */
#include "cli/AnalyzeCommand.h"

#include "domain/anthropometry/Analyze.h"
#include "domain/anthropometry/AnthropometryErrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace sapor::cli {

namespace {

// The input is not an analysis input: bad JSON, an unknown or missing member, a wrong type.
class InvalidInput : public AppError
{
public:
    using AppError::AppError;
};

// Every key of object must appear in known, and the first stray key throws. where prefixes the key
// so a nested member reads as, say, "diameters.foo". An empty object passes.
void rejectUnknownMembers(const QJsonObject& object, const QStringList& known, const QString& where)
{
    for (const QString& key : object.keys()) {
        if (!known.contains(key))
            throw InvalidInput(QStringLiteral("unknown member %1%2").arg(where, key));
    }
}

// A missing member and an explicit null both count as absent. Any other non-number, such as the
// string "70" or a bool, throws instead of being coerced.
std::optional<double> optionalNumber(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw InvalidInput(QStringLiteral("%1%2 is not a number").arg(where, key));
    return value.toDouble();
}

// Reads top-level members only, so the message prefix is empty. An explicit null is treated as
// missing and reported as required.
double requiredNumber(const QJsonObject& object, const QString& key)
{
    const std::optional<double> value = optionalNumber(object, key, {});
    if (!value)
        throw InvalidInput(QStringLiteral("%1 is required").arg(key));
    return *value;
}

// Fills a measurement group from the sub-object called name, using a table of sites that each pair
// a JSON key with a pointer-to-member of Group. A missing or null group yields a
// default-constructed Group.
template <class Group, std::size_t N>
Group readGroup(const QJsonObject& input, const QString& name, const std::array<Site<Group>, N>& sites)
{
    Group group;
    const QJsonValue value = input.value(name);
    if (value.isUndefined() || value.isNull())
        return group;
    if (!value.isObject())
        throw InvalidInput(QStringLiteral("%1 is not an object").arg(name));
    const QJsonObject object = value.toObject();
    const QString where = name + QLatin1Char('.');
    QStringList known;
    for (const Site<Group>& site : sites) {
        known.append(site.name);
        // Each site's member gets its value or nullopt, so a site left out of the JSON is set to
        // nothing rather than left unset.
        group.*site.member = optionalNumber(object, site.name, where);
    }
    // Runs after the loop, so a wrong-typed known site is reported before any unknown member of
    // the same group.
    rejectUnknownMembers(object, known, where);
    return group;
}

Sex readSex(const QJsonObject& input)
{
    // A missing or non-string sex gives an empty string from toString, which falls through to the
    // throw. Matching is case-sensitive, so "Male" is rejected.
    const QString sex = input.value(QLatin1String("sex")).toString();
    if (sex == QLatin1String("male"))
        return Sex::male;
    if (sex == QLatin1String("female"))
        return Sex::female;
    throw InvalidInput(QStringLiteral("sex must be \"male\" or \"female\""));
}

AnalysisInput readInput(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The message carries Qt's parse error text and the byte offset where parsing stopped.
    if (parseError.error != QJsonParseError::NoError)
        throw InvalidInput(QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        throw InvalidInput(QStringLiteral("the input must be a JSON object"));
    const QJsonObject object = document.object();
    // The unknown-member check runs before any field is read, so a stray key is reported even when
    // required fields are also missing.
    rejectUnknownMembers(object,
                         {QStringLiteral("sex"), QStringLiteral("ageYears"), QStringLiteral("weightKg"),
                          QStringLiteral("heightCm"), QStringLiteral("sittingHeightCm"), QStringLiteral("diameters"),
                          QStringLiteral("perimeters"), QStringLiteral("skinfolds")},
                         {});
    AnalysisInput input;
    // The read order decides which error an input broken in several ways reports: sex first, then
    // ageYears, weightKg and heightCm.
    input.sex = readSex(object);
    input.ageYears = requiredNumber(object, QStringLiteral("ageYears"));
    input.weightKg = requiredNumber(object, QStringLiteral("weightKg"));
    input.heightCm = requiredNumber(object, QStringLiteral("heightCm"));
    input.sittingHeightCm = optionalNumber(object, QStringLiteral("sittingHeightCm"), {});
    input.diameters = readGroup(object, QStringLiteral("diameters"), diameterSites);
    input.perimeters = readGroup(object, QStringLiteral("perimeters"), perimeterSites);
    input.skinfolds = readGroup(object, QStringLiteral("skinfolds"), skinfoldSites);
    return input;
}

QJsonObject kerrJson(const Kerr5& kerr)
{
    // Each Kerr component becomes {"kg", "pct"}, and totalKg sits beside the five components.
    const auto component = [](const KerrComponent& c) { return QJsonObject{{"kg", c.kg}, {"pct", c.pct}}; };
    return {{"adipose", component(kerr.adipose)},   {"muscle", component(kerr.muscle)},
            {"residual", component(kerr.residual)}, {"bone", component(kerr.bone)},
            {"skin", component(kerr.skin)},         {"totalKg", kerr.totalKg}};
}

QJsonObject resultJson(const AnalysisResult& result)
{
    const Basics& b = result.basics;
    // whr is the one basics value that may be absent, and it is written as JSON null rather than
    // omitted.
    QJsonObject json{
        {"basics",
         QJsonObject{{"bmi", b.bmi}, {"bsaM2", b.bsaM2}, {"ponderalIndex", b.ponderalIndex},
                     {"whr", b.whr ? QJsonValue(*b.whr) : QJsonValue(QJsonValue::Null)}}},
        {"bmr", QJsonObject{{"harrisBenedict", result.bmr.harrisBenedict}, {"kleiber", result.bmr.kleiber}}},
    };
    // kerr5, bodyFat and somatotype are left out entirely when absent, unlike whr.
    if (result.kerr5)
        json.insert(QLatin1String("kerr5"), kerrJson(*result.kerr5));
    if (const std::optional<BodyFat>& fat = result.bodyFat) {
        json.insert(QLatin1String("bodyFat"), QJsonObject{{"bodyFatPct", fat->bodyFatPct},
                                                          {"leanMassKg", fat->leanMassKg},
                                                          {"formula", formulaKey(fat->formula)}});
    }
    if (const std::optional<Somatotype>& soma = result.somatotype) {
        json.insert(QLatin1String("somatotype"),
                    QJsonObject{{"endomorph", soma->endomorph}, {"mesomorph", soma->mesomorph},
                                {"ectomorph", soma->ectomorph}, {"x", soma->x}, {"y", soma->y}});
    }
    return json;
}

void write(QTextStream& out, const QJsonObject& object)
{
    // Compact JSON followed by endl, which also flushes, so each result or error is exactly one
    // line.
    out << QJsonDocument(object).toJson(QJsonDocument::Compact) << Qt::endl;
}

// Always returns 1, so callers can return its value directly as the exit code.
int fail(QTextStream& out, const QString& kind, const QString& message)
{
    write(out, {{"error", kind}, {"message", message}});
    return 1;
}

} // namespace

int analyzeMeasurement(const QString& formulaKey, const QByteArray& inputJson, QTextStream& out)
{
    const QString invalidInput = QStringLiteral("InvalidInput");
    // The formula key is checked before the input is read, so a bad --formula is reported even
    // when the input is also bad.
    const std::optional<Formula> formula = formulaFromKey(formulaKey);
    if (!formula)
        return fail(out, invalidInput, QStringLiteral("unknown formula \"%1\"").arg(formulaKey));
    try {
        write(out, resultJson(analyze(readInput(inputJson), *formula)));
        return 0;
    } catch (const InvalidInput& error) {
        return fail(out, invalidInput, error.message());
    } catch (const AnthropometryError& error) {
        // The analysis error supplies its own kind string for the "error" member.
        return fail(out, error.kind(), error.message());
    }
}

} // namespace sapor::cli
