/*
 * Checks how a launch forwarded from a second instance is encoded and handled. forwardedLaunchText
 * joins the working directory and arguments with '|' as UTF-8. handleForwardedLaunch decodes that
 * text, passes a lone scheme URL to UrlSchemeService and then asks the window for focus. Text that
 * fails to decode produces neither a URL event nor a focus request. FakeWindowControl records the
 * calls made on it, and QSignalSpy counts newUrl emissions.
 */
#include "core/AppIdentity.h"
#include "host/ForwardedLaunch.h"
#include "host/HostSettings.h"
#include "host/UrlSchemeService.h"
#include "host/fakes/FakeHostServices.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// The state value carries a percent-encoded '|' (%7C), so the separator never appears raw inside
// the argument.
QString callbackUrl()
{
    return authCallbackUrl() + QStringLiteral("?code=a1b2&state=x%7Cy");
}

} // namespace

// A URL is delivered only when it is the single argument after the program and uses a configured
// scheme. Any text that decodes still brings the window forward, even empty text.
TEST(ForwardedLaunch, UrlStepThenFocusStep)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        QStringList expectedUrls; // the one delivered event's payload, if any
        bool expectFocus;
    };
    const QString program = QStringLiteral("C:/Program Files/Altavia Sapor/altavia-sapor.exe");
    const QString workingDir = QStringLiteral("C:/Users/Zoë");
    // Prepends the program path so that each case lists only the arguments after it.
    const auto launch = [&](QStringList arguments) {
        return forwardedLaunchText(workingDir, QStringList{program} + arguments);
    };
    // The last two cases build raw bytes directly: 0xff 0xfe is not valid UTF-8, and an embedded
    // NUL is rejected too, so both also skip the focus step.
    const Case cases[] = {
        {"no arguments", launch({}), {}, true},
        {"sign-in callback", launch({callbackUrl()}), {callbackUrl()}, true},
        {"scheme url plus another argument", launch({callbackUrl(), QStringLiteral("--x")}), {}, true},
        {"two arguments, no url", launch({QStringLiteral("a"), QStringLiteral("b")}), {}, true},
        {"other scheme", launch({QStringLiteral("https://example.org/auth/callback")}), {}, true},
        {"plain word", launch({QStringLiteral("patients")}), {}, true},
        {"empty text", QByteArray(), {}, true},
        {"not UTF-8", QByteArray("C:/x|prog|") + authCallbackUrl().toUtf8() + QByteArray("\xff\xfe"), {}, false},
        {"embedded NUL", QByteArray("C:/x|prog|") + authCallbackUrl().toUtf8() + QByteArray(1, '\0'), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service, fake window and spy for each case, so no event or call carries over
        // between cases.
        UrlSchemeService urlScheme(configuredUrlSchemes());
        fakes::FakeWindowControl window;
        QSignalSpy events(&urlScheme, &UrlSchemeService::newUrl);

        handleForwardedLaunch(c.text, urlScheme, window);

        if (c.expectedUrls.isEmpty()) {
            EXPECT_EQ(events.count(), 0);
            EXPECT_TRUE(urlScheme.currentUrl().isEmpty());
        } else {
            ASSERT_EQ(events.count(), 1);
            EXPECT_EQ(events.at(0).at(0).toStringList(), c.expectedUrls);
            EXPECT_EQ(urlScheme.currentUrl(), c.expectedUrls.first());
        }
        // focus must be the only call made, and only when it is expected.
        EXPECT_EQ(window.calls, c.expectFocus ? QStringList{QStringLiteral("focus")} : QStringList{});
    }
}

// The working directory and every argument survive encoding, including spaces and non-ASCII text.
// forwardedArguments returns the argument list without the working directory.
TEST(ForwardedLaunch, WorkingDirectoryAndArgumentsRoundTripAsUtf8)
{
    const QStringList arguments = {QStringLiteral("/opt/sapor/altavia-sapor"), QStringLiteral("naïve façade ✓")};
    const QByteArray text = forwardedLaunchText(QStringLiteral("/home/zoë"), arguments);
    EXPECT_EQ(text, QStringLiteral("/home/zoë|/opt/sapor/altavia-sapor|naïve façade ✓").toUtf8());
    EXPECT_EQ(forwardedArguments(text), arguments);
}

// With no window to bring forward, the URL is still delivered but no focus call is made.
TEST(ForwardedLaunch, NoWindowMeansNoFocusRequest)
{
    UrlSchemeService urlScheme(configuredUrlSchemes());
    fakes::FakeWindowControl window;
    window.windowExists = false;
    QSignalSpy events(&urlScheme, &UrlSchemeService::newUrl);

    handleForwardedLaunch(forwardedLaunchText(QStringLiteral("/"), {QStringLiteral("p"), callbackUrl()}), urlScheme,
                          window);

    EXPECT_EQ(events.count(), 1);
    EXPECT_TRUE(window.calls.isEmpty());
}

// recordLaunchArguments applies the same single-URL rule to this process's own arguments. It sets
// currentUrl but never emits newUrl.
TEST(UrlSchemeService, RecordsOnlyASingleSchemeUrlArgumentAndDeliversNothing)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QString expected;
    };
    const QString program = QStringLiteral("/opt/sapor/altavia-sapor");
    const Case cases[] = {
        {"no arguments", {program}, {}},
        {"callback", {program, callbackUrl()}, callbackUrl()},
        {"callback and more", {program, callbackUrl(), QStringLiteral("x")}, {}},
        {"other scheme", {program, QStringLiteral("mailto:someone@example.org")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UrlSchemeService urlScheme(configuredUrlSchemes());
        QSignalSpy events(&urlScheme, &UrlSchemeService::newUrl);
        urlScheme.recordLaunchArguments(c.arguments);
        EXPECT_EQ(urlScheme.currentUrl(), c.expected);
        EXPECT_EQ(events.count(), 0);
    }
}
