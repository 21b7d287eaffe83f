// The bell and the inbox panel, driven as a user would, with screenshots in light and dark.
#include "backend/notifications/NotificationInboxStore.h"
#include "core/Clock.h"
#include "i18n/Translator.h"
#include "store/LocalDatabase.h"
#include "support/TempDir.h"
#include "ui/notifications/NotificationBell.h"
#include "ui/notifications/NotificationInbox.h"
#include "ui/notifications/NotificationPanel.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/SegmentedControl.h"

#include <QAccessible>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Every entry is received and read for this one user id.
const QString USER = QStringLiteral("11111111-1111-4111-8111-111111111111");

// Today at 10:00 local time.
QDateTime todayAt(int hour, int minute, int daysAgo = 0)
{
    // Builds a local date and time on a fixed day, minus daysAgo days, and converts it to UTC;
    // todayAt(23, 59, 1) is the last minute of the day before.
    return QDateTime(QDate(2026, 3, 18).addDays(-daysAgo), QTime(hour, minute)).toUTC();
}

struct InboxWidgetsFixture : ::testing::Test
{
    // The clock stands at 10:00 on that day, which fixes relative times: an entry at 9:55 reads "5
    // minutes ago".
    ManualClock clock{todayAt(10, 0).toMSecsSinceEpoch()};
    // Declared after clock, so it is built after it and destroyed before it.
    ScopedClockOverride clockOverride{clock};
    test::TempDir dir;
    // The database file lives in dir, which is declared first; storage and inbox are then built on
    // it in turn.
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};
    InboxStorage storage{local};
    NotificationInboxStore inbox{storage};
    QWidget window;
    QStringList routes;
    NotificationInboxWidgets widgets;

    void SetUp() override
    {
        // Texts are compared in English; the tests that switch language switch back at their end.
        appTranslator().setLanguage(QStringLiteral("en"));
        // Fails SetUp if the schema cannot be created, before any widget is made.
        ASSERT_TRUE(local.initializeDatabase());
        // Every route the panel asks to open is appended to routes, for the tests to check.
        widgets = createNotificationInbox(inbox, &window, [this](const QString& route) { routes << route; });
        // A header row with the bell at its right end, so the panel's position can be checked
        // against the window edge.
        auto* header = new QHBoxLayout(&window);
        header->addWidget(new QLabel(QStringLiteral("Altavia Sapor"), &window));
        header->addStretch(1);
        header->addWidget(widgets.bell);
        header->setAlignment(Qt::AlignTop);
        window.resize(900, 640);
        window.show();
    }

    void add(const QString& id, const QString& type, const QDateTime& at, const QJsonObject& data = {})
    {
        // ReceiveMeta fixes the entry's id and time; the callback passed in always returns true.
        inbox.receive(USER, type, data, [] { return true; }, NotificationInboxStore::ReceiveMeta{id, at});
    }
    void fill()
    {
        // Four entries: one at 23:59 yesterday, two today at 9:12 and 9:55, and one from three
        // days ago that is marked read, which leaves three unread.
        add("e1", "weekly_nutrition_report", todayAt(23, 59, 1));
        add("t1", "patient_water_goal", todayAt(9, 12), {{"patientName", "Lucía Fernández"}});
        add("t2", "patient_logged_meal", todayAt(9, 55), {{"patientName", "Daniel Ortega"}, {"mealType", "breakfast"}});
        add("e2", "patient_missed_meals", todayAt(8, 0, 3), {{"patientName", "Hugo Sánchez"}, {"days", 3}});
        inbox.markRead(USER, "e2");
    }
    QStringList panelTexts() const
    {
        QStringList texts;
        // Only non-empty labels visible within the panel, in findChildren order; the grouping test
        // compares their indexes.
        for (QLabel* label : widgets.panel->findChildren<QLabel*>())
            if (label->isVisibleTo(widgets.panel) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    void screenshot(const QString& name)
    {
        // SCREENSHOT_DIR is a macro string; the directory is made if missing, and pending events
        // are processed before the grab.
        QDir().mkpath(SCREENSHOT_DIR);
        QCoreApplication::processEvents();
        window.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }
};

} // namespace

