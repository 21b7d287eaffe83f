/*
 * Shared inputs for report tests: a demo report with a current and an earlier measurement that use
 * the same formula, and a catalogue that looks texts up through a Translator for one language.
 */
#pragma once

#include "core/SettingKeys.h"
#include "domain/anthropometry/MeasurementFixtures.h"
#include "domain/reports/BodyCompositionReport.h"

#include "core/KeyValueStore.h"
#include "i18n/Languages.h"
#include "i18n/Translator.h"

#include <memory>
#include <stdexcept>

namespace sapor::testing {

inline BodyCompositionReportInput demoReport(const QString& language, Formula formula = Formula::kerr5)
{
    // demoMeasurement must fill age_years, because the current record's age is dereferenced for
    // the report input.
    const MeasurementRecord current = demoMeasurement(QStringLiteral("2025-03-04"), 62.4, 70.2, 18.5, formula);
    return {QStringLiteral("María José Ortega"), *current.age_years, Sex::female, 2, current,
            demoMeasurement(QStringLiteral("2025-02-03"), 63.5, 71.6, 19.8, formula), language};
}

// The catalogue of one language, as the application looks texts up.
class ReportCatalogue
{
public:
    explicit ReportCatalogue(const QString& language)
    {
        // The language is written to the store before the Translator is created from that store.
        m_store.setValue(SettingKeys::LANGUAGE, language);
        m_translator = std::make_unique<Translator>(m_store);
    }

    ReportText text() const
    {
        // The function captures this, so it must not be called after the catalogue is destroyed.
        return [this](const QString& key, const QHash<QString, QString>& values) {
            return m_translator->translate(key, {.values = values});
        };
    }

private:
    MemoryKeyValueStore m_store;
    std::unique_ptr<Translator> m_translator;
};

} // namespace sapor::testing
