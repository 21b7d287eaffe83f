// The measurement dialog driven as a nutritionist would, with screenshots of every tab.
#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "domain/anthropometry/AnthropometryStore.h"
#include "i18n/Translator.h"
#include "store/StoreFixture.h"
#include "ui/anthropometry/MeasurementDialog.h"
#include "ui/anthropometry/MeasurementPreview.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/TextField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace sapor {
namespace {

const QDateTime testNow(QDate(2025, 3, 15), QTime(12, 0));
const MeasurementPatient woman{QStringLiteral("client-1"), Sex::female, QStringLiteral("1991-06-14"), Formula::kerr5};

// A full ISAK profile as typed on the measuring sheet.
const QList<std::pair<QString, QString>> fullProfile{
    {"weightKg", "62,4"}, {"heightCm", "165.2"}, {"sittingHeightCm", "86.9"}, {"biacromial", "36.2"},
    {"chestTransverse", "26.1"}, {"chestAnteroposterior", "17.8"}, {"biiliocristal", "27.9"},
    {"humerusBiepicondylar", "5.9"}, {"femurBiepicondylar", "8.9"}, {"head", "55.1"}, {"armRelaxed", "27.4"},
    {"armFlexedTensed", "28.6"}, {"forearm", "23.3"}, {"chestMesosternal", "86.5"}, {"waist", "70.2"},
    {"hip", "97.8"}, {"thighUpper", "56.9"}, {"thighMid", "51.7"}, {"calfMax", "35.4"}, {"triceps", "18.5"},
    {"subscapular", "13.2"}, {"biceps", "7.1"}, {"suprailiac", "16.4"}, {"supraespinal", "12.6"},
    {"abdominal", "21.3"}, {"frontThigh", "25.8"}, {"medialCalf", "15.2"}};

class MeasurementDialogTest : public ::testing::Test
{
protected:
    // The clock is declared before the override that points at it. Members are built in order and
    // destroyed in reverse, so the override never outlives the clock.
    ManualClock clock{testNow.toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    AnthropometryStore store{file.local};
    Toasts toasts;
    QWidget window;

    MeasurementDialogTest()
    {
        // The language is set to English so the asserted texts match.
        appTranslator().setLanguage(QStringLiteral("en"));
        window.resize(1100, 900);
        window.show();
    }

    std::unique_ptr<MeasurementDialog> open(const MeasurementPatient& patient = woman)
    {
        auto dialog = std::make_unique<MeasurementDialog>(patient, QStringLiteral("nutritionist-1"), store, toasts, &window);
        dialog->show();
        return dialog;
    }

    static void type(MeasurementDialog& dialog, const QString& field, const QString& text)
    {
        // Select-all and Delete before typing make this replace the field's content. An empty text
        // leaves the field cleared.
        QLineEdit* input = dialog.numberField(field)->input();
        input->selectAll();
        QTest::keyClick(input, Qt::Key_Delete);
        QTest::keyClicks(input, text);
    }

    // Selects by item data rather than visible label, so the helper works in every language.
    static void choose(QComboBox* box, const QString& data) { box->setCurrentIndex(box->findData(data)); }

    // Returns the message of the newest visible toast, or an empty string when none is shown.
    QString lastToast() const { return toasts.visible().isEmpty() ? QString() : toasts.visible().last().message; }
};

TEST_F(MeasurementDialogTest, TabsShowOnlyWhatTheFormulaNeeds)
{
    auto dialog = open();
    QTabWidget* tabs = dialog->tabs();
    const auto visibleTabs = [&] {
        QList<bool> shown;
        for (int index = 0; index < tabs->count(); ++index)
            shown.append(tabs->isTabVisible(index));
        return shown;
    };
    // Inside a tab, only the fields the formula uses are shown: head is visible and biceps is
    // hidden.
    EXPECT_EQ(visibleTabs(), (QList<bool>{true, true, true, true, true, true}));
    EXPECT_TRUE(!dialog->numberField("head")->isHidden());
    EXPECT_FALSE(!dialog->numberField("biceps")->isHidden());

    // Kerr to Faulkner while on the girths: no girth is needed or typed, so back to the metadata.
    tabs->setCurrentIndex(dialog->tabIndex(MeasurementTab::perimeters));
    // Switching formula while on a tab that becomes hidden moves the dialog to the metadata tab.
    choose(dialog->formulaBox(), "faulkner");
    EXPECT_EQ(visibleTabs(), (QList<bool>{true, true, false, false, true, true}));
    EXPECT_EQ(tabs->currentIndex(), dialog->tabIndex(MeasurementTab::metadata));

    choose(dialog->formulaBox(), "basic");
    EXPECT_EQ(visibleTabs(), (QList<bool>{true, true, false, false, false, true}));
    // "Show all" reveals every tab. After hip is typed, unticking it keeps the hip field and its
    // tab visible, while the empty waist field stays hidden.
    dialog->showAllBox()->setChecked(true);
    EXPECT_EQ(visibleTabs(), (QList<bool>{true, true, true, true, true, true}));
    type(*dialog, "hip", "98");
    dialog->showAllBox()->setChecked(false);
    EXPECT_EQ(visibleTabs(), (QList<bool>{true, true, false, true, false, true}));
    EXPECT_TRUE(!dialog->numberField("hip")->isHidden());
    EXPECT_FALSE(!dialog->numberField("waist")->isHidden());
}

TEST_F(MeasurementDialogTest, RequiredSkinfoldsFollowTheSex)
{
    auto dialog = open();
    // The skinfold list changes with the sex. With no sex, or with the default formula, the label
    // is hidden.
    choose(dialog->formulaBox(), "jackson_pollock_3");
    EXPECT_EQ(dialog->requiredSitesLabel()->text(),
              "Required skinfolds: Triceps (mm) + Suprailiac (J-P) (mm) + Medial thigh (mm)");
    choose(dialog->sexBox(), "male");
    EXPECT_EQ(dialog->requiredSitesLabel()->text(),
              "Required skinfolds: Pectoral (mm) + Abdominal (mm) + Medial thigh (mm)");
    choose(dialog->sexBox(), "");
    EXPECT_FALSE(dialog->requiredSitesLabel()->isVisibleTo(dialog.get()));
    choose(dialog->formulaBox(), "kerr5");
    EXPECT_FALSE(dialog->requiredSitesLabel()->isVisibleTo(dialog.get()));
}

TEST_F(MeasurementDialogTest, AMethodUsedOutsideItsSampleIsWarnedOfWithoutBlocking)
{
    // 33 years old: Parrillo was derived from bodybuilders, Durnin-Womersley fits.
    auto dialog = open();
    // The warning depends on the patient's age and the formula's sample. It only shows text and
    // never blocks saving. An age override changes which range it reports.
    choose(dialog->formulaBox(), "durnin_womersley");
    EXPECT_FALSE(dialog->derivationWarning()->isVisibleTo(dialog.get()));
    choose(dialog->formulaBox(), "parrillo");
    EXPECT_TRUE(dialog->derivationWarning()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->derivationWarning()->text().contains("bodybuilders"));
    type(*dialog, "ageOverride", "75");
    EXPECT_TRUE(dialog->derivationWarning()->text().contains("aged 18 to 60"));
}

// Checks run in a fixed order: unreadable numbers first, even in fields the formula ignores, then
// sex, then age, then weight and height, then impossible results.
TEST_F(MeasurementDialogTest, SavingStopsInOrderAndSavesWhatWasTyped)
{
    const MeasurementPatient unknown{QStringLiteral("client-2"), std::nullopt, std::nullopt, Formula::basic};
    auto dialog = open(unknown);
    int savedCount = 0;
    QObject::connect(dialog.get(), &MeasurementDialog::saved, [&] { ++savedCount; });

    // An unreadable girth blocks saving even though "basic" does not use it.
    dialog->showAllBox()->setChecked(true);
    type(*dialog, "thighMid", "12a");
    EXPECT_EQ(dialog->numberField("thighMid")->error(), "Enter a valid number");
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(lastToast(), "Some measurements don't read as numbers — check the fields in red");

    type(*dialog, "thighMid", "12,5");
    EXPECT_EQ(dialog->numberField("thighMid")->error(), "");
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(lastToast(), "Select the sex — every formula depends on it.");

    choose(dialog->sexBox(), "male");
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(lastToast(), "Set the patient's date of birth, or enter the age here.");

    type(*dialog, "ageOverride", "41");
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(lastToast(), "Weight and height are required.");

    // "1e309" overflows a double to infinity and "NaN" is not finite, so both are treated as
    // unreadable. The other pairs parse but give impossible results.
    const QList<std::pair<QString, QString>> impossible{{"1", "175"}, {"70", "300"}, {"0", "175"}, {"1e309", "175"},
                                                       {"NaN", "175"}};
    for (const auto& [weight, height] : impossible) {
        type(*dialog, "weightKg", weight);
        type(*dialog, "heightCm", height);
        EXPECT_FALSE(dialog->save()) << weight.toStdString();
        const bool unreadable = weight == "NaN" || weight == "1e309";
        EXPECT_EQ(lastToast(), unreadable ? "Some measurements don't read as numbers — check the fields in red"
                                          : "Some measurements produce an impossible result. Check for zeros or "
                                            "typos in the skinfolds, girths and breadths before saving.")
            << weight.toStdString();
    }
    // No rejected attempt wrote a measurement.
    EXPECT_TRUE(store.state().measurements.isEmpty());

    type(*dialog, "weightKg", "70");
    type(*dialog, "heightCm", "175");
    // The saved record takes its time from the manual clock. Its BMI is 70 / 1.75², about 22.86.
    // The comma value "12,5" is stored as 12.5. The basic formula leaves adipose mass empty, and
    // the row is pending sync.
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ(lastToast(), "Measurement added.");
    EXPECT_EQ(savedCount, 1);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(store.state().measurements.size(), 1);
    const MeasurementRecord& saved = store.state().measurements.first();
    EXPECT_EQ(saved.client_id, "client-2");
    EXPECT_EQ(saved.measured_by, "nutritionist-1");
    EXPECT_EQ(saved.measured_at, isoFromMs(testNow.toMSecsSinceEpoch()));
    EXPECT_EQ(saved.sex, "male");
    EXPECT_EQ(saved.age_years, 41);
    EXPECT_EQ(saved.thigh_right_cm, 12.5);
    EXPECT_NEAR(*saved.bmi, 70 / (1.75 * 1.75), 1e-9);
    EXPECT_EQ(saved.formula_used, "basic");
    EXPECT_EQ(saved.protocol, "ISAK");
    EXPECT_EQ(saved.caliper_brand, "Harpenden");
    EXPECT_FALSE(saved.adipose_mass_kg);
    EXPECT_TRUE(saved.pending_sync);
}

TEST_F(MeasurementDialogTest, ThePreviewFollowsEveryKeystroke)
{
    auto dialog = open();
    QLabel* problem = dialog->preview()->problemLabel();
    EXPECT_EQ(problem->text(), "Cannot compute: Weight and height are missing");
    for (const auto& [field, text] : fullProfile)
        type(*dialog, field, text);
    EXPECT_FALSE(problem->isVisibleTo(dialog.get()));
    const QString results = dialog->preview()->resultsLabel()->text();
    // 62.4 / 1.652² = 62.4 / 2.729 ≈ 22.86, and the waist-to-hip ratio is 70.2 / 97.8 ≈ 0.718.
    EXPECT_TRUE(results.startsWith("BMI: 22.86 kg/m²\nBSA: ")) << results.toStdString();
    EXPECT_TRUE(results.contains("WHR: 0.718"));

    // Clearing the sitting height leaves the default formula short of a required measurement.
    type(*dialog, "sittingHeightCm", "");
    EXPECT_EQ(problem->text(), "Cannot compute: This formula needs more measurements than entered. Fill the required "
                               "fields, or choose “Basic” to save weight and height only.");
    choose(dialog->formulaBox(), "durnin_womersley");
    // An age of 15.9 is below the formula's minimum. With the override cleared, the patient's own
    // age applies, and the zero triceps skinfold then gives an impossible result.
    type(*dialog, "ageOverride", "15.9");
    EXPECT_TRUE(problem->text().contains("only validated from age 16"));
    type(*dialog, "triceps", "0");
    type(*dialog, "ageOverride", "");
    EXPECT_TRUE(problem->text().contains("impossible result"));
}

TEST_F(MeasurementDialogTest, Screenshots)
{
    // SCREENSHOT_DIR comes from the build. English saves every tab, while the other two languages
    // save only the preview, each in light and dark.
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (const QString language : {"en", "es", "it"}) {
        appTranslator().setLanguage(language);
        for (const bool dark : {false, true}) {
            appearance().apply(dark);
            auto dialog = open();
            for (const auto& [field, text] : fullProfile)
                type(*dialog, field, text);
            dialog->numberField("tem")->setText("0.8");
            for (int tab = 0; tab < dialog->tabs()->count(); ++tab) {
                if (language != "en" && tab != dialog->tabIndex(MeasurementTab::preview))
                    continue;
                dialog->tabs()->setCurrentIndex(tab);
                QCoreApplication::processEvents();
                const QString name = QStringLiteral("measurement-dialog-%1-%2-%3.png")
                                         .arg(measurementTabKey(MeasurementTab(tab)), language,
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"));
                EXPECT_TRUE(dialog->grab().save(folder + QLatin1Char('/') + name));
            }
        }
    }
    // The appearance and the translator are global, so they are reset to light and English for the
    // tests that follow.
    appearance().apply(false);
    appTranslator().setLanguage(QStringLiteral("en"));
}

} // namespace
} // namespace sapor
