// The patients screen on a real mirror, driven as a nutritionist would, with screenshots.
#include "PracticeFixture.h"

#include "core/Clock.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/patients/PatientSearchItems.h"
#include "ui/patients/PatientTableModel.h"
#include "ui/patients/PatientsScreen.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/SegmentedControl.h"
#include "ui/widgets/TextField.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor {
namespace {

// Fixture for the patients screen over a real store file. The manual clock is pinned to the
// fixture's reference time, which keeps "last log" and adherence figures stable. Members are built
// in declaration order, so the clock override exists before the stores and screen, and `practice`
// can use `file`'s database. `screen` is declared last, so it is destroyed first, before the
// stores it was given.
class PatientsScreenTest : public ::testing::Test
{
protected:
    // The translator is shared by the whole application, so each test starts in English; the
    // assertions compare English text such as "3 patients" and "Never".
    void SetUp() override { appTranslator().setLanguage(QStringLiteral("en")); }

    // Called after a test has written its rows. Route requests are appended to `routes` and
    // invite-dialog requests counted in `inviteDialogs`, so tests can check navigation without a
    // shell. A second call replaces the earlier screen.
    PatientsScreen& open(std::function<QWidget*(QWidget*)> makeInvitations = {})
    {
        screen = std::make_unique<PatientsScreen>(
            PatientsScreenServices{patients, activity, [this](const QString& path) { routes.append(path); },
                                   [this](QWidget*) { ++inviteDialogs; }, std::move(makeInvitations)},
            test::kProfessionalId);
        // The shell draws the page background behind every screen.
        screen->setObjectName(QStringLiteral("pageBackground"));
        screen->setAttribute(Qt::WA_StyledBackground);
        // 1280 px wide is the width the overlong-text test compares the minimum size hint against.
        screen->resize(1280, 720);
        screen->show();
        return *screen;
    }
    // Reads the model in its current sorted and filtered row order, so the result reflects what
    // the table lists, not the order rows were inserted.
    QStringList column(int column)
    {
        QStringList texts;
        PatientTableModel* model = screen->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts.append(model->index(row, column).data().toString());
        return texts;
    }
    // Clearing first makes each call replace the query instead of appending to it. keyClicks types
    // into the real line edit, so the screen's own text-change handling runs as it does for a
    // user.
    void search(const QString& text)
    {
        screen->searchField()->input()->clear();
        QTest::keyClicks(screen->searchField()->input(), text);
    }
    // processEvents lets pending relayouts and restyling from a language or theme switch finish
    // before grab() paints the widget. mkpath creates SCREENSHOT_DIR if it is missing.
    void screenshot(const QString& name)
    {
        QDir().mkpath(SCREENSHOT_DIR);
        QCoreApplication::processEvents();
        screen->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }

