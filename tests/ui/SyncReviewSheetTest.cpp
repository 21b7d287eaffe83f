/*
 * Drives the sync review sheet against a real SyncService over a scratch mirror. The scripted
 * backend answers every request with 200 and an empty JSON array. SetUp gives up on three meal
 * items and one meal plan, refreshes the dead-letter count, then builds the sheet. Tests click
 * group buttons and read back the mirror, the backend's request log, the fake clipboard and the
 * status store. settle() pumps the event loop so coroutine-driven actions finish before asserting,
 * and TearDown waits for any running cycle to end before the mirror is destroyed.
 */
#include "core/Connectivity.h"
#include "host/fakes/FakeHostServices.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"
#include "ui/shell/SyncIndicator.h"
#include "ui/shell/SyncReviewSheet.h"

#include "sync/SyncTestSupport.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor {
namespace {

const QString USER = QStringLiteral("u-1");

// A sync service over a scratch mirror and a backend that accepts everything, with one new
// meal plan of Ana's and three meal items given up on.
struct SyncReviewSheetTest : ::testing::Test
{
    test::Mirror mirror;
    test::ScriptedBackend backend;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    fakes::FakeClipboard clipboard;
    std::unique_ptr<SyncService> service;
    QPointer<SyncReviewSheet> sheet;

    void SetUp() override
    {
        backend.transport.onAnyRequest([](const HttpRequest&) { return test::jsonResponse(200, QJsonArray()); });
        // The user-id provider is a coroutine that resolves to USER straight away, so pushes run
        // as that user.
        service = std::make_unique<SyncService>(SyncService::Dependencies{
            mirror.local, mirror.bookkeeping, backend.client,
            [] { return []() -> QCoro::Task<std::optional<QString>> { co_return USER; }(); }, online, failures});
        // The plan's client_id "patient-1" is the id the sheet's name lookup turns into a patient
        // name for the plan's group heading.
        mirror.insert(QStringLiteral("meal_plans"), test::planRow(QStringLiteral("plan-1"), USER, {{"client_id", "patient-1"}}));
        for (const char* id : {"item-1", "item-2", "item-3"})
            giveUp(QStringLiteral("meal_items"), QString::fromLatin1(id), "quantity out of range");
        giveUp(QStringLiteral("meal_plans"), QStringLiteral("plan-1"), "name too long");
        // The count is refreshed after the four rows are given up, so the state the sheet reads
        // already holds them.
        service->status().refreshDeadLetterCount();

        const PatientNameLookup names = [](const QString& id) {
            return id == QLatin1String("patient-1") ? std::optional<QString>(QStringLiteral("Ana Ruiz")) : std::nullopt;
        };
        // The sheet has no parent. It is held through a QPointer and deleted explicitly in
        // TearDown.
        sheet = new SyncReviewSheet(service->status(), clipboard, names, nullptr);
        sheet->show();
    }

    void TearDown() override
    {
        delete sheet;
        // A cycle a test started still merges on another thread; the mirror must outlive it.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !service->status().state().isSyncing; }, 10000));
    }

    // Inserts a row only for meal items, because the plan row is inserted separately. Three
    // attempts are marked, which is where the sheet's "3 attempts" comes from, before the row is
    // dead-lettered with the given error.
    void giveUp(const QString& table, const QString& id, const char* error)
    {
        if (table == QLatin1String("meal_items"))
            mirror.insert(table, test::mealItemRow(id, QStringLiteral("meal-1")));
        for (int attempt = 0; attempt < 3; ++attempt)
            mirror.bookkeeping.markRowAttempt(table, id);
        mirror.bookkeeping.deadLetterRow(table, id, QString::fromLatin1(error));
    }

    QStringList groupHeadings() const
    {
        QStringList headings;
        // The first label inside each group card is taken as its heading.
        for (QFrame* card : sheet->findChildren<QFrame*>(QStringLiteral("givenUpGroup")))
            headings << card->findChildren<QLabel*>().first()->text();
        return headings;
    }

    // Finds a button by object name inside the group card with the given heading, or nullptr when
    // no card has that heading.
    QPushButton* buttonOf(const QString& heading, const QString& name) const
    {
        for (QFrame* card : sheet->findChildren<QFrame*>(QStringLiteral("givenUpGroup")))
            if (card->findChildren<QLabel*>().first()->text() == heading)
                return card->findChild<QPushButton*>(name);
        return nullptr;
    }

    void confirmDiscard(const QString& heading)
    {
        // A discard first opens a ConfirmDialog. Clicking its confirm button and settling runs the
        // discard itself.
        QTest::mouseClick(buttonOf(heading, QStringLiteral("discardGroup")), Qt::LeftButton);
        auto* confirm = sheet->findChild<ConfirmDialog*>();
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->windowTitle(), "Discard this change?");
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        settle();
    }

