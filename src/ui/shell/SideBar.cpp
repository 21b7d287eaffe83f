/*
 * Builds the fixed-width side bar and keeps it in step with the route, the session, the language
 * and the theme. Each navigation link and the Settings link is a push button that carries its
 * path, icon name and text key as properties, so the click handler, linkTo and the highlighting
 * all work from those properties. A route change marks links as current and then recolours their
 * icons, because the icon colour is read from that mark. Session and language changes rewrite the
 * texts, and theme or appearance changes redraw the icons.
 */
#include "ui/shell/SideBar.h"

#include "core/AppIdentity.h"
#include "i18n/Translator.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/ThemeController.h"
#include "ui/widgets/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// The property name under which each link keeps its path; addLink writes it, and linkTo and
// highlight read it.
constexpr const char* HREF = "href";

struct Entry
{
    const char* path;
    const char* key;
    const char* icon;
};

// Links appear on screen in this order; key is the translation key stored on each link as its
// textKey.
constexpr Entry NAV_ENTRIES[] = {
    {"/", "mealwright.dashboard", "home"},
    {"/patients", "mealwright.patients", "users"},
    {"/meal-plans", "mealwright.mealPlans", "clipboard"},
    {"/foods", "mealwright.foods", "apple"},
};

// "/" matches only itself; other entries also match the paths below them.
bool entryMatches(const QString& entry, const QString& path)
{
    if (entry == QLatin1String("/"))
        return path == entry;
    // The added slash keeps prefixes exact: "/patients" matches "/patients" and "/patients/42" but
    // not "/patientsx".
    return path == entry || path.startsWith(entry + u'/');
}

} // namespace

SideBar::SideBar(Navigation& navigation, ShellSession& session, ThemeController& theme, SideBarWidgets widgets,
                 QWidget* parent)
    : QFrame(parent)
    , m_navigation(navigation)
    , m_session(session)
    , m_theme(theme)
    , m_user(new QLabel(this))
    , m_userTextWidth(SIDEBAR_WIDTH - 90)
{
    setObjectName(QStringLiteral("sideBar"));
    setProperty("role", "sidebar");
    setFixedWidth(SIDEBAR_WIDTH);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::md, Space::lg, Space::md, Space::lg);
    layout->setSpacing(Space::xs);

    auto* header = new QHBoxLayout;
    header->setSpacing(Space::sm);
    auto* logo = new QLabel(this);
    logo->setPixmap(QIcon(QStringLiteral(":/host/app-icon.svg")).pixmap(36, 36));
    header->addWidget(logo);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* product = new QLabel(QString::fromLatin1(PRODUCT_NAME), this);
    product->setProperty("role", "brand");
    m_user->setProperty("role", "caption");
    m_user->setMinimumWidth(0);
    m_user->setTextFormat(Qt::PlainText);
    names->addWidget(product);
    names->addWidget(m_user);
    header->addLayout(names, 1);
    if (widgets.notificationBell) {
        widgets.notificationBell->setParent(this);
        header->addWidget(widgets.notificationBell, 0, Qt::AlignVCenter);
        // The bell sits beside the name, so the room for the name shrinks by the bell's hinted
        // width plus the gap before it; refreshTexts elides the name to this width.
        m_userTextWidth -= widgets.notificationBell->sizeHint().width() + Space::sm;
    }
    layout->addLayout(header);
    layout->addSpacing(Space::lg);

    // The text key travels with the link, so refreshTexts can translate every link in one loop.
    for (const Entry& entry : NAV_ENTRIES)
        addLink(layout, QString::fromLatin1(entry.path), QString::fromLatin1(entry.icon))->setProperty("textKey", entry.key);
    layout->addStretch();

    if (widgets.syncIndicator) {
        widgets.syncIndicator->setParent(this);
        layout->addWidget(widgets.syncIndicator);
        layout->addSpacing(Space::sm);
    }
    m_darkMode = new QPushButton(this);
    m_darkMode->setProperty("variant", "nav");
    m_darkMode->setObjectName(QStringLiteral("darkModeButton"));
    connect(m_darkMode, &QPushButton::clicked, &m_theme, &ThemeController::toggle);
    layout->addWidget(m_darkMode);
    // Settings also goes through addLink, so it is highlighted on /settings and the paths below
    // it, and linkTo finds it; the dark-mode and log-out buttons are not links, and linkTo does
    // not find them.
    addLink(layout, QStringLiteral("/settings"), QStringLiteral("settings"))->setProperty("textKey", "settings.title");
    m_logOut = new QPushButton(this);
    m_logOut->setProperty("variant", "nav");
    m_logOut->setObjectName(QStringLiteral("logOutButton"));
    // Takes the sign-out path that syncs and asks for confirmation first; the returned task is not
    // awaited.
    connect(m_logOut, &QPushButton::clicked, this, [this] { (void)m_session.requestSignOut(); });
    layout->addWidget(m_logOut);

    connect(&navigation.router(), &Router::routeChanged, this, &SideBar::highlight);
    connect(&session, &ShellSession::changed, this, &SideBar::refreshTexts);
    connect(&theme, &ThemeController::changed, this, &SideBar::refreshIcons);
    // Marks the link for the route already shown and, through refreshIcons, gives every button its
    // first icon.
    highlight(navigation.router().current());
    followLanguage(this, [this] { refreshTexts(); });
    followAppearance(this, [this] { refreshIcons(); });
}

QPushButton* SideBar::addLink(QVBoxLayout* layout, const QString& path, const QString& icon)
{
    auto* link = new QPushButton(this);
    link->setProperty("variant", "nav");
    link->setProperty(HREF, path);
    link->setProperty("iconName", icon);
    link->setIconSize({18, 18});
    connect(link, &QPushButton::clicked, this, [this, path] { m_navigation.go(path); });
    layout->addWidget(link);
    m_links << link;
    return link;
}

QPushButton* SideBar::linkTo(const QString& path) const
{
    for (QPushButton* link : m_links) {
        if (link->property(HREF).toString() == path)
            return link;
    }
    return nullptr;
}

void SideBar::highlight(const Route& route)
{
    for (QPushButton* link : m_links) {
        const bool current = entryMatches(link->property(HREF).toString(), route.path);
        setStyleProperty(link, "current", current);
    }
    refreshIcons();
}

void SideBar::refreshTexts()
{
    const QString name = m_session.snapshot().displayName;
    // The label shows the name cut with an ellipsis to fit the header's room, while the tool tip
    // keeps the full name.
    m_user->setText(m_user->fontMetrics().elidedText(name, Qt::ElideRight, m_userTextWidth));
    m_user->setToolTip(name);
    for (QPushButton* link : m_links)
        link->setText(translate(link->property("textKey").toString()));
    m_darkMode->setText(translate(QStringLiteral("settings.darkMode")));
    m_logOut->setText(translate(QStringLiteral("auth.logout")));
}

void SideBar::refreshIcons()
{
    const Palette& palette = appearance().palette();
    for (QPushButton* link : m_links) {
        // Reads the mark that highlight has just set, so the current link's icon takes the primary
        // colour and the others the muted one.
        const bool current = link->property("current").toBool();
        link->setIcon(themedIcon(link->property("iconName").toString(), current ? palette.primary : palette.textMuted));
    }
    // A sun while dark mode is on, a moon otherwise.
    m_darkMode->setIcon(themedIcon(m_theme.isDark() ? QStringLiteral("sun") : QStringLiteral("moon"), palette.textMuted));
    m_logOut->setIcon(themedIcon(QStringLiteral("log-out"), palette.textMuted));
}

} // namespace sapor
