/*
 * Builds the centred status card used by whole-window screens and keeps wrapped labels tall enough
 * for their text. fitWrappedHeight attaches one filter object per label; the filter recomputes the
 * label's minimum height on every resize and show, and the label is also fitted once right away.
 * LoadingScreen shows a spinner and a translated line. WrongRoleScreen fills a status card, refits
 * its wrapped texts after each language change and recolours its icon when the appearance changes.
 */
#include "ui/shell/StatusScreens.h"

#include "i18n/Translator.h"
#include "ui/shell/ShellSession.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

void fitToText(QLabel* label)
{
    // A label not laid out yet has a placeholder width; it is fitted when it is shown.
    if (!label->isVisible())
        return;
    // heightForWidth gives the height the wrapped text needs at the current width; a non-positive
    // result leaves the minimum as it is, and an unchanged value is not set again.
    const int height = label->heightForWidth(label->width());
    if (height > 0 && height != label->minimumHeight())
        label->setMinimumHeight(height);
}

class WrappedHeightKeeper final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because only fitWrappedHeight installs this filter, and only on labels;
        // returning false lets the label handle the event as well.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fitToText(static_cast<QLabel*>(watched));
        return false;
    }
};

} // namespace

void fitWrappedHeight(QLabel* label)
{
    // The keeper is a direct child of the label, so this lookup prevents a second filter when the
    // function is called again after a text change, and the keeper is deleted together with the
    // label.
    if (!label->findChild<WrappedHeightKeeper*>(QString(), Qt::FindDirectChildrenOnly))
        label->installEventFilter(new WrappedHeightKeeper(label));
    fitToText(label);
}

StatusCard addStatusCard(QWidget* host, int margin, QLabel* body)
{
    // The stretches above and below the card centre it vertically; host must not already have a
    // layout.
    auto* outer = new QVBoxLayout(host);
    outer->addStretch();
    auto* card = new QFrame(host);
    card->setProperty("role", "card");
    card->setFixedWidth(AUTH_CARD_WIDTH);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(Space::md);
    auto* icon = new QLabel(card);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(card);
    title->setProperty("role", "title");
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    // A body built by the caller is moved into the card and gets the same plain-text, muted,
    // centred, wrapped setup.
    if (!body)
        body = new QLabel(card);
    else
        body->setParent(card);
    for (QLabel* text : {title, body})
        text->setTextFormat(Qt::PlainText);
    body->setProperty("role", "muted");
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(body);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    return {card, layout, icon, title, body};
}

LoadingScreen::LoadingScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* spinner = new Spinner(40, this);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = new QLabel(this);
    text->setProperty("role", "muted");
    text->setAlignment(Qt::AlignCenter);
    layout->addSpacing(Space::md);
    layout->addWidget(text);
    layout->addStretch();
    followLanguage(this, [this, text] {
        text->setText(translate(QStringLiteral("common.loading")));
        setAccessibleName(text->text());
    });
}

WrongRoleScreen::WrongRoleScreen(ShellSession& session, QWidget* parent)
    : QWidget(parent)
    , m_logOut(new QPushButton(this))
{
    setObjectName(QStringLiteral("wrongRoleScreen"));
    const StatusCard status = addStatusCard(this, Space::xxl);
    QLabel* icon = status.icon;
    QLabel* title = status.title;
    QLabel* body = status.body;
    m_logOut->setProperty("variant", "primary");
    status.layout->addSpacing(Space::sm);
    status.layout->addWidget(m_logOut);
    // Signs out at once, without the sync and confirmation that requestSignOut performs; session
    // is captured by reference and must outlive the screen.
    connect(m_logOut, &QPushButton::clicked, this, [&session] { (void)session.signOut(); });
    followLanguage(this, [title, body, this] {
        title->setText(translate(QStringLiteral("mealwright.wrongRoleTitle")));
        body->setText(translate(QStringLiteral("mealwright.wrongRoleBody")));
        for (QLabel* text : {title, body})
            fitWrappedHeight(text);
        m_logOut->setText(translate(QStringLiteral("auth.logout")));
    });
    followAppearance(this, [icon] {
        icon->setPixmap(themedIcon(QStringLiteral("alert-circle"), appearance().palette().warning).pixmap(44, 44));
    });
}

} // namespace sapor
