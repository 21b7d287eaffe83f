/*
 * Provides test doubles for the host services. Each fake records its calls in public fields and
 * returns answers read from public fields, so a test sets the answers before acting and checks the
 * lists afterwards. FakeHost owns one of each, with a real UrlSchemeService, and services() hands
 * them to the application layer as one HostServices.
 */
#pragma once

#include "host/Clipboard.h"
#include "host/DarkModePreference.h"
#include "host/DesktopOpener.h"
#include "host/DownloadsFolder.h"
#include "host/HostServices.h"
#include "host/HostSettings.h"
#include "host/HtmlPrinter.h"
#include "host/ImagePicker.h"
#include "host/MessageDialog.h"
#include "host/ProcessControl.h"
#include "host/TrayNotifier.h"
#include "host/UrlSchemeService.h"
#include "host/WindowControl.h"

#include <QBuffer>
#include <QList>
#include <QPdfWriter>
#include <QStringList>
#include <QUrl>

// Recording, scriptable stand-ins for the host's services.
namespace sapor::fakes {

class FakeOpener final : public ExternalOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        // The URL is recorded even when succeeds is false, so a test can see that a failed open
        // was still attempted.
        opened << url;
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true;
};

class FakeMessageDialog final : public MessageDialog
{
public:
    struct Question
    {
        QString text;
        QString title;
        MessageKind kind;
        MessageButtonTexts buttons;
    };
    QCoro::Task<QString> ask(QString text, QString title, MessageKind kind, MessageButtonTexts buttons) override
    {
        asked.append({text, title, kind, buttons});
        co_return answer;
    }
    QList<Question> asked;
    // By default the OK answer is returned, so a test that scripts nothing sees every question
    // accepted.
    QString answer = QString::fromLatin1(MESSAGE_OK);
};

class FakeNotifier final : public DesktopNotifier
{
public:
    bool isPermissionGranted() const override { return granted; }
    QCoro::Task<bool> requestPermission() override
    {
        ++requests;
        // Each request overwrites granted; with grantOnRequest false, a request withdraws a
        // permission granted earlier.
        granted = grantOnRequest;
        co_return granted;
    }
    // The notice is recorded whatever granted holds; checking permission is left to the caller.
    void show(const QString& title, const QString& body) override { shown.append({title, body}); }

    bool granted = false;
    bool grantOnRequest = true;
    int requests = 0;
    QList<QStringList> shown; // {title, body}
};

class FakeProcessControl final : public ProcessControl
{
public:
    bool restart() override
    {
        ++restarts;
        return restartSucceeds;
    }
    // Only the code is recorded, and the test keeps running after this call.
    void exit(int code) override { exitCodes << code; }

    int restarts = 0;
    bool restartSucceeds = true;
    QList<int> exitCodes;
};

// Records the requests in `calls` ("show", "focus", "destroy") in the order they came.
class FakeWindowControl final : public WindowControl
{
public:
    bool exists() const override { return windowExists; }
    void interceptClose(CloseInterceptor interceptor) override { closeInterceptor = std::move(interceptor); }
    void destroy() override { record(QStringLiteral("destroy")); }
    void setFrameTheme(FrameTheme theme) override { frameTheme = theme; }
    void show() override { record(QStringLiteral("show")); }
    void focus() override { record(QStringLiteral("focus")); }

    // What a close request of the user would do: true when the window stays.
    bool requestClose() const { return closeInterceptor && closeInterceptor(); }

    // Setting this to false makes exists() report no window, and show, focus and destroy go
    // unrecorded.
    bool windowExists = true;
    QStringList calls;
    CloseInterceptor closeInterceptor;
    FrameTheme frameTheme = FrameTheme::System;

private:
    void record(const QString& call)
    {
        // Dropping calls while there is no window matches the interface rule that every request
        // does nothing then.
        if (windowExists)
            calls << call;
    }
};

class FakeDarkModePreference final : public DarkModePreference
{
    Q_OBJECT
public:
    std::optional<bool> prefersDark() const override { return m_prefersDark; }
    // changed is emitted even when the value stays the same, so a test can force a redraw of a
    // frame that follows the system.
    void set(std::optional<bool> prefersDark)
    {
        m_prefersDark = prefersDark;
        Q_EMIT changed();
    }

private:
    std::optional<bool> m_prefersDark;
};

class FakeClipboard final : public Clipboard
{
public:
    void setText(const QString& value) override { text = value; }
    QString text;
};

class FakeDownloadsFolder final : public DownloadsFolder
{
public:
    // Without an argument the path is an empty string.
    explicit FakeDownloadsFolder(QString folder = {}) : folder(std::move(folder)) {}
    QString path() const override { return folder; }
    QString folder;
};

class FakeImagePicker final : public ImagePicker
{
public:
    QCoro::Task<std::optional<QString>> pickImage() override
    {
        // A copy: GCC 12 hands back an empty member from the second `co_return member;` on.
        std::optional<QString> result = chosen;
        co_return result;
    }
    std::optional<QString> chosen;
};

// Runs each drawing onto a PDF in memory, as a printer would receive it.
class FakeHtmlPrinter final : public HtmlPrinter
{
public:
    QCoro::Task<PrintResult> print(QString documentTitle, PageDrawing drawPages) override
    {
        // The title is recorded before drawing, so a failed drawing still leaves its title in
        // titles but adds nothing to pdfs.
        titles << documentTitle;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            // The writer lives in its own scope and is destroyed before buffer.data() is read, so
            // the stored bytes hold the finished document.
            QPdfWriter sheets(&buffer);
            sheets.setPageSize(QPageSize(QPageSize::A4));
            if (!drawPages(sheets))
                co_return PrintResult::Failed;
        }
        pdfs << buffer.data();
        // Printed unless a test sets result to another outcome; a drawing that returns false
        // yields Failed regardless.
        co_return result;
    }
    QStringList titles;
    QList<QByteArray> pdfs;
    PrintResult result = PrintResult::Printed;
};

// One of each fake, handed to the application layer as its host.
struct FakeHost
{
    UrlSchemeService urlScheme{configuredUrlSchemes()};
    FakeOpener opener;
    FakeNotifier notifier;
    FakeMessageDialog messageDialog;
    FakeProcessControl process;
    FakeWindowControl window;
    FakeDarkModePreference darkMode;
    FakeClipboard clipboard;
    FakeDownloadsFolder downloads;
    FakeImagePicker imagePicker;
    FakeHtmlPrinter printer;

    HostServices services()
    {
        // The braced list fills HostServices in this order, so it has to follow the order of its
        // members or constructor parameters.
        return {urlScheme, opener,    notifier,  messageDialog, process, window,
                darkMode,  clipboard, downloads, imagePicker,   printer};
    }
};

} // namespace sapor::fakes
