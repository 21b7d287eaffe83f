#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace sapor {

class DarkModePreference;

enum class FrameTheme { Light, Dark, System };

// Control of the main window. Every request does nothing when the window does not exist
// (not yet created, or already destroyed).
class WindowControl
{
public:
    // Decides about a close request of the main window; returning true vetoes it.
    using CloseInterceptor = std::function<bool()>;

    virtual ~WindowControl() = default;

    virtual bool exists() const = 0;
    // Installs (or, with an empty function, removes) the close interceptor.
    virtual void interceptClose(CloseInterceptor interceptor) = 0;
    // Destroys the window without asking the interceptor. Destroying the last window ends
    // the application.
    virtual void destroy() = 0;
    virtual void setFrameTheme(FrameTheme theme) = 0;
    // Makes a hidden window visible and raises it; a minimized window is restored.
    virtual void show() = 0;
    // Asks the system for the keyboard focus, without showing or restoring the window.
    virtual void focus() = 0;
};

// Controls one top-level widget.
class WidgetWindowControl final : public QObject, public WindowControl
{
    Q_OBJECT
public:
    // A frame that follows the system is redrawn when the preference changes.
    explicit WidgetWindowControl(const DarkModePreference& systemPreference, QObject* parent = nullptr);

    // The window `main`; it is deleted when closed.
    void attach(QWidget* window);

    bool exists() const override;
    void interceptClose(CloseInterceptor interceptor) override;
    void destroy() override;
    void setFrameTheme(FrameTheme theme) override;
    void show() override;
    void focus() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFrameTheme();

    const DarkModePreference& m_systemPreference;
    QPointer<QWidget> m_window;
    CloseInterceptor m_interceptor;
    FrameTheme m_frameTheme = FrameTheme::System;
};

} // namespace sapor
