#include "ShellFixture.h"

#include "ui/shell/ErrorBoundary.h"
#include "ui/shell/StatusScreens.h"

#include <QLabel>
#include <QPushButton>

namespace sapor::testing {
namespace {

TEST(RouteTable, ResolvesPathsAndRedirectsOutsideTheActiveSet)
{
    struct Case
    {
        QString path;
        bool signedIn;
        QString expectedPath;
        Screen screen;
    };
    const QList<Case> cases = {
        {QStringLiteral("/login"), true, QStringLiteral("/"), Screen::Dashboard},
        {QStringLiteral("/patients"), false, QStringLiteral("/login"), Screen::Login},
        {QStringLiteral("/register"), false, QStringLiteral("/register"), Screen::Register},
        {QStringLiteral("/register"), true, QStringLiteral("/"), Screen::Dashboard},
        {QStringLiteral("/patients/p-9"), true, QStringLiteral("/patients/p-9"), Screen::PatientDetail},
        {QStringLiteral("/meal-plans/new"), true, QStringLiteral("/meal-plans/new"), Screen::MealPlanNew},
        {QStringLiteral("/meal-plans/42?tab=days"), true, QStringLiteral("/meal-plans/42"), Screen::MealPlanEdit},
        {QStringLiteral("/patients/a/b"), true, QStringLiteral("/"), Screen::Dashboard},
        {QStringLiteral("//evil.example/x"), true, QStringLiteral("/"), Screen::Dashboard},
        {QString(), false, QStringLiteral("/login"), Screen::Login},
    };
    for (const Case& c : cases) {
        const Route route = resolveRoute(c.path, c.signedIn);
        EXPECT_EQ(route.path, c.expectedPath) << c.path.toStdString();
        EXPECT_EQ(route.screen, c.screen) << c.path.toStdString();
    }
    EXPECT_EQ(resolveRoute(QStringLiteral("/patients/p-9"), true).params.value(QStringLiteral("patientId")), QStringLiteral("p-9"));

    // A new plan keeps the patient it is for; no other route or query value is kept.
    const auto params = [](const char* address) { return resolveRoute(QLatin1String(address), true).params; };
    EXPECT_EQ(params("/meal-plans/new?client=c-1").value("client"), "c-1");
    EXPECT_EQ(params("/meal-plans/new?tab=x&client=a%20b#top").value("client"), "a b");
    EXPECT_TRUE(params("/meal-plans/new?client=").isEmpty());
    EXPECT_TRUE(params("/meal-plans?client=c-1").isEmpty());
    EXPECT_EQ(params("/meal-plans/42?client=c-1"), (QHash<QString, QString>{{"planId", "42"}}));
    EXPECT_NE(resolveRoute("/meal-plans/new?client=c-1", true), resolveRoute("/meal-plans/new", true));
}

TEST_F(ShellFixture, ShowsLoadingThenTheRouteSetOfTheSession)
{
    session.state.isLoading = true;
    start();
    EXPECT_EQ(shell->view(), AppShell::View::Loading);

    router.navigate(QStringLiteral("/patients"));
    session.set({.isLoading = false});
    EXPECT_EQ(shell->view(), AppShell::View::SignedOut);
    EXPECT_EQ(router.current().path, QStringLiteral("/login"));

    session.signInAs(QStringLiteral("nutritionist"));
    EXPECT_EQ(shell->view(), AppShell::View::SignedIn);
    EXPECT_EQ(router.current().path, QStringLiteral("/"));
    EXPECT_TRUE(session.calls.contains(QStringLiteral("presence")));

    router.navigate(QStringLiteral("/login"));
    EXPECT_EQ(router.current().screen, Screen::Dashboard);

    session.set({.isLoading = false});
    EXPECT_EQ(router.current().path, QStringLiteral("/login"));
}

TEST_F(ShellFixture, WrongRoleShowsOnlyTheNoticeAndSignsOutAtOnce)
{
    start();
    session.signInAs(QStringLiteral("client"));
    ASSERT_EQ(shell->view(), AppShell::View::WrongRole);
    auto* sideBar = shell->findChild<QWidget*>(QStringLiteral("sideBar"));
    EXPECT_TRUE(!sideBar || !sideBar->isVisible());
    auto* notice = shell->findChild<WrongRoleScreen*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    QTest::mouseClick(notice->logOutButton(), Qt::LeftButton);
    EXPECT_TRUE(session.calls.contains(QStringLiteral("signOut")));
    EXPECT_FALSE(session.calls.contains(QStringLiteral("requestSignOut")));

    // Still loading the profile: the signed-in set shows.
    session.set({.isLoading = false, .isAuthenticated = true, .profileLoaded = false, .userId = QStringLiteral("u-1")});
    EXPECT_EQ(shell->view(), AppShell::View::SignedIn);
}

TEST_F(ShellFixture, TheWrongRoleNoticeKeepsALongerTextWhole)
{
    // A longer translation arrives while the notice is still hidden, with the style sheet's fonts.
    theme.start();
    start();
    auto* notice = shell->findChild<WrongRoleScreen*>();
    QList<QLabel*> texts;
    for (QLabel* label : notice->findChildren<QLabel*>())
        if (label->wordWrap())
            texts << label;
    ASSERT_EQ(texts.size(), 2);
    texts.last()->setText(texts.last()->text().repeated(3));
    fitWrappedHeight(texts.last());
    session.signInAs(QStringLiteral("client"));
    settle();

    for (QLabel* label : texts) {
        const int needed = label->heightForWidth(label->width());
        EXPECT_GE(label->height(), needed) << label->text().toStdString();
        EXPECT_LT(label->height(), needed + 20) << label->text().toStdString();
    }
}

TEST_F(ShellFixture, AFailingScreenShowsTheErrorCardAndTryAgainDrawsItAgain)
{
    int attempts = 0;
    screens.set(Screen::Foods, [&attempts](const Route&, QWidget* parent) -> QWidget* {
        if (++attempts == 1)
            throw std::runtime_error("foods exploded");
        auto* page = new QLabel(QStringLiteral("Foods page"), parent);
        page->setObjectName(QStringLiteral("foodsPage"));
        return page;
    });
    start();
    session.signInAs(QStringLiteral("nutritionist"));
    router.navigate(QStringLiteral("/foods"));
    settle();

    ErrorBoundary* boundary = shell->signedInBoundary();
    ASSERT_TRUE(boundary->isShowingError());
    EXPECT_TRUE(shell->isVisible());
    auto* tryAgain = boundary->findChild<QPushButton*>(QStringLiteral("tryAgain"));
    ASSERT_NE(tryAgain, nullptr);
    EXPECT_EQ(tryAgain->text(), QStringLiteral("Try Again"));
    QTest::mouseClick(tryAgain, Qt::LeftButton);
    settle();
    EXPECT_FALSE(boundary->isShowingError());
    EXPECT_NE(shell->findChild<QLabel*>(QStringLiteral("foodsPage")), nullptr);
}

TEST_F(ShellFixture, AFailureInsideAScreenIsCaughtAtItsBoundary)
{
    QPointer<QPushButton> crash;
    screens.set(Screen::Dashboard, [&crash](const Route&, QWidget* parent) -> QWidget* {
        auto* button = new QPushButton(QStringLiteral("Crash"), parent);
        QObject::connect(button, &QPushButton::clicked, button, [button] {
            ErrorBoundary::protect(button, [] { throw DatabaseError(QStringLiteral("disk I/O error")); });
        });
        crash = button;
        return button;
    });
    start();
    session.signInAs(QStringLiteral("nutritionist"));
    settle();
    ASSERT_TRUE(crash);
    QTest::mouseClick(crash, Qt::LeftButton);
    settle();
    EXPECT_TRUE(shell->signedInBoundary()->isShowingError());
    EXPECT_TRUE(shell->isVisible());
}

} // namespace
} // namespace sapor::testing
