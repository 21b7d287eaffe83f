#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

namespace sapor {

enum class ToastVariant { Success, Error, Warning, Info };

struct ToastAction
{
    QString label;
    std::function<void()> onClick;
};

struct Toast
{
    quint64 id = 0;
    QString message;
    ToastVariant variant = ToastVariant::Info;
    std::optional<ToastAction> action;
    int durationMs = 4000;
};

// The shared notices: at most five at once, newest last; a sixth drops the oldest. Each goes
// away after its duration.
class Toasts final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_VISIBLE = 5;
    static constexpr int DEFAULT_DURATION_MS = 4000;

    using QObject::QObject;

    quint64 success(const QString& message) { return show({0, message, ToastVariant::Success, {}, DEFAULT_DURATION_MS}); }
    quint64 error(const QString& message) { return show({0, message, ToastVariant::Error, {}, DEFAULT_DURATION_MS}); }
    quint64 warning(const QString& message) { return show({0, message, ToastVariant::Warning, {}, DEFAULT_DURATION_MS}); }
    quint64 info(const QString& message) { return show({0, message, ToastVariant::Info, {}, DEFAULT_DURATION_MS}); }
    quint64 action(const QString& message, ToastAction action, ToastVariant variant = ToastVariant::Info,
                   int durationMs = DEFAULT_DURATION_MS)
    {
        return show({0, message, variant, std::move(action), durationMs});
    }

    quint64 show(Toast toast);
    void dismiss(quint64 id);
    // Runs the toast's action once and dismisses it.
    void runAction(quint64 id);

    const QList<Toast>& visible() const { return m_visible; }

Q_SIGNALS:
    void added(const Toast& toast);
    void removed(quint64 id);

private:
    QList<Toast> m_visible;
    quint64 m_nextId = 1;
};

// The process-wide toasts, installed by the shell.
Toasts& useToasts();
void installToasts(Toasts* toasts);

} // namespace sapor