    ManualClock clock{test::fixtureNow().toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    test::PracticeBuilder practice{file.db()};
    PatientStore patients{file.local, {}};
    PatientActivityStore activity{file.local};
    QStringList routes;
    // Counts how many times the screen asked for the invite dialog; the empty-state test expects
    // 2.
    int inviteDialogs = 0;
    std::unique_ptr<PatientsScreen> screen;
};

// Four relations are built, but the pending invitation is not listed, so the count reads 3. The
// inactive relation without a profile row is still listed, with empty email and avatar and the "No
// name" / "No goal" placeholders.
TEST_F(PatientsScreenTest, ListsActiveAndInactivePatientsMostUrgentFirstWithTheirFigures)
{
    const QString calm = practice.patient("Calm", {{"goal", "maintain"}});
    practice.foodLogs(calm, {0, 1, 2});
    practice.plan(calm);
    practice.measurement(calm, 3);
    const test::FixturePatient ana = practice.monthOfLogs();
    const QString noProfile = QStringLiteral("client-without-profile");
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", noProfile}, {"status", "inactive"}});
    practice.patient("Invited", {{"status", "pending"}});

    PatientsScreen& list = open();
    // ASSERT rather than EXPECT: if the body is not the table, the model checks below would say
    // nothing useful.
    ASSERT_EQ(list.body(), PatientsScreen::Body::Table);
    EXPECT_EQ(list.countLabel()->text(), "3 patients");
    // Ana weighs most (four reasons); the patient without a profile has three.
    EXPECT_EQ(column(PatientTableModel::Name), (QStringList{"Ana López", "No name", "Calm"}));
    PatientTableModel* model = list.model();
    EXPECT_EQ(model->index(1, 0).data(PatientTableModel::EmailRole).toString(), "");
    EXPECT_EQ(model->index(1, 0).data(PatientTableModel::AvatarRole).toString(), "");
    EXPECT_EQ(model->index(1, 0).data(PatientTableModel::BadgeRole).toString(), "Needs attention");
    EXPECT_EQ(model->index(2, 0).data(PatientTableModel::BadgeRole).toString(), "");
    EXPECT_EQ(column(PatientTableModel::Goal), (QStringList{"Lose weight", "No goal", "Maintain"}));
    EXPECT_EQ(column(PatientTableModel::LastLog)[1], "Never");
    // Adherence is days with a log out of the last 7, rounded. The first row's tooltip says 4 of
    // 7, and 4/7 = 0.571 shows as 57%. "Calm" logged on days 0, 1 and 2, and 3/7 = 0.429 shows as
    // 43%.
    EXPECT_EQ(column(PatientTableModel::Adherence), (QStringList{"57%", "0%", "43%"}));
    EXPECT_EQ(model->index(0, PatientTableModel::Adherence).data(Qt::ToolTipRole).toString(), "4 of 7 days with a log");
    // Ana's body fat rose 0.6 points against a goal of losing: warning colour, "Away from goal".
    EXPECT_EQ(model->index(0, PatientTableModel::BodyFat).data().toString(), "25.0%  ↑ Up");
    EXPECT_EQ(model->index(0, PatientTableModel::BodyFat).data(Qt::ToolTipRole).toString(), "Away from goal");
    EXPECT_EQ(model->index(0, PatientTableModel::Skinfolds).data().toString(), "-");
    EXPECT_EQ(column(PatientTableModel::Status), (QStringList{"Active", "Inactive", "Active"}));

    // Clicks column 2 of the most urgent row. The click must reach the route callback with that
    // patient's path, which the test captures in `routes`.
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {},
                      list.table()->visualRect(model->index(0, 2)).center());
    EXPECT_EQ(routes.takeLast(), "/patients/" + ana.clientId);
}

// The inactive client's email contains "ana" but the name does not, so a match on it proves email
// search. The first result is sorted before comparing because the screen's own order is by
// urgency, not name.
TEST_F(PatientsScreenTest, SearchMatchesNameOrEmailAfterTheStatusFilter)
{
    file.build().profile({{"id", "ana"}, {"full_name", "Ana Gil"}, {"email", "gil@example.com"}, {"role", "client"}});
    file.build().profile({{"id", "mariana"}, {"full_name", "Laura Paz"}, {"email", "mariana.paz@example.com"}, {"role", "client"}});
    file.build().profile({{"id", "bruno"}, {"full_name", "Bruno Sanz"}, {"email", "bruno@example.com"}, {"role", "client"}});
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "ana"}, {"status", "active"}});
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "mariana"}, {"status", "inactive"}});
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "bruno"}, {"status", "active"}});

    PatientsScreen& list = open();
    search("ana");
    QStringList found = column(0);
    found.sort();
    EXPECT_EQ(found, (QStringList{"Ana Gil", "Laura Paz"}));
    // The signal is emitted by hand so the screen applies the filter as it would for a user's
    // pick.
    list.statusFilter()->setValue("inactive");
    Q_EMIT list.statusFilter()->valueChanged("inactive");
    EXPECT_EQ(column(0), QStringList{"Laura Paz"});
    // No row matches "zzz", so the body switches to NoResults. A whitespace-only query then counts
    // as no query, bringing back the single inactive row with the status filter still in force.
    search("zzz");
    EXPECT_EQ(list.body(), PatientsScreen::Body::NoResults);
    search("   ");
    EXPECT_EQ(column(0), QStringList{"Laura Paz"});
}

