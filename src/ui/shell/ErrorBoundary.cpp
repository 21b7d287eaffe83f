/*
 * Implements the boundary that swaps a failed interface area for an error card. Each boundary
 * stacks its built content over an error card that exists for the boundary's whole life. rebuild
 * runs the builder inside a try/catch, and protect lets code anywhere inside find the nearest
 * enclosing boundary through the parent widgets. fail logs and reports the failure with a chain of
 * class and object names, discards the content and shows a message on the card, whose Try Again
 * button calls rebuild.
 */
#include "ui/shell/ErrorBoundary.h"

#include "i18n/Translator.h"
#include "ui/shell/ErrorReporter.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/StatusScreens.h"
#include "ui/widgets/Appearance.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Walks the parents from the failing widget up to and including the first ErrorBoundary. Names are
// prepended so the chain reads outermost first, with each object name added after '#' when it is
// set.
QStringList partsChain(const QWidget* from)
{
    QStringList chain;
    for (const QObject* part = from; part; part = part->parent()) {
        QString name = QString::fromLatin1(part->metaObject()->className());
        if (!part->objectName().isEmpty())
            name += u'#' + part->objectName();
        chain.prepend(name);
        if (qobject_cast<const ErrorBoundary*>(part))
            break;
    }
    return chain;
}

// Recovers a developer-facing message by rethrowing the stored exception. Exceptions not derived
// from std::exception get a fixed text.
QString developerText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

ErrorBoundary::ErrorBoundary(const QString& name, Builder builder, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_builder(std::move(builder))
    , m_stack(new QStackedLayout(this))
    , m_errorCard(new QWidget(this))
    , m_errorText(new QLabel(m_errorCard))
{
    setObjectName(name);
    // The error card is added to the stack first and stays there. Content pages are added and
    // removed around it.
    const StatusCard status = addStatusCard(m_errorCard, Space::xl, m_errorText);
    QLabel* icon = status.icon;
    QLabel* title = status.title;
    auto* retry = new QPushButton(status.card);
    retry->setProperty("variant", "primary");
    retry->setObjectName(QStringLiteral("tryAgain"));
    connect(retry, &QPushButton::clicked, this, &ErrorBoundary::rebuild);
    status.layout->addWidget(retry, 0, Qt::AlignCenter);
    m_stack->addWidget(m_errorCard);
    followLanguage(this, [title, retry] {
        title->setText(translate(QStringLiteral("errors.boundaryTitle")));
        fitWrappedHeight(title);
        retry->setText(translate(QStringLiteral("common.tryAgain")));
    });
    followAppearance(this, [icon] {
        icon->setPixmap(themedIcon(QStringLiteral("alert-triangle"), appearance().palette().danger).pixmap(40, 40));
    });
}

void ErrorBoundary::discardContent()
{
    if (!m_content)
        return;
    // The failure may have come from inside the content, which is still on the stack: it is
    // detached now and deleted later, so nothing still running inside it reaches this boundary.
    m_stack->removeWidget(m_content);
    m_content->hide();
    m_content->setParent(nullptr);
    m_content->deleteLater();
    m_content = nullptr;
}

void ErrorBoundary::clear()
{
    // Nothing of the old content is running here (the button is on the error card, and the
    // shell switches areas on session changes), so it goes at once, with its connections.
    delete m_content;
    m_content = nullptr;
    m_showingError = false;
    m_stack->setCurrentWidget(m_errorCard);
}

void ErrorBoundary::rebuild()
{
    // Clearing first means a failing build never leaves the old content in place.
    clear();
    try {
        m_content = m_builder();
        m_stack->addWidget(m_content);
        m_stack->setCurrentWidget(m_content);
        m_showingError = false;
    } catch (...) {
        // The chain here is only the boundary's name, because the failure came from the builder
        // rather than from a widget inside the area.
        fail(std::current_exception(), {m_name});
    }
}

void ErrorBoundary::fail(const std::exception_ptr& failure, const QStringList& chain)
{
    const QString text = developerText(failure);
    qWarning().noquote() << "[ErrorBoundary]" << text << "in" << chain.join(QStringLiteral(" > "));
    errorReporter().reportUnhandled(QStringLiteral("ErrorBoundary"), text,
                                    QJsonObject{{QStringLiteral("componentStack"), chain.join(QStringLiteral(" > "))}});
    discardContent();
    // failureText supplies the message shown to the user, which is separate from the developer
    // text logged and reported above.
    showError(failureText(failure));
}

void ErrorBoundary::showError(const QString& text)
{
    m_errorText->setText(text);
    fitWrappedHeight(m_errorText);
    m_stack->setCurrentWidget(m_errorCard);
    m_showingError = true;
}

bool ErrorBoundary::protect(QWidget* from, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // The search follows parentWidget, so the first enclosing boundary handles the failure and
        // no outer boundary is told about it.
        for (QWidget* part = from; part; part = part->parentWidget()) {
            if (auto* boundary = qobject_cast<ErrorBoundary*>(part)) {
                boundary->fail(failure, partsChain(from));
                return false;
            }
        }
        qWarning().noquote() << "[ErrorBoundary]" << developerText(failure) << "outside any boundary";
        // Both failure paths return false, and the exception never propagates out of protect.
        return false;
    }
}

} // namespace sapor
