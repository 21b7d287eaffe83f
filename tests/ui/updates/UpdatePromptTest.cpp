/*
 * Tests the update prompt, the parsing of release notes into bullets, and the UpdateFlow that
 * opens the prompt and runs the install. FakeUpdateService scripts the check and the install
 * events. The flow calls them after layoutShown and turns the progress into prompt states.
 * Table-driven cases check which buttons, bar and error text each stage shows, and some tests save
 * screenshots into SCREENSHOT_DIR.
 */
#include "ui/updates/UpdateFlow.h"
#include "ui/updates/UpdateNotes.h"
#include "ui/updates/UpdatePrompt.h"

#include "core/AppError.h"
#include "host/fakes/FakeHostServices.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor {
namespace {

using Stage = UpdatePromptState::Stage;

// The default notes mix a dash mark, a star mark, an empty line and a heading mark, so each test
// using it gets the three cleaned bullets.
UpdateOffer offer(const QString& notes = QStringLiteral("- Faster sync\n\n* Clearer errors\n## Settings screen"))
{
    return {QStringLiteral("0.2.0"), QStringLiteral("0.1.3"), QStringLiteral("2026-12-01T10:00:00Z"), notes, {}};
}

// Scripted update service: an offer or a failure for the check, and the events of an install.
class FakeUpdateService final : public UpdateService
{
public:
    std::optional<UpdateOffer> nextOffer;
    bool checkFails = false;
    std::optional<qint64> contentLength = 1000;
    // Two chunks of 400 and 700 add up to 1100, which is more than the announced 1000.
    QList<qint64> chunks{400, 700};
    bool installFails = false;
    int installs = 0;

    QCoro::Task<std::optional<UpdateOffer>> check() override
    {
        if (checkFails)
            throw NetworkError(QStringLiteral("update host unreachable"));
        std::optional<UpdateOffer> offered = nextOffer; // a copy: see FakeImagePicker
        co_return offered;
    }
    QCoro::Task<void> downloadAndInstall(UpdateOffer, std::function<void(const InstallProgress&)> onProgress) override
    {
        ++installs;
        // Only the Started event carries the total; Progress events carry a chunk size with no
        // total.
        onProgress({InstallProgress::Stage::Started, contentLength, 0});
        for (qint64 chunk : chunks)
            onProgress({InstallProgress::Stage::Progress, std::nullopt, chunk});
        // The failure comes after every chunk has been reported, so the prompt has already gone
        // through downloading before it shows the error.
        if (installFails)
            throw AppError(QStringLiteral("signature refused: the package does not match its signature"));
        onProgress({InstallProgress::Stage::Finished, std::nullopt, 0});
        co_return;
    }
};

// A leading dash, star or run of up to six hashes is dropped only when a space follows it.
// Trailing spaces are trimmed, and lines that are blank or only whitespace are dropped.
TEST(UpdateNotes, MarksAndEmptyLinesGo)
{
    EXPECT_EQ(updateNoteBullets(QStringLiteral("- Faster sync\n\n* Clearer errors  \n## Settings screen")),
              (QStringList{"Faster sync", "Clearer errors", "Settings screen"}));
    EXPECT_EQ(updateNoteBullets(QStringLiteral("-no space stays\n####### seven marks stay\n  \n")),
              (QStringList{"-no space stays", "####### seven marks stay"}));
    EXPECT_TRUE(updateNoteBullets(QStringLiteral(" \n\n")).isEmpty());
}

struct UpdatePromptTest : ::testing::Test
{
    QWidget window;

    void SetUp() override
    {
        // A fixed language and appearance keep the expected button texts and the screenshots the
        // same on every run.
        appTranslator().setLanguage(QStringLiteral("en"));
        appearance().apply(false);
        window.resize(1000, 700);
        window.show();
    }