// Runs on a bare model with four rows: no activity snapshot at all ("unknown"), a snapshot with no
// log ("never"), a log 7 days ago, and a log today.
TEST_F(PatientsScreenTest, HeaderClicksCycleAscendingDescendingAndTheScreensOrder)
{
    PatientTableModel model;
    const auto entry = [](const QString& name) {
        PatientEntry patient;
        patient.client_id = name;
        patient.status = QStringLiteral("active");
        patient.profile = PatientProfile{name, name + "@example.com", name, "client", {}, {}, {}};
        return patient;
    };
    const auto logged = [](std::optional<QString> lastLog) {
        ActivitySnapshot snapshot;
        snapshot.lastLogDate = std::move(lastLog);
        return snapshot;
    };
    model.setRows({{entry("unknown"), std::nullopt, {}},
                   {entry("never"), logged(std::nullopt), {}},
                   {entry("week"), logged(test::daysAgo(7)), {}},
                   {entry("today"), logged(test::daysAgo(0)), {}}},
                  test::fixtureNow());
    const auto order = [&] {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.append(model.row(row).patient.client_id);
        return names;
    };
    // First click: newest log first, then "never", with "unknown" last. Second click: oldest dates
    // first, with "never" leading, while "unknown" still stays last. Third click: the column sort
    // is dropped and the screen's own order returns.
    model.cycleSort(PatientTableModel::LastLog);
    EXPECT_EQ(order(), (QStringList{"today", "week", "never", "unknown"}));
    model.cycleSort(PatientTableModel::LastLog);
    EXPECT_EQ(order(), (QStringList{"never", "week", "today", "unknown"}));
    model.cycleSort(PatientTableModel::LastLog);
    EXPECT_EQ(order(), (QStringList{"unknown", "never", "week", "today"}));
    // Another column starts its own cycle at ascending; the names sort alphabetically.
    model.cycleSort(PatientTableModel::Name);
    EXPECT_EQ(order(), (QStringList{"never", "today", "unknown", "week"}));
}

// Only a pending invitation exists, so no patient is listed and the Empty body shows. The empty
// state's action and the header's add button each raise one invite request, hence 2.
TEST_F(PatientsScreenTest, WithoutPatientsTheEmptyStateInvites)
{
    practice.patient("Invited", {{"status", "pending"}});
    PatientsScreen& list = open();
    ASSERT_EQ(list.body(), PatientsScreen::Body::Empty);
    EXPECT_EQ(list.countLabel()->text(), "0 patients");
    QTest::mouseClick(list.emptyState()->action(), Qt::LeftButton);
    QTest::mouseClick(list.addPatientButton(), Qt::LeftButton);
    EXPECT_EQ(inviteDialogs, 2);
}

TEST_F(PatientsScreenTest, OverlongAndControlCharacterTextStaysOneLineAndNeverWidensTheScreen)
{
    // Ten characters with a tab and a newline, repeated 1000 times: a 10,000-character name.
    const QString longName = QStringLiteral("Ana\tMar\u00eda\n").repeated(1000);
    practice.patient(longName);
    file.build().profile({{"id", "odd"}, {"full_name", QStringLiteral("Bruno\u001b[2J\u0001 Sanz")},
                          {"email", QString(10'000, QLatin1Char('b')) + QStringLiteral("@example.com")}, {"role", "client"}});
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "odd"}, {"status", "active"}});
    appearance().apply(false);

    PatientsScreen& list = open();
    ASSERT_EQ(list.body(), PatientsScreen::Body::Table);
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        for (const int role : {int(Qt::DisplayRole), int(PatientTableModel::EmailRole)}) {
            const QString text = list.model()->index(row, PatientTableModel::Name).data(role).toString();
            // Every code point below 0x20 must be gone from both the displayed name and the email
            // role. The failure message is cut to 40 characters so a failure does not print the
            // whole text.
            EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; }))
                << text.left(40).toStdString();
        }
    }
    EXPECT_TRUE(column(PatientTableModel::Name).contains("Bruno[2J Sanz"));
    // What the table shows is what the search finds.
    search(QStringLiteral("a Ana"));
    EXPECT_EQ(list.model()->rowCount(), 1);
    search(QStringLiteral("bbbb@example"));
    EXPECT_EQ(column(PatientTableModel::Name), QStringList{"Bruno[2J Sanz"});
    search(QStringLiteral(" "));
    // The name column is capped at 360 px and the minimum width stays under the 1280 px window.
    // Row 0 keeps the default height, so no long text wraps onto extra lines.
    EXPECT_LE(list.table()->horizontalHeader()->sectionSize(PatientTableModel::Name), 360);
    EXPECT_LT(list.minimumSizeHint().width(), 1280);
    EXPECT_EQ(list.table()->rowHeight(0), list.table()->verticalHeader()->defaultSectionSize());
    screenshot("patients-overlong-en-light");
}

