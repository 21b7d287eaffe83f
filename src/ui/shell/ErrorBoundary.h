#pragma once

#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>

class QStackedLayout;
class QLabel;

namespace sapor {

// Wraps an area of the interface. A failure while building or updating it (an exception that
// reaches the boundary) replaces the area with an error card; "Try Again" builds it afresh.
class ErrorBoundary final : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    ErrorBoundary(const QString& name, Builder builder, QWidget* parent = nullptr);

    // Builds the area (again, for the card's "Try Again"). Nothing is built before.
    void rebuild();
    // Removes the area's content.
    void clear();
    bool isShowingError() const { return m_showingError; }
    QWidget* content() const { return m_content; }

    // Runs `work` for a widget inside a boundary: a failure is caught by the nearest
    // enclosing boundary (or only logged when there is none). True when `work` succeeded.
    static bool protect(QWidget* from, const std::function<void()>& work);

    void fail(const std::exception_ptr& failure, const QStringList& chain);

private:
    void showError(const QString& text);
    void discardContent();

    QString m_name;
    Builder m_builder;
    QStackedLayout* m_stack;
    QWidget* m_content = nullptr;
    QWidget* m_errorCard;
    QLabel* m_errorText;
    bool m_showingError = false;
};

} // namespace sapor