TEST(NotificationBell, BadgeText)
{
    // Counts above 99 show as "99+", and zero shows no badge.
    const QList<std::pair<int, QString>> cases{{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {120, "99+"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(bellBadgeText(count), text) << count;
}

TEST_F(InboxWidgetsFixture, TheBellShowsTheUnreadCountAndOpensThePanel)
{
    EXPECT_EQ(widgets.bell->badgeText(), "");
    EXPECT_EQ(widgets.bell->accessibleName(), "Open notifications");
    for (int i = 0; i < 120; ++i)
        add(QStringLiteral("n%1").arg(i), "patient_water_goal", todayAt(9, 0).addSecs(i), {{"patientName", "Ana"}});
    // The badge caps at 99+, while the accessible name and the tooltip give the exact 120.
    EXPECT_EQ(widgets.bell->badgeText(), "99+");
    EXPECT_EQ(widgets.bell->accessibleName(), "Open notifications, 120 unread");
    EXPECT_EQ(widgets.bell->toolTip(), widgets.bell->accessibleName());

    QTest::mouseClick(widgets.bell, Qt::LeftButton);
    EXPECT_TRUE(widgets.panel->isOpen());
    // The open panel's right edge lines up with the window's last pixel column, width - 1.
    EXPECT_EQ(widgets.panel->geometry().right(), window.width() - 1);
    QTest::mouseClick(widgets.panel->markAllReadButton(), Qt::LeftButton);
    EXPECT_EQ(widgets.bell->badgeText(), "");
    // With nothing unread, the badge clears and mark-all-read is disabled.
    EXPECT_FALSE(widgets.panel->markAllReadButton()->isEnabled());
}

TEST_F(InboxWidgetsFixture, GroupsTodayAndEarlierAndFilters)
{
    fill();
    widgets.panel->open();
    const QStringList texts = panelTexts();
    const auto at = [&texts](const QString& text) { return texts.indexOf(text); };
    ASSERT_GE(at("Today"), 0);
    // Today's entries come newest first, so 9:55 comes before 9:12; the report at 23:59 yesterday
    // goes under Earlier.
    EXPECT_LT(at("Today"), at("Meal logged"));
    EXPECT_LT(at("Meal logged"), at("Hydration goal met"));
    EXPECT_LT(at("Hydration goal met"), at("Earlier"));
    EXPECT_LT(at("Earlier"), at("Weekly report"));  // 23:59 yesterday
    EXPECT_LT(at("Weekly report"), at("Check in needed"));
    EXPECT_TRUE(texts.contains("Daniel Ortega logged breakfast"));
    // 10:00 minus 9:55.
    EXPECT_TRUE(texts.contains("5 minutes ago"));
    // e2 was marked read, leaving three of the four unread.
    EXPECT_TRUE(texts.contains("3 unread"));
    EXPECT_EQ(widgets.panel->entryRows().size(), 4);
    EXPECT_TRUE(widgets.panel->entryRows().first()->accessibleName().endsWith(", Unread"));
    EXPECT_FALSE(widgets.panel->entryRows().last()->accessibleName().endsWith(", Unread"));
    EXPECT_EQ(widgets.panel->filter()->accessibleName(), "Filter notifications");

    widgets.panel->filter()->setValue("unread");
    // The change signal is emitted here after setValue, so the panel's filter reacts.
    Q_EMIT widgets.panel->filter()->valueChanged("unread");
    EXPECT_EQ(widgets.panel->entryRows().size(), 3);
    inbox.markAllRead(USER);
    // The two empty states differ: nothing unread under the unread filter, and no entries at all
    // after reset.
    EXPECT_TRUE(panelTexts().contains("You're all caught up. Nothing unread."));
    inbox.reset();
    EXPECT_TRUE(panelTexts().contains("No notifications yet. Patient activity will show up here."));
}

TEST_F(InboxWidgetsFixture, ChoosingAnEntryMarksItReadNavigatesAndCloses)
{
    fill();
    widgets.panel->open();
    // The first row is the 9:55 meal log. Choosing it opens /patients, closes the panel, and marks
    // the entry read in both the store state and storage.
    QTest::mouseClick(widgets.panel->entryRows().first(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(routes, QStringList({"/patients"}));
    EXPECT_FALSE(widgets.panel->isOpen());
    EXPECT_TRUE(inbox.state().entries.first().readAt);
    EXPECT_TRUE(storage.listInboxNotifications(USER).first().readAt);

    widgets.panel->open();
    QTest::keyClick(widgets.panel->entryRows().at(2), Qt::Key_Return);  // the weekly report
    // The weekly report opens the root route.
    EXPECT_EQ(routes.last(), "/");

    widgets.panel->open();
    widgets.panel->filter()->setFocus();
    // Escape while the filter has focus closes the panel.
    QTest::keyClick(widgets.panel->filter(), Qt::Key_Escape);
    EXPECT_FALSE(widgets.panel->isOpen());

    widgets.panel->open();
    // A click on the window outside the panel closes it.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 300));
    EXPECT_FALSE(widgets.panel->isOpen());
}

TEST_F(InboxWidgetsFixture, PatientNamesWithTagsShowAsTyped)
{
    // Markup in a patient name must appear as literal text.
    const QString name = QStringLiteral("<b>Ana</b> <a href=\"https://example.test\">Ruiz</a>");
    add("m1", "patient_water_goal", todayAt(9, 12), {{"patientName", name}});
    QTest::mouseClick(widgets.bell, Qt::LeftButton);
    int shown = 0;
    for (QLabel* label : widgets.panel->findChildren<QLabel*>()) {
        if (!label->text().contains(name))
            continue;
        ++shown;
        // What the label shows and tells assistive technology: markup would lose the tags.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), label->text());
    }
    // The name must appear in at least one label.
    EXPECT_GT(shown, 0);
}

TEST_F(InboxWidgetsFixture, LongTranslationsWrapWithinThePanelAndEveryTimeShowsWhole)
{
    fill();
    appearance().apply(false);
    // Italian in the light look; the language is set back to English at the end.
    appTranslator().setLanguage(QStringLiteral("it"));
    widgets.panel->open();
    // A short wait lets layout finish before geometry is measured.
    QTest::qWait(20);
    const QList<QWidget*> rows = widgets.panel->entryRows();
    ASSERT_EQ(rows.size(), 4);
    // Every text ends inside the panel, and a time is never squeezed.
    const int panelRight = widgets.panel->contentsRect().right();
    for (QWidget* row : rows) {
        for (QLabel* label : row->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            // Each label's right edge, mapped into the panel, must not pass the panel's content
            // edge.
            EXPECT_LE(label->mapTo(widgets.panel, QPoint(label->width(), 0)).x(), panelRight) << label->text().toStdString();
            if (!label->wordWrap())
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    }
    // The entry from yesterday is labelled with the Italian word for yesterday.
    EXPECT_TRUE(panelTexts().contains(QStringLiteral("ieri")));
    appTranslator().setLanguage(QStringLiteral("en"));
}

TEST_F(InboxWidgetsFixture, Screenshots)
{
    fill();
    for (const bool dark : {false, true}) {
        appearance().apply(dark);
        // The bell shots are taken with the panel hidden.
        widgets.panel->hide();
        screenshot(dark ? "bell-dark" : "bell-light");
        widgets.panel->open();
        screenshot(dark ? "panel-dark" : "panel-light");
    }
    appearance().apply(false);
    // The open panel is shot again in Spanish and Italian, in the light look only.
    for (const QString& language : {QStringLiteral("es"), QStringLiteral("it")}) {
        appTranslator().setLanguage(language);
        screenshot("panel-" + language + "-light");
    }
    appTranslator().setLanguage(QStringLiteral("en"));
    // Only the dark panel file is checked to exist.
    EXPECT_TRUE(QFile::exists(QStringLiteral(SCREENSHOT_DIR "/panel-dark.png")));
}

TEST_F(InboxWidgetsFixture, EmptyScreenshots)
{
    // No entries are added, so these shots show the empty panel in both looks.
    for (const bool dark : {false, true}) {
        appearance().apply(dark);
        widgets.panel->open();
        screenshot(dark ? "panel-empty-dark" : "panel-empty-light");
    }
    appearance().apply(false);
}