// The invitations widget demands 2000 px inside a 720 px screen, yet the table must keep at least
// a third of the screen height and the widget stays visible. The invitations area therefore has to
// scroll instead of pushing the table out.
TEST_F(PatientsScreenTest, ManyPendingInvitationsScrollAndLeaveTheTableItsRoom)
{
    practice.patient("Ana");
    // QPointer turns null if the widget is deleted, so the ASSERT below also catches the screen
    // discarding it.
    QPointer<QWidget> invitations;
    PatientsScreen& list = open([&](QWidget* parent) {
        invitations = new QWidget(parent);
        invitations->setMinimumHeight(2000);
        return invitations.data();
    });
    QCoreApplication::processEvents();
    ASSERT_TRUE(invitations);
    EXPECT_GE(list.table()->height(), list.height() / 3);
    EXPECT_TRUE(invitations->isVisible());
}

// The palette items come straight from the store's state. A relation with no profile still yields
// an item, with an empty label.
TEST_F(PatientsScreenTest, TheSearchPaletteListsEveryPatient)
{
    practice.patient("Ana");
    file.build().relation({{"professional_id", test::kProfessionalId}, {"client_id", "no-profile"}});
    patients.loadPatients(test::kProfessionalId);
    const QList<SearchItem> items = patientSearchItems(patients.state().patients);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].label, "Ana");
    EXPECT_TRUE(items[0].description.endsWith("@example.com"));
    EXPECT_EQ(items[0].route, "/patients/" + patients.state().patients[0].client_id);
    EXPECT_EQ(items[1].label, "");
    EXPECT_EQ(items[1].category, SearchItem::Category::Patients);
}

// Eight patients with spread-out data. Goals cycle lose/maintain/gain/none by index % 4, and index
// 5 is inactive. Logs go to indices not divisible by 3, and plans to even indices, ending index*2
// days ahead. Measurements skip index 4, and the later body fat moves by (index % 3 − 1)·0.8. For
// example, index 0 goes 22.0 → 21.2, index 1 stays at 23.0, and index 2 goes 24.0 → 24.8.
TEST_F(PatientsScreenTest, Screenshots)
{
    const char* const names[] = {"Lucía Fernández", "Daniel Ortega", "Hugo Sánchez", "Valentina Rossi", "Marco Bianchi",
                                 "Sofía Herrera",   "Giulia Conti",  "Mariana Duarte"};
    int index = 0;
    for (const char* name : names) {
        const char* goals[] = {"lose", "maintain", "gain", nullptr};
        const QString id = practice.patient(QString::fromUtf8(name),
                                            {{"goal", goals[index % 4] ? QVariant(goals[index % 4]) : QVariant()},
                                             {"status", index == 5 ? "inactive" : "active"}});
        if (index % 3 != 0)
            practice.foodLogs(id, {index % 4, index % 4 + 1, index % 4 + 3});
        if (index % 2 == 0)
            practice.plan(id, {{"end_date", test::daysAgo(-index * 2)}});
        if (index != 4) {
            practice.measurement(id, 40, {{"body_fat_pct", 22.0 + index}, {"muscle_mass_pct", 38.0}});
            practice.measurement(id, 8, {{"body_fat_pct", 22.0 + index + (index % 3 - 1) * 0.8},
                                         {"muscle_mass_pct", 38.0 + (index % 2) * 0.7},
                                         {"triceps_mm", 12}, {"subscapular_mm", 14}, {"supraespinal_mm", 9},
                                         {"abdominal_mm", 20 + index}, {"thigh_mm", 18}, {"calf_mm", 10}});
        }
        ++index;
    }
    practice.monthOfLogs();
    open();
    // The screen is built once and the language and theme are switched while it is open, so the
    // shots also show whether it retranslates and restyles live.
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")}) {
        appTranslator().setLanguage(language);
        for (const bool dark : {false, true}) {
            appearance().apply(dark);
            screenshot(QStringLiteral("patients-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
    // English and light are restored before the filtered shot, whose name assumes them.
    appearance().apply(false);
    appTranslator().setLanguage(QStringLiteral("en"));
    screen->statusFilter()->setValue("active");
    Q_EMIT screen->statusFilter()->valueChanged("active");
    search("an");
    screenshot("patients-filtered-en-light");
    EXPECT_TRUE(QFile::exists(QStringLiteral(SCREENSHOT_DIR "/patients-filtered-en-light.png")));
}

} // namespace
} // namespace sapor
