/*
 * Builds the settings page: a scrolling, centred column of cards in a fixed order. Profile,
 * security, notifications, sync and danger zone are their own classes built from the shared
 * services; language, appearance, shortcuts, legal and about are assembled here. Each card sets
 * its texts in a followLanguage callback, so a language change rewrites the whole page in place,
 * and the theme buttons follow both the theme controller and appearance changes.
 */
#include "ui/settings/SettingsScreen.h"

#include "core/ExternalOpener.h"
#include "i18n/Languages.h"
#include "i18n/Translator.h"
#include "ui/settings/DangerZoneCard.h"
#include "ui/settings/NotificationsCard.h"
#include "ui/settings/ProfileCard.h"
#include "ui/settings/SecurityCard.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsRules.h"
#include "ui/settings/SyncCard.h"
#include "ui/shell/ThemeController.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/SegmentedControl.h"

#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sapor {

namespace {

constexpr int COLUMN_MAX_WIDTH = 672; // about 42 rem

// Pairs a theme setting with its icon name; the array order is the button order.
struct ThemeChoice
{
    ThemeSetting setting;
    const char* icon;
};
constexpr ThemeChoice THEME_CHOICES[] = {
    {ThemeSetting::Light, "sun"}, {ThemeSetting::Dark, "moon"}, {ThemeSetting::System, "monitor"}};

// Key caps show fixed text and are not translated.
QLabel* keyCap(const QString& text, QWidget* parent)
{
    auto* cap = new QLabel(text, parent);
    cap->setProperty("role", "keyCap");
    return cap;
}

// The modifier is shown as the platform names it: the command symbol on macOS, "Ctrl" elsewhere.
QString commandKeyName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("⌘");
#else
    return QStringLiteral("Ctrl");
#endif
}

} // namespace

// The page sits in a resizable scroll area, and the column is centred between two stretches with a
// capped width.
SettingsScreen::SettingsScreen(SettingsServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(Space::lg, Space::lg * 2, Space::lg, Space::lg * 2);
    auto* column = new QWidget(page);
    column->setMaximumWidth(COLUMN_MAX_WIDTH);
    centring->addStretch();
    // The large stretch factor lets the column take almost all width up to its maximum; beyond
    // that the stretches share the rest and keep it centred.
    centring->addWidget(column, 100);
    centring->addStretch();
    scroll->setWidget(page);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::lg);
    auto* title = new QLabel(column);
    title->setProperty("role", "heading");
    layout->addWidget(title);

    m_profile = new ProfileCard(m_services.account, m_services.imagePicker, m_services.online, column);
    m_security = new SecurityCard(m_services.account, m_services.online, column);
    m_notifications = new NotificationsCard(m_services.account, column);
    m_sync = new SyncCard(m_services.sync, m_services.patientNames, m_services.hasSchemaDrift, column);
    m_dangerZone = new DangerZoneCard(m_services.account, m_services.online, column);
    // The casts give the initializer list a single element type; the list order is the on-screen
    // order.
    for (QWidget* card : {static_cast<QWidget*>(m_profile), static_cast<QWidget*>(m_security),
                          static_cast<QWidget*>(m_notifications), languageCard(), appearanceCard(), shortcutsCard(),
                          static_cast<QWidget*>(m_sync), legalCard(), aboutCard(), static_cast<QWidget*>(m_dangerZone)})
        layout->addWidget(card);
    // The trailing stretch keeps the cards at the top when the page is taller than they are.
    layout->addStretch();
    followLanguage(this, [title] { title->setText(translate(QStringLiteral("settings.title"))); });
}

QWidget* SettingsScreen::languageCard()
{
    // Created without a parent; the layout in the constructor reparents it into the column.
    auto* card = new SettingsCard(QStringLiteral("globe"));
    m_language = new SegmentedControl(card);
    m_language->setObjectName(QStringLiteral("languageControl"));
    QList<QPushButton*> options;
    // Options start without text and are filled by the language callback; option i always stands
    // for SUPPORTED_LANGUAGES[i].
    for (const QString& code : SUPPORTED_LANGUAGES)
        options.append(m_language->addOption(QString(), code));
    m_language->setValue(appTranslator().currentLanguage());
    card->body()->addWidget(m_language, 0, Qt::AlignLeft);
    // Choosing an option switches the translator, which in turn fires every followLanguage
    // callback, this card's included.
    connect(m_language, &SegmentedControl::valueChanged, this,
            [](const QString& code) { appTranslator().setLanguage(code); });
    followLanguage(card, [this, card, options] {
        card->setTitle(translate(QStringLiteral("settings.language")));
        for (qsizetype i = 0; i < options.size(); ++i) {
            const QString nameKey = QStringLiteral("languages.") + SUPPORTED_LANGUAGES[i];
            options[i]->setText(translate(nameKey));
        }
        // Re-selecting keeps the control in step when the language was changed from elsewhere.
        m_language->setValue(appTranslator().currentLanguage());
    });
    return card;
}