    static void settle()
    {
        // Twenty rounds of at most 5 ms each give queued and coroutine work time to finish.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

TEST_F(SyncReviewSheetTest, GroupsGivenUpChangesByRecordAndPatient)
{
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetState"))->text(), "Needs attention");
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetLastSync"))->text(), "Last sync: never");
    QStringList headings = groupHeadings();
    // The headings are sorted because this test does not assert the order of the groups.
    headings.sort();
    EXPECT_EQ(headings, (QStringList{"Meal plan · Ana Ruiz", "Plan food · Unknown patient ×3"}));
    EXPECT_NE(sheet->findChild<QPushButton*>(QStringLiteral("retryAll")), nullptr);

    bool attemptsShown = false;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        attemptsShown = attemptsShown || label->text().startsWith("Not sent · 3 attempts · last tried ");
    EXPECT_TRUE(attemptsShown);
}

TEST_F(SyncReviewSheetTest, RetryRevivesTheGroupAndRunsACycle)
{
    // Retrying the items group revives only those three rows. The plan stays dead, a sync cycle
    // sends requests to the backend, and the sheet drops the retried group along with "Retry all".
    QTest::mouseClick(buttonOf("Plan food · Unknown patient ×3", QStringLiteral("retryGroup")), Qt::LeftButton);
    settle();

    for (const char* id : {"item-1", "item-2", "item-3"})
        EXPECT_FALSE(mirror.isDead("meal_items", QString::fromLatin1(id))) << id;
    EXPECT_TRUE(mirror.isDead("meal_plans", "plan-1"));
    EXPECT_FALSE(backend.transport.requests.isEmpty());
    EXPECT_EQ(groupHeadings(), QStringList{"Meal plan · Ana Ruiz"});
    // One group left: no "Retry all".
    EXPECT_EQ(sheet->findChild<QPushButton*>(QStringLiteral("retryAll")), nullptr);
}

TEST_F(SyncReviewSheetTest, RetryAllRevivesEveryGroup)
{
    // "Retry all" revives rows from both groups.
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("retryAll")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(mirror.isDead("meal_plans", "plan-1"));
    EXPECT_FALSE(mirror.isDead("meal_items", "item-2"));
}

TEST_F(SyncReviewSheetTest, DiscardAsksFirstThenDropsAPlanTheServerNeverHad)
{
    QTest::mouseClick(buttonOf("Meal plan · Ana Ruiz", QStringLiteral("discardGroup")), Qt::LeftButton);
    auto* confirm = sheet->findChild<ConfirmDialog*>();
    ASSERT_NE(confirm, nullptr);
    // Cancelling the confirmation leaves the plan row in the mirror.
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(mirror.row("meal_plans", "plan-1").has_value());

    confirmDiscard("Meal plan · Ana Ruiz");
    // Confirming deletes the plan row locally and removes its group from the sheet.
    EXPECT_FALSE(mirror.row("meal_plans", "plan-1").has_value());
    EXPECT_EQ(groupHeadings(), QStringList{"Plan food · Unknown patient ×3"});
}

TEST_F(SyncReviewSheetTest, AFailedActionShowsItsFriendlyTextAndTheCountsStayTrue)
{
    // Dropping meal_plan_days makes the discard fail in the database. The sheet then shows a
    // notice, and the count stays at 4, the number given up in SetUp.
    mirror.db().execute(QStringLiteral("DROP TABLE meal_plan_days"));
    confirmDiscard("Meal plan · Ana Ruiz");
    EXPECT_FALSE(sheet->notice().isEmpty());
    EXPECT_EQ(service->status().state().deadLetterCount, 4);
}

TEST_F(SyncReviewSheetTest, CopyDetailsPutsTheReportOnTheClipboard)
{
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("copyDetails")), Qt::LeftButton);
    EXPECT_EQ(sheet->notice(), "Details copied");
    // The report starts with the state, the last sync and a "Not sent:" section. Ids and error
    // text are indented by two spaces under each group.
    EXPECT_TRUE(clipboard.text.startsWith("Sync status: attention\nLast sync: never\n\nNot sent:\n")) << clipboard.text.toStdString();
    EXPECT_TRUE(clipboard.text.contains("  ids: item-")) << clipboard.text.toStdString();
    EXPECT_TRUE(clipboard.text.contains("  quantity out of range")) << clipboard.text.toStdString();
}

TEST_F(SyncReviewSheetTest, SyncNowIsBusyWhileACycleRuns)
{
    // Every request hangs, so the cycle started by "Sync now" stays running. The button is
    // disabled while isSyncing holds. Calling hang({}) releases the requests.
    backend.transport.hang(test::everyRequest);
    auto* syncNow = sheet->findChild<QPushButton*>(QStringLiteral("syncNow"));
    QTest::mouseClick(syncNow, Qt::LeftButton);
    settle();
    EXPECT_TRUE(service->status().state().isSyncing);
    EXPECT_FALSE(syncNow->isEnabled());

    backend.transport.hang({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service->status().state().isSyncing; }, 5000));
    EXPECT_TRUE(syncNow->isEnabled());
}

TEST_F(SyncReviewSheetTest, TheIndicatorFollowsTheStore)
{
    SyncIndicator indicator([](const QString&) { return std::optional<QString>(); });
    indicator.follow(service->status());
    // "2 not sent" counts the items group and the plan group, not the four rows.
    EXPECT_EQ(indicator.text(), "Needs attention · 2 not sent");

    // After everything is retried and a cycle has run, the indicator leaves the attention state.
    service->status().retryDeadLettered();
    settle();
    EXPECT_FALSE(indicator.text().startsWith("Needs attention · ")) << indicator.text().toStdString();
}

} // namespace
} // namespace sapor