    void screenshot(QWidget& what, const QString& name)
    {
        QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
        // Handles pending events so the layout and painting are done before the widget is grabbed.
        QCoreApplication::processEvents();
        what.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
    }
};

TEST_F(UpdatePromptTest, StatesFromATable)
{
    const struct
    {
        const char* name;
        UpdatePromptState state;
        bool laterEnabled;
        const char* primary;
        bool barShown;
        int barValue;
        bool installingShown;
        bool errorShown;
    } cases[] = {
        {"available", {Stage::Available}, true, "Install and restart", false, 0, false, false},
        {"downloading with a total", {Stage::Downloading, 250, 1000}, false, "Downloading update… 25%", true, 25, false, false},
        {"more than announced", {Stage::Downloading, 1500, 1000}, false, "Downloading update… 100%", true, 100, false, false},
        {"downloading without a total", {Stage::Downloading, 5000, std::nullopt}, false, "Downloading update…", true, 40, false, false},
        {"installing", {Stage::Installing, 1000, 1000}, false, "Installing…", false, 0, true, false},
        {"error", {Stage::Error}, true, "Retry", false, 0, false, true},
    };
    UpdatePrompt prompt(offer(), &window);
    prompt.open();
    for (const auto& c : cases) {
        prompt.setState(c.state);
        EXPECT_EQ(prompt.laterButton()->isEnabled(), c.laterEnabled) << c.name;
        // Both buttons use the laterEnabled column, because they are enabled and disabled
        // together.
        EXPECT_EQ(prompt.primaryButton()->isEnabled(), c.laterEnabled) << c.name;
        EXPECT_EQ(prompt.primaryButton()->text(), QString::fromUtf8(c.primary)) << c.name;
        EXPECT_EQ(prompt.progressBar()->isVisible(), c.barShown) << c.name;
        if (c.barShown) {
            EXPECT_EQ(prompt.progressBar()->value(), c.barValue) << c.name;
        }
        EXPECT_EQ(prompt.errorText()->isVisible(), c.errorShown) << c.name;
        if (c.errorShown) {
            EXPECT_EQ(prompt.errorText()->text(), "The update couldn't be installed. Please try again.");
        }
        // Escape closes only when nothing runs.
        QTest::keyClick(&prompt, Qt::Key_Escape);
        // The prompt is reopened after each Escape that closes it, so every case starts from a
        // visible prompt.
        EXPECT_EQ(prompt.isVisible(), !c.laterEnabled) << c.name;
        if (!prompt.isVisible())
            prompt.open();
    }
    EXPECT_EQ(prompt.bullets(), (QStringList{"Faster sync", "Clearer errors", "Settings screen"}));
}

TEST_F(UpdatePromptTest, ReleaseNotesAreShownAsPlainText)
{
    UpdatePrompt prompt(offer(QStringLiteral("- <b>bold</b> & <a href=\"x\">link</a>")), &window);
    // Markup is kept as written; only the leading dash mark is removed.
    EXPECT_EQ(prompt.bullets(), QStringList{"<b>bold</b> & <a href=\"x\">link</a>"});
    // Plain text format shows the tags as literal characters, so they are not rendered as bold
    // text or links.
    for (const QLabel* label : prompt.findChildren<QLabel*>(QStringLiteral("noteBullet")))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(UpdatePromptTest, AnOfferOpensThePromptAndTheInstallRestarts)
{
    FakeUpdateService service;
    fakes::FakeProcessControl process;
    UpdateFlow flow(service, process);

    (void)flow.layoutShown(&window);
    EXPECT_EQ(flow.prompt(), nullptr); // no offer, nothing shown
    // A failed check is handled like having no offer: no prompt appears, and the error does not
    // stop the test.
    service.checkFails = true;
    (void)flow.layoutShown(&window);
    EXPECT_EQ(flow.prompt(), nullptr);

    service.checkFails = false;
    service.nextOffer = offer();
    (void)flow.layoutShown(&window);
    ASSERT_TRUE(flow.prompt());
    EXPECT_EQ(flow.prompt()->state().stage, Stage::Available);

    service.installFails = true;
    // With installFails set, the install fails after its progress, so the stage becomes Error and
    // there is no restart.
    QTest::mouseClick(flow.prompt()->primaryButton(), Qt::LeftButton);
    EXPECT_EQ(flow.prompt()->state().stage, Stage::Error);
    EXPECT_EQ(process.restarts, 0);
    screenshot(*flow.prompt(), QStringLiteral("update-error"));

    service.installFails = false;
    QTest::mouseClick(flow.prompt()->primaryButton(), Qt::LeftButton); // Retry
    EXPECT_EQ(service.installs, 2);
    // The state keeps the summed 1100 bytes against the announced 1000, and it stays Installing
    // once the restart has been requested.
    EXPECT_EQ(flow.prompt()->state(), (UpdatePromptState{Stage::Installing, 1100, 1000}));
    EXPECT_EQ(process.restarts, 1);
}

TEST_F(UpdatePromptTest, LaterClosesUntilTheLayoutIsShownAgain)
{
    FakeUpdateService service;
    fakes::FakeProcessControl process;
    UpdateFlow flow(service, process);
    service.nextOffer = offer();
    (void)flow.layoutShown(&window);
    ASSERT_TRUE(flow.prompt());
    QTest::mouseClick(flow.prompt()->laterButton(), Qt::LeftButton);
    // The closed prompt is only destroyed when deferred deletions are run, so prompt() is null
    // only after this flush.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(flow.prompt(), nullptr);
    flow.layoutHidden(); // sign-out
    (void)flow.layoutShown(&window);
    ASSERT_TRUE(flow.prompt());
    EXPECT_TRUE(flow.prompt()->isVisible());
}

TEST_F(UpdatePromptTest, ScreenshotWhileDownloading)
{
    UpdatePrompt prompt(offer(), &window);
    prompt.open();
    prompt.setState({Stage::Downloading, 420, 1000});
    screenshot(prompt, QStringLiteral("update-downloading"));
    // With no total, the prompt shows the downloading state without a percentage, and the second
    // screenshot records that.
    prompt.setState({Stage::Downloading, 420, std::nullopt});
    screenshot(prompt, QStringLiteral("update-downloading-unknown-total"));
}

} // namespace
} // namespace sapor