QWidget* SettingsScreen::appearanceCard()
{
    auto* card = new SettingsCard(QStringLiteral("sun"));
    auto* groupLabel = new QLabel(card);
    groupLabel->setProperty("role", "fieldLabel");
    m_themeButtons = new QWidget(card);
    m_themeButtons->setObjectName(QStringLiteral("themeChoices"));
    auto* row = new QHBoxLayout(m_themeButtons);
    row->setContentsMargins(0, 0, 0, 0);
    // A QButtonGroup is exclusive by default, so only one theme button stays checked.
    auto* group = new QButtonGroup(m_themeButtons);
    ThemeController& theme = m_services.theme;
    for (const ThemeChoice& choice : THEME_CHOICES) {
        auto* button = new QPushButton(m_themeButtons);
        // The object name is the setting's name, which is how themeButton finds the button later.
        button->setObjectName(themeSettingName(choice.setting));
        button->setProperty("variant", "segment");
        button->setCheckable(true);
        button->setMinimumWidth(110);
        group->addButton(button);
        row->addWidget(button);
        // A click only asks the controller; the checked state and icons are set by refresh when
        // the controller reports a change.
        connect(button, &QPushButton::clicked, this, [&theme, choice] { theme.choose(choice.setting); });
    }
    row->addStretch();
    card->body()->addWidget(groupLabel);
    card->body()->addWidget(m_themeButtons);
    // The checked button's icon uses the on-primary colour so it stays readable on the highlighted
    // segment.
    const auto refresh = [this, &theme] {
        for (const ThemeChoice& choice : THEME_CHOICES) {
            QPushButton* button = themeButton(themeSettingName(choice.setting));
            button->setChecked(theme.setting() == choice.setting);
            const Palette& palette = appearance().palette();
            button->setIcon(themedIcon(QString::fromLatin1(choice.icon), button->isChecked() ? palette.onPrimary : palette.text));
        }
    };
    connect(&theme, &ThemeController::changed, this, refresh);
    followAppearance(this, refresh);
    followLanguage(card, [this, card, groupLabel] {
        card->setTitle(translate(QStringLiteral("settings.appearance")));
        card->setDescription(translate(QStringLiteral("settings.theme.description")));
        groupLabel->setText(translate(QStringLiteral("settings.theme.title")));
        // The group label doubles as the accessible name of the button row.
        m_themeButtons->setAccessibleName(groupLabel->text());
        for (const ThemeChoice& choice : THEME_CHOICES) {
            const QString nameKey = QStringLiteral("settings.theme.") + themeSettingName(choice.setting);
            themeButton(themeSettingName(choice.setting))->setText(translate(nameKey));
        }
    });
    return card;
}

// Returns null before appearanceCard has run or when no button has that name.
QPushButton* SettingsScreen::themeButton(const QString& theme) const
{
    return m_themeButtons ? m_themeButtons->findChild<QPushButton*>(theme) : nullptr;
}

QWidget* SettingsScreen::shortcutsCard()
{
    auto* card = new SettingsCard(QStringLiteral("keyboard"));
    struct Shortcut
    {
        const char* key;
        const char* letter;
    };
    // Static so the language callback can index it without capturing; index i matches names[i].
    static constexpr Shortcut SHORTCUTS[] = {
        {"settings.shortcutNewPlan", "N"}, {"settings.shortcutSearch", "K"}, {"settings.shortcutSave", "S"}};
    QList<QLabel*> names;
    for (const Shortcut& shortcut : SHORTCUTS) {
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(card);
        names.append(name);
        row->addWidget(name, 1);
        row->addWidget(keyCap(commandKeyName(), card));
        row->addWidget(keyCap(QString::fromLatin1(shortcut.letter), card));
        card->body()->addLayout(row);
    }
    followLanguage(card, [card, names] {
        card->setTitle(translate(QStringLiteral("settings.keyboardShortcuts")));
        for (qsizetype i = 0; i < names.size(); ++i)
            names[i]->setText(translate(QString::fromLatin1(SHORTCUTS[i].key)));
    });
    return card;
}

QWidget* SettingsScreen::legalCard()
{
    auto* card = new SettingsCard(QStringLiteral("file-text"));
    auto* privacy = new QPushButton(card);
    auto* terms = new QPushButton(card);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    terms->setObjectName(QStringLiteral("termsLink"));
    auto* row = new QHBoxLayout;
    for (QPushButton* link : {privacy, terms}) {
        link->setProperty("variant", "link");
        link->setCursor(Qt::PointingHandCursor);
        row->addWidget(link);
    }
    row->addStretch();
    card->body()->addLayout(row);
    connect(privacy, &QPushButton::clicked, this, [this] { openLegalPage(QStringLiteral("privacy")); });
    connect(terms, &QPushButton::clicked, this, [this] { openLegalPage(QStringLiteral("terms")); });
    followLanguage(card, [card, privacy, terms] {
        card->setTitle(translate(QStringLiteral("settings.legal")));
        privacy->setText(translate(QStringLiteral("settings.privacyPolicy")));
        terms->setText(translate(QStringLiteral("settings.termsOfService")));
    });
    return card;
}

// A failure to open the browser is only logged.
void SettingsScreen::openLegalPage(const QString& page)
{
    const QUrl url = legalPageUrl(m_services.websiteUrl, appTranslator().currentLanguage(), page);
    if (!m_services.opener.openUrl(url))
        qWarning().noquote() << "[settings] the browser did not open" << url.toDisplayString();
}

QWidget* SettingsScreen::aboutCard()
{
    auto* card = new SettingsCard(QStringLiteral("info"));
    auto* tagline = new QLabel(card);
    tagline->setWordWrap(true);
    auto* version = new QLabel(card);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setProperty("role", "muted");
    card->body()->addWidget(tagline);
    card->body()->addWidget(version);
    followLanguage(card, [card, tagline, version] {
        card->setTitle(translate(QStringLiteral("settings.about")));
        tagline->setText(translate(QStringLiteral("settings.appTagline")));
        // The number is appended to the translated label and is not part of the catalogue.
        version->setText(translate(QStringLiteral("settings.version")) + QStringLiteral(" 0.1.0"));
    });
    return card;
}

} // namespace sapor
