// The dashboard on a real mirror, driven as a nutritionist would, with screenshots.
#include "PracticeFixture.h"

#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/TimeColumns.h"
#include "domain/patients/FoodLogStore.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientReminderStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/dashboard/AttentionCard.h"
#include "ui/dashboard/DashboardScreen.h"
#include "ui/dashboard/FigureCard.h"
#include "ui/dashboard/PlanOverview.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor {
namespace {

// Stub plan source: load() emits changed() at once and the dashboard reads whatever a test put in
// list, so plan figures and the plans list never wait on a query.
class FixedPlans final : public PlanOverview
{
public:
    void load(const QString&) override { Q_EMIT changed(); }
    QList<MealPlanSummary> plans() const override { return list; }
    bool isLoading() const override { return false; }
    QList<MealPlanSummary> list;
};

// Uses the name as the id too, so a plan's route is built from its name, as in "/meal-plans/Base
// template"; a null clientId makes it a template with no patient.
MealPlanSummary plan(const QString& name, std::optional<QString> clientId, bool active)
{
    MealPlanSummary summary;
    summary.id = name;
    summary.name = name;
    summary.client_id = std::move(clientId);
    summary.is_active = active;
    return summary;
}

class DashboardTest : public ::testing::Test
{
protected:
    void SetUp() override { appTranslator().setLanguage(QStringLiteral("en")); }

    DashboardScreen& open()
    {
        // Each call builds a new screen and the unique_ptr destroys the previous one, so a test
        // can reopen to make the dashboard read the stores and clock again. Routes are recorded in
        // routes instead of navigating.
        screen = std::make_unique<DashboardScreen>(
            DashboardServices{patients, activity, foodLogs, plans, reminders, online, toasts,
                              [this](const QString& path) { routes.append(path); }},
            DashboardUser{test::kProfessionalId, QStringLiteral("Marta Ruiz")});
        // The shell draws the page background behind every screen.
        screen->setObjectName(QStringLiteral("pageBackground"));
        screen->setAttribute(Qt::WA_StyledBackground);
        // 1200 wide is the limit the overlong-name test checks the content's minimum width
        // against.
        screen->resize(1200, 900);
        screen->show();
        return *screen;
    }
    QList<QPushButton*> buttons(QWidget* row, const QString& name)
    {
        return row->findChildren<QPushButton*>(name);
    }
    void screenshot(const QString& name)
    {
        QDir().mkpath(SCREENSHOT_DIR);
        // Lets pending layout, style and paint events run so the grab shows the current state
        // after a language or theme switch.
        QCoreApplication::processEvents();
        screen->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }

