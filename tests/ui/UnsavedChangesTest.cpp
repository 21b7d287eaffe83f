/*
 * Tests UnsavedChangesGuard on its own and as the shell wires it to links, shortcuts, the palette,
 * window close and the tray. While the guard is dirty, a leave request is held as the one pending
 * request instead of being carried out. confirmLeave discards the edits and returns that request.
 * saveAndLeave runs the registered save coroutine and returns the request only if the save
 * succeeded and the request is still pending. cancelLeave drops the request. GuardedShell puts the
 * app on a new meal plan with unsaved edits, so every way out meets the dialog.
 */
#include "ShellFixture.h"

#include "host/Tray.h"
#include "ui/shell/SideBar.h"
#include "ui/shell/UnsavedChangesDialog.h"

#include <QAction>
#include <QMenu>
#include <QCoroTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace sapor::testing {
namespace {

// Resumes after a 10 ms timer and returns the given outcome. This keeps saves asynchronous, so a
// cancel can land while a save is still running.
QCoro::Task<bool> savedAfterAWhile(bool outcome)
{
    QTimer timer;
    timer.start(10);
    co_await timer;
    co_return outcome;
}

TEST(UnsavedChangesStore, HoldsRequestsOnlyWhileDirty)
{
    fakes::FakeWindowControl window;
    UnsavedChangesGuard guard(window);
    // A clean guard lets navigation through (true) and does not veto a close (false).
    EXPECT_TRUE(guard.requestNavigation(QStringLiteral("/patients")));
    EXPECT_FALSE(guard.requestClose());

    guard.setDirty(true);
    // Once dirty, navigation is held. A second request replaces the first as the single pending
    // one.
    EXPECT_FALSE(guard.requestNavigation(QStringLiteral("/patients")));
    EXPECT_FALSE(guard.requestNavigation(QStringLiteral("/foods"))); // the latest replaces it
    EXPECT_EQ(guard.pending(), (LeaveRequest{LeaveRequest::Kind::Navigate, QStringLiteral("/foods")}));
    int discarded = 0;
    guard.setDiscardHandler([&discarded] { ++discarded; });
    // Confirming clears the dirty flag, raises discardEpoch to 1 and calls the discard handler
    // once. A second confirm, with nothing pending, returns nothing.
    EXPECT_EQ(guard.confirmLeave(), (LeaveRequest{LeaveRequest::Kind::Navigate, QStringLiteral("/foods")}));
    EXPECT_FALSE(guard.isDirty());
    EXPECT_EQ(guard.discardEpoch(), 1);
    EXPECT_EQ(discarded, 1);
    EXPECT_FALSE(guard.confirmLeave());

    guard.setDirty(true);
    // A dirty close is vetoed (true) and held as a Close request. Discarding it leaves
    // discardEpoch at 1.
    EXPECT_TRUE(guard.requestClose());
    EXPECT_EQ(guard.confirmLeave(), (LeaveRequest{LeaveRequest::Kind::Close, {}}));
    EXPECT_EQ(guard.discardEpoch(), 1); // a discarded close leaves the routes alone
}

TEST(UnsavedChangesStore, SaveAndLeaveCarriesOutOnlyASavedStillPendingRequest)
{
    fakes::FakeWindowControl window;
    UnsavedChangesGuard guard(window);
    guard.setDirty(true);
    EXPECT_FALSE(QCoro::waitFor(guard.saveAndLeave())); // nothing pending

    guard.requestNavigation(QStringLiteral("/patients"));
    EXPECT_FALSE(QCoro::waitFor(guard.saveAndLeave())); // no save routine

    // A save routine that throws makes saveAndLeave return nothing. The request stays pending, the
    // guard stays dirty, and isSaving is cleared.
    guard.setSaveHandler([]() -> QCoro::Task<bool> { throw DatabaseError(QStringLiteral("locked")); });
    EXPECT_FALSE(QCoro::waitFor(guard.saveAndLeave()));
    EXPECT_TRUE(guard.pending().has_value());
    EXPECT_TRUE(guard.isDirty());
    EXPECT_FALSE(guard.isSaving());

    // The user cancels while the save runs: nothing is carried out.
    guard.setSaveHandler([] { return savedAfterAWhile(true); });
    // The save is started but not awaited, so isSaving holds. cancelLeave during the save makes
    // the result empty, even though the save itself returns true.
    auto saving = guard.saveAndLeave();
    EXPECT_TRUE(guard.isSaving());
    guard.cancelLeave();
    EXPECT_FALSE(QCoro::waitFor(std::move(saving)));

    guard.requestNavigation(QStringLiteral("/patients"));
    EXPECT_EQ(QCoro::waitFor(guard.saveAndLeave()), (LeaveRequest{LeaveRequest::Kind::Navigate, QStringLiteral("/patients")}));
    EXPECT_FALSE(guard.isDirty());
}

TEST(UnsavedChangesStore, ASaveKeepsItsHandlerWhenTheScreenReplacesItMeanwhile)
{
    fakes::FakeWindowControl window;
    UnsavedChangesGuard guard(window);
    guard.setDirty(true);
    guard.requestNavigation(QStringLiteral("/patients"));
    const QString planName = QStringLiteral("Summer cut, second week, lower carbohydrates");
    QString savedName;
    // The body reads planName after its co_await through the stored lambda. The test passes only
    // if the guard keeps the running closure alive after setSaveHandler replaces it. The outcome
    // comes from this handler (true), not from the replacement (false).
    guard.setSaveHandler([&guard, &savedName, planName]() -> QCoro::Task<bool> {
        // The screen registers a new handler while this save runs; this one's captures stay usable.
        guard.setSaveHandler([] { return savedAfterAWhile(false); });
        co_await savedAfterAWhile(true);
        savedName = planName;
        co_return true;
    });
    EXPECT_EQ(QCoro::waitFor(guard.saveAndLeave()), (LeaveRequest{LeaveRequest::Kind::Navigate, QStringLiteral("/patients")}));
    EXPECT_EQ(savedName, planName);
}

struct GuardedShell : ShellFixture
{
    UnsavedChangesDialog* dialog() const { return shell->unsavedChangesDialog(); }