    // Declared before every store so the fixed clock is already overriding time when the stores
    // and the screen compute ages such as "No log for 4 days".
    ManualClock clock{test::fixtureNow().toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    // Members are built in declaration order, so file must come before practice, which writes into
    // its database.
    test::PracticeBuilder practice{file.db()};
    PatientStore patients{file.local, {}};
    PatientActivityStore activity{file.local};
    FoodLogStore foodLogs{file.local};
    FixedPlans plans;
    ManualOnlineStatus online{true};
    // Read through this on each reminder, so a test can swap the answer between clicks without
    // rebuilding the store.
    std::function<ReminderResult(const QString&)> reminderAnswer = [](const QString&) {
        return ReminderResult{false, 0};
    };
    PatientReminderStore reminders{[this](QString clientId, QString) -> QCoro::Task<ReminderResult> {
                                       co_return reminderAnswer(clientId);
                                   },
                                   online};
    Toasts toasts;
    QStringList routes;
    // Declared last and so destroyed first, before the stores and services it was built on.
    std::unique_ptr<DashboardScreen> screen;
};

TEST_F(DashboardTest, FiguresListsAndTheFiveMostUrgentOfSevenPatients)
{
    // Seven active patients, one pending invite and Ana make nine rows, but the expected count is
    // 8, so the invite is not counted.
    for (int index = 0; index < 7; ++index)
        practice.patient(QStringLiteral("Patient %1").arg(index));
    practice.patient("Invited", {{"status", "pending"}});
    const test::FixturePatient ana = practice.monthOfLogs();
    practice.foodLogs(ana.clientId, {0});
    plans.list = {plan("Spring cut", ana.clientId, true), plan("Base template", std::nullopt, false)};

    DashboardScreen& dashboard = open();
    EXPECT_EQ(dashboard.figure(0)->value(), "8");
    EXPECT_EQ(dashboard.figure(1)->value(), "2");
    EXPECT_EQ(dashboard.figure(2)->value(), "1");
    // One of eight patients logged today: 1/8 = 12.5%, shown as 13%.
    EXPECT_EQ(dashboard.figure(3)->value(), "13%");
    EXPECT_EQ(dashboard.figure(3)->hint(), "1 of 8 logged");
    EXPECT_EQ(dashboard.figure(3)->deltaLabel()->text(), "— 0");

    AttentionCard* attention = dashboard.attentionCard();
    ASSERT_EQ(attention->body(), AttentionCard::Body::Rows);
    EXPECT_EQ(attention->rowWidgets().size(), 5);
    EXPECT_TRUE(attention->moreLink()->isVisible());
    // The five rows shown plus three more means eight patients need attention.
    EXPECT_EQ(attention->moreLink()->text(), "3 more patients need attention");
    QTest::mouseClick(attention->moreLink(), Qt::LeftButton);
    EXPECT_EQ(routes.takeLast(), "/patients");

    EXPECT_EQ(dashboard.patientsList()->findChildren<QPushButton*>("listLine").size(), 5);
    const auto planLines = dashboard.plansList()->findChildren<QPushButton*>("listLine");
    ASSERT_EQ(planLines.size(), 2);
    QTest::mouseClick(planLines[1], Qt::LeftButton);
    EXPECT_EQ(routes.takeLast(), "/meal-plans/Base template");
}

TEST_F(DashboardTest, EachRowOffersTheActionsItsReasonsCallFor)
{
    // Only "no active plan": logged yesterday, measured last week.
    const QString planless = practice.patient("Planless");
    practice.foodLogs(planless, {1});
    practice.measurement(planless, 7);
    // Only "body fat up" against a goal of losing: nothing to remind, no plan to create.
    const QString rising = practice.patient("Rising", {{"goal", "lose"}});
    practice.foodLogs(rising, {1});
    practice.plan(rising);
    practice.measurement(rising, 20, {{"body_fat_pct", 20.0}});
    practice.measurement(rising, 7, {{"body_fat_pct", 20.6}});
    // Quiet for four days.
    const QString quiet = practice.patient("Quiet");
    practice.foodLogs(quiet, {4});
    practice.plan(quiet);
    practice.measurement(quiet, 7);

    AttentionCard* attention = open().attentionCard();
    const QList<QWidget*> rows = attention->rowWidgets();
    ASSERT_EQ(rows.size(), 3);
    QMap<QString, QWidget*> byName;
    for (QWidget* row : rows)
        byName.insert(row->findChild<QLabel*>("patientName")->text(), row);
    EXPECT_EQ(buttons(byName["Planless"], "createPlan").size(), 1);
    EXPECT_TRUE(buttons(byName["Planless"], "remind").isEmpty());
    EXPECT_TRUE(buttons(byName["Rising"], "createPlan").isEmpty());
    EXPECT_TRUE(buttons(byName["Rising"], "remind").isEmpty());
    // The row's first button is its main button; its accessible name joins the name and the
    // reason, here 20.6 − 20.0 = 0.6 points of body fat.
    EXPECT_EQ(byName["Rising"]->findChildren<QPushButton*>().first()->accessibleName(),
              "Rising: Body fat is up 0.6 points");
    ASSERT_EQ(buttons(byName["Quiet"], "remind").size(), 1);
    EXPECT_EQ(byName["Quiet"]->findChildren<QPushButton*>().first()->accessibleName(), "Quiet: No log for 4 days");

    QTest::mouseClick(buttons(byName["Planless"], "createPlan").first(), Qt::LeftButton);
    EXPECT_EQ(routes.takeLast(), "/meal-plans/new?client=" + planless);
    // Clicking the main button routes to the patient's page, not to an action.
    QTest::mouseClick(byName["Quiet"]->findChildren<QPushButton*>().first(), Qt::LeftButton);
    EXPECT_EQ(routes.takeLast(), "/patients/" + quiet);
}

TEST_F(DashboardTest, RemindersAnswerSentRateLimitedAndOffline)
{
    const QString quiet = practice.patient("Quiet");
    // Looked up again on each use because open() rebuilds the screen and the old button is gone.
    const auto remindButton = [&] {
        return screen->attentionCard()->rowWidgets().first()->findChild<QPushButton*>("remind");
    };
    open();
    ASSERT_TRUE(remindButton());
    EXPECT_EQ(remindButton()->text(), "Remind");

    // The backend's rate limit: its details give when the next reminder may go, two hours ahead.
    reminderAnswer = [this](const QString&) {
        // The retry instant is two hours minus one minute ahead; the label still says "2h", so the
        // remaining time is rounded up to whole hours.
        return reminderResultFromError(
            BackendError("rate limited", "P0429", isoFromMs(clock.nowMs() + 2 * 3600 * 1000 - 60 * 1000)));
    };
    QTest::mouseClick(remindButton(), Qt::LeftButton);
    EXPECT_FALSE(remindButton()->isEnabled());
    EXPECT_EQ(remindButton()->text(), "Reminded · available in 2h");
    // A rate-limited answer only changes the button; it raises no toast.
    EXPECT_TRUE(toasts.visible().isEmpty());

    // Sent: a success toast and the server's next instant.
    clock.advanceMs(3 * 3600 * 1000);
    reminderAnswer = [this](const QString&) { return ReminderResult{false, clock.nowMs() + 24 * 3600 * 1000}; };
    open();
    QTest::mouseClick(remindButton(), Qt::LeftButton);
    ASSERT_EQ(toasts.visible().size(), 1);
    EXPECT_EQ(toasts.visible().first().message, "Reminder sent");
    EXPECT_EQ(remindButton()->text(), "Reminded · available in 24h");

    // Offline: disabled with its reason, and nothing is sent.
    clock.advanceMs(25 * 3600 * 1000);
    online.setOnline(false);
    EXPECT_FALSE(remindButton()->isEnabled());
    EXPECT_EQ(remindButton()->toolTip(), "Reminders need a connection");
    // Calls the store directly to show it refuses to send while offline, apart from what the
    // button allows.
    EXPECT_EQ(QCoro::waitFor(reminders.remind(quiet, "no_logs")).outcome, PatientReminderStore::Outcome::Offline);
}

TEST_F(DashboardTest, AnEmptyPracticeShowsZeroesAndEmptyLists)
{
    DashboardScreen& dashboard = open();
    EXPECT_EQ(dashboard.figure(0)->value(), "0");
    EXPECT_EQ(dashboard.figure(3)->value(), "0%");
    EXPECT_EQ(dashboard.figure(3)->hint(), "0 of 0 logged");
    // With no patients there is no previous value to compare with, so the delta is hidden instead
    // of showing "— 0".
    EXPECT_FALSE(dashboard.figure(3)->deltaLabel()->isVisible());
    EXPECT_EQ(dashboard.attentionCard()->body(), AttentionCard::Body::AllClear);
    EXPECT_TRUE(dashboard.patientsList()->findChildren<QPushButton*>("listLine").isEmpty());
    const auto texts = [](QWidget* list) {
        QStringList all;
        for (QLabel* label : list->findChildren<QLabel*>())
            all.append(label->text());
        return all;
    };
    EXPECT_TRUE(texts(dashboard.patientsList()).contains("You don't have any patients yet"));
    EXPECT_TRUE(texts(dashboard.plansList()).contains("No meal plans yet"));
}

TEST_F(DashboardTest, OverlongControlCharacterAndMissingNamesKeepTheDashboardReadable)
{
    // A 1000-fold name with tabs and newlines, a profile with a null name and a control character
    // in a 10,000-char email, and a relation to a client with no profile give three patients.
    practice.patient(QStringLiteral("Ana\tMar\u00eda\n").repeated(1000));
    file.build().profile({{"id", "odd"}, {"full_name", QVariant()}, {"role", "client"},
                          {"email", QStringLiteral("b\u0001") + QString(10'000, QLatin1Char('b')) + QStringLiteral("@example.com")}});
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "odd"}, {"status", "active"}});
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "no-profile-yet"}, {"status", "active"}});
    plans.list = {plan(QString(10'000, QLatin1Char('p')), std::nullopt, false)};
    appearance().apply(false);

    DashboardScreen& dashboard = open();
    EXPECT_EQ(dashboard.figure(0)->value(), "3");
    ASSERT_EQ(dashboard.attentionCard()->rowWidgets().size(), 3);
    QStringList names;
    for (QWidget* row : dashboard.attentionCard()->rowWidgets())
        names.append(row->findChild<QLabel*>("patientName")->text());
    // "?" stands in for a patient with no name to show.
    EXPECT_TRUE(names.contains("?"));
    for (QWidget* card : {static_cast<QWidget*>(dashboard.attentionCard()), dashboard.patientsList(), dashboard.plansList()}) {
        for (QLabel* label : card->findChildren<QLabel*>()) {
            // Every label in the three cards must stay within 100 chars and be free of newlines
            // and the 0x01 control character, whatever the stored text.
            EXPECT_LE(label->text().size(), 100) << label->text().left(40).toStdString();
            EXPECT_FALSE(label->text().contains(QChar(u'\n')) || label->text().contains(QChar(0x01)));
        }
    }
    // The scroll content's minimum width must fit the 1200 px screen, so long text cannot force
    // horizontal scrolling.
    EXPECT_LE(dashboard.findChild<QScrollArea*>()->widget()->minimumSizeHint().width(), 1200);
    screenshot("dashboard-overlong-en-light");
}

TEST_F(DashboardTest, AFailedActivityReadOffersARetry)
{
    practice.patient("Ana");
    open();
    // Renaming the table makes the next activity read fail without touching the patient rows.
    file.db().executeScript("ALTER TABLE anthropometry RENAME TO anthropometry_away;");
    activity.load({"any"});
    ASSERT_EQ(screen->attentionCard()->body(), AttentionCard::Body::Failed);
    // Restores the table before the retry so that the retry can succeed and show rows again.
    file.db().executeScript("ALTER TABLE anthropometry_away RENAME TO anthropometry;");
    QTest::mouseClick(screen->attentionCard()->retryButton(), Qt::LeftButton);
    EXPECT_EQ(screen->attentionCard()->body(), AttentionCard::Body::Rows);
}

TEST_F(DashboardTest, Screenshots)
{
    const char* const names[] = {"Lucía Fernández", "Daniel Ortega", "Hugo Sánchez", "Valentina Rossi", "Marco Bianchi",
                                 "Sofía Herrera",   "Giulia Conti"};
    int index = 0;
    for (const char* name : names) {
        // The index picks a different mix per patient: goals alternate, and logs, plans and
        // measurements each follow their own pattern, so the rows show varied reasons.
        const QString id = practice.patient(QString::fromUtf8(name), {{"goal", index % 2 ? "lose" : "gain"}});
        if (index % 3 != 0)
            practice.foodLogs(id, {index, index + 1, index + 2});
        if (index % 2 == 0)
            practice.plan(id, {{"end_date", test::daysAgo(-index)}});
        // Patient 4 gets no measurement at all.
        if (index != 4)
            practice.measurement(id, 10 + index * 7, {{"body_fat_pct", 22.0 + index}});
        ++index;
    }
    practice.monthOfLogs();
    plans.list = {plan("Summer cut — Lucía", "x", true), plan("Mediterranean base", std::nullopt, false),
                  plan("Muscle gain 2800 kcal", "y", false)};
    open();
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")}) {
        appTranslator().setLanguage(language);
        for (const bool dark : {false, true}) {
            appearance().apply(dark);
            screenshot(QStringLiteral("dashboard-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
    // Language and theme are global, so they are reset to English and light for the tests that
    // follow.
    appearance().apply(false);
    appTranslator().setLanguage(QStringLiteral("en"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(SCREENSHOT_DIR "/dashboard-en-dark.png")));
}

} // namespace
} // namespace sapor