    void startDirtyOnNewPlan()
    {
        start();
        session.signInAs(QStringLiteral("nutritionist"));
        router.navigate(QStringLiteral("/meal-plans/new"));
        settle();
        guard.setDirty(true);
        // The name is given with surrounding spaces and a draft flag of true. bodyText trims the
        // name to "Summer cut" and adds the sentence about the draft saved on this device.
        guard.setLeaveContext({QStringLiteral("  Summer cut "), true});
    }

    void clickPatientsLink()
    {
        QTest::mouseClick(shell->sideBar()->linkTo(QStringLiteral("/patients")), Qt::LeftButton);
        settle();
    }
};

TEST_F(GuardedShell, LinkClickOpensTheDialogAndEachAnswerActs)
{
    startDirtyOnNewPlan();
    clickPatientsLink();
    // The link is held: the dialog shows and the route stays put. There is no save button because
    // no save routine is registered.
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(router.current().path, QStringLiteral("/meal-plans/new"));
    EXPECT_EQ(UnsavedChangesDialog::bodyText(QStringLiteral("  Summer cut "), true),
              QStringLiteral("Leaving this page will discard your edits to “Summer cut”. It will not be sent to your patient until you save. A draft was saved on this device."));
    EXPECT_FALSE(dialog()->saveButton()->isVisible()); // no save routine registered

    // "Keep editing" closes the dialog and leaves the edits dirty.
    QTest::mouseClick(dialog()->keepEditingButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_TRUE(guard.isDirty());
    EXPECT_EQ(router.current().path, QStringLiteral("/meal-plans/new"));

    // Ctrl-clicks are held too: there is no other window to open the link in.
    QTest::mouseClick(shell->sideBar()->linkTo(QStringLiteral("/patients")), Qt::LeftButton, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(dialog()->isVisible());
    // Discarding carries out the held navigation and clears the dirty flag.
    QTest::mouseClick(dialog()->discardButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(router.current().path, QStringLiteral("/patients"));
    EXPECT_FALSE(guard.isDirty());
}

TEST_F(GuardedShell, SaveLeavesOnlyWhenTheSaveSucceeds)
{
    startDirtyOnNewPlan();
    bool succeed = false;
    // The save reads succeed by reference each time it starts, so the first click fails and the
    // second succeeds.
    guard.setSaveHandler([&succeed] { return savedAfterAWhile(succeed); });
    clickPatientsLink();
    ASSERT_TRUE(dialog()->saveButton()->isVisible());

    // While the 10 ms save runs, discard is disabled and Escape is ignored. After the failed save,
    // the dialog stays open with the request pending and discard enabled again.
    QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog()->discardButton()->isEnabled());
    QTest::keyClick(dialog(), Qt::Key_Escape); // ignored while saving
    QTest::qWait(50);
    EXPECT_TRUE(dialog()->isVisible());
    EXPECT_TRUE(guard.pending().has_value());
    EXPECT_TRUE(dialog()->discardButton()->isEnabled());

    succeed = true;
    QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(router.current().path, QStringLiteral("/patients"));
}

TEST_F(GuardedShell, DiscardFromThePaletteAndShortcutRebuildsTheBuilder)
{
    QList<QPointer<QWidget>> builders;
    // Each build of the new-plan screen is recorded, so the count shows whether a discard rebuilt
    // the page.
    screens.set(Screen::MealPlanNew, [&builders](const Route&, QWidget* parent) -> QWidget* {
        auto* page = new QWidget(parent);
        builders << page;
        return page;
    });
    startDirtyOnNewPlan();
    settle();
    const int before = builders.size();

    // Ctrl+N on the new-plan route is held while dirty. Discarding keeps the same path but builds
    // a fresh page and raises discardEpoch.
    QTest::keyClick(shell.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(dialog()->isVisible());
    QTest::mouseClick(dialog()->discardButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(router.current().path, QStringLiteral("/meal-plans/new"));
    EXPECT_EQ(builders.size(), before + 1);
    EXPECT_EQ(guard.discardEpoch(), 1);

    guard.setDirty(true);
    shell->searchPalette()->open();
    // Choosing "Food Library" in the palette closes the palette before the dialog appears, and the
    // pending request is for /foods.
    QTest::keyClicks(shell->searchPalette()->field(), QStringLiteral("Food Library"));
    QTest::keyClick(shell->searchPalette()->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(shell->searchPalette()->isOpen());
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(guard.pending(), (LeaveRequest{LeaveRequest::Kind::Navigate, QStringLiteral("/foods")}));
    QTest::mouseClick(dialog()->discardButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(router.current().path, QStringLiteral("/foods"));
}

TEST_F(GuardedShell, WindowCloseIsVetoedUntilDiscarded)
{
    startDirtyOnNewPlan();
    // While dirty, requestClose returns true (vetoed) and "Keep editing" leaves the window
    // untouched. Discarding destroys the window. Once clean, the close is no longer vetoed.
    EXPECT_TRUE(window.requestClose());
    settle();
    ASSERT_TRUE(dialog()->isVisible());
    QTest::mouseClick(dialog()->keepEditingButton(), Qt::LeftButton);
    EXPECT_TRUE(window.calls.isEmpty());

    EXPECT_TRUE(window.requestClose());
    settle();
    QTest::mouseClick(dialog()->discardButton(), Qt::LeftButton);
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("destroy")});

    guard.setDirty(false);
    EXPECT_FALSE(window.requestClose());
}

} // namespace
} // namespace sapor::testing

namespace sapor::testing {
namespace {

// The tray's items reach the shell as the host wires them: through the guard, like a link.
TEST_F(GuardedShell, TrayItemsAndLeftClickGoThroughTheGuard)
{
    startDirtyOnNewPlan();
    fakes::FakeProcessControl process;
    Tray tray(window, process);
    // The tray's navigation signal reaches the shell through navigateFromHost, which puts it
    // behind the guard like a link.
    QObject::connect(&tray, &Tray::navigationRequested, shell.get(), &AppShell::navigateFromHost);
    const auto choose = [&tray](const char* id) {
        tray.menu().findChild<QAction*>(QString::fromLatin1(id))->trigger();
        settle();
    };

    choose("patients");
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(router.current().path, QStringLiteral("/meal-plans/new"));
    EXPECT_EQ(guard.pending(), (LeaveRequest{LeaveRequest::Kind::Navigate, QStringLiteral("/patients")}));
    // A tray item first focuses the window, then its navigation is held by the guard.
    EXPECT_EQ(window.calls, QStringList{"focus"});
    QTest::mouseClick(dialog()->discardButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(router.current().path, QStringLiteral("/patients"));

    // A left click only brings the window forward; it navigates nowhere.
    tray.onIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(router.current().path, QStringLiteral("/patients"));
    EXPECT_EQ(window.calls, (QStringList{"focus", "show", "focus"}));

    // Quit asks nobody, even with unsaved edits.
    guard.setDirty(true);
    // Quit exits with code 0 and opens no dialog, even with unsaved edits.
    choose("quit");
    EXPECT_EQ(process.exitCodes, QList<int>{0});
    EXPECT_FALSE(dialog()->isVisible());
}

TEST_F(ShellFixture, TrayNewPlanWhileSignedOutLeavesTheSignInScreen)
{
    start();
    // With no session and loading finished, the shell is on the sign-in screen. The tray's
    // "new_plan" item must leave it there.
    session.set({.isLoading = false});
    settle();
    fakes::FakeProcessControl process;
    Tray tray(window, process);
    QObject::connect(&tray, &Tray::navigationRequested, shell.get(), &AppShell::navigateFromHost);
    tray.menu().findChild<QAction*>(QStringLiteral("new_plan"))->trigger();
    settle();
    EXPECT_EQ(router.current().path, QStringLiteral("/login"));
}

} // namespace
} // namespace sapor::testing
