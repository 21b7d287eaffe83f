/*
 * Shows notification switches in three groups and saves each flip as a whole preference set.
 * addGroup creates one checkbox per preference, keyed in m_toggles by the preference key; refresh
 * sets every switch from m_shown, the set being saved, or else from the profile's stored
 * preferences; flip builds the new set, shows it at once, sends it with updateProfile and reports
 * the outcome. m_saving disables all switches and blocks further flips until the save ends.
 */
#include "ui/settings/NotificationsCard.h"

#include "i18n/Translator.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/SettingsRules.h"
#include "ui/widgets/Appearance.h"

#include <QCheckBox>
#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace sapor {

NotificationsCard::NotificationsCard(AccountSettings& account, QWidget* parent)
    : SettingsCard(QStringLiteral("bell"), parent)
    , m_account(account)
    , m_unavailable(new QLabel(this))
    , m_groups(new QWidget(this))
    , m_status(new StatusLine(this))
{
    setObjectName(QStringLiteral("notificationsCard"));
    m_unavailable->setProperty("role", "muted");
    m_unavailable->setWordWrap(true);
    body()->addWidget(m_unavailable);
    auto* groups = new QVBoxLayout(m_groups);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(Space::xs);
    body()->addWidget(m_groups);
    body()->addWidget(m_status);
    addGroup(QStringLiteral("settings.emailNotifications"), EMAIL_PREFERENCES, false);
    addGroup(QStringLiteral("settings.pushNotifications"), PUSH_PREFERENCES, false);
    addGroup(QStringLiteral("settings.patientActivity"), PATIENT_ACTIVITY_PREFERENCES, true);
    connect(&m_account, &AccountSettings::changed, this, [this] {
        // While saving, the optimistic set stays on screen so the switches do not jump back to
        // older stored values; once idle, the next change drops it and the stored set is shown.
        if (!m_saving)
            m_shown.reset();
        refresh();
    });
    followLanguage(this, [this] {
        setTitle(translate(QStringLiteral("settings.notifications")));
        m_unavailable->setText(translate(QStringLiteral("settings.notificationsUnavailable")));
    });
    // Without a profile or stored preferences this shows only the unavailable note.
    refresh();
}

// described chooses both whether each switch gets a caption and which translation key scheme its
// text uses.
void NotificationsCard::addGroup(const QString& titleKey, const auto& preferences, bool described)
{
    auto* layout = static_cast<QVBoxLayout*>(m_groups->layout());
    auto* title = new QLabel(m_groups);
    title->setProperty("role", "sectionTitle");
    layout->addSpacing(Space::sm);
    layout->addWidget(title);
    QList<std::pair<QCheckBox*, QLabel*>> rows;
    for (const NotificationPreference& preference : preferences) {
        // The key becomes the checkbox's object name, the m_toggles key and the base of the
        // translation keys below.
        const QString key = QString::fromLatin1(preference.key);
        auto* toggle = new QCheckBox(m_groups);
        toggle->setObjectName(key);
        layout->addWidget(toggle);
        QLabel* description = nullptr;
        if (described) {
            description = new QLabel(m_groups);
            description->setProperty("role", "caption");
            description->setWordWrap(true);
            description->setContentsMargins(26, 0, 0, Space::xs);
            layout->addWidget(description);
        }
        // Clicked, not toggled: only the user's flip is sent.
        connect(toggle, &QCheckBox::clicked, this, [this, key] { (void)flip(key); });
        m_toggles.insert(key, toggle);
        rows.append({toggle, description});
    }
    // Captures title, rows and titleKey by copy, so the callback can run again on every language
    // change after this call returns.
    followLanguage(this, [=] {
        title->setText(translate(titleKey).toUpper());
        for (const auto& [toggle, description] : rows) {
            // Keys made from the preference's name.
            const QString key = toggle->objectName();
            const QString patientKey = QStringLiteral("settings.notif.") + key;
            const QString channelKey = QStringLiteral("settings.notification_") + key;
            // Example with key "weekly": a described row reads "settings.notif.weekly.label", an
            // undescribed one "settings.notification_weekly".
            toggle->setText(translate(description ? patientKey + QStringLiteral(".label") : channelKey));
            if (description)
                description->setText(translate(patientKey + QStringLiteral(".description")));
        }
    });
}

void NotificationsCard::refresh()
{
    const std::optional<UserProfile> profile = m_account.profile();
    // A missing profile or missing preferences both count as not loaded.
    const std::optional<QJsonObject> stored = profile ? profile->notification_prefs : std::nullopt;
    const bool loaded = stored.has_value();
    m_unavailable->setVisible(!loaded);
    m_groups->setVisible(loaded);
    if (!loaded)
        return;
    // A pending flip wins over the stored values.
    const QJsonObject shown = m_shown.value_or(*stored);
    for (auto it = m_toggles.begin(); it != m_toggles.end(); ++it) {
        it.value()->setChecked(notificationPreferenceValue(shown, it.key()));
        it.value()->setEnabled(!m_saving);
    }
}

QCoro::Task<void> NotificationsCard::flip(QString key)
{
    const std::optional<UserProfile> profile = m_account.profile();
    // No flip without loaded preferences or while another save runs.
    if (!profile || !profile->notification_prefs || m_saving)
        co_return;
    // The whole set as shown, defaults included, with this one switch flipped.
    const QJsonObject current = m_shown.value_or(*profile->notification_prefs);
    QJsonObject next;
    // Every toggle's current value is copied, so the patch holds the complete set, not just the
    // flipped key.
    for (auto it = m_toggles.cbegin(); it != m_toggles.cend(); ++it)
        next.insert(it.key(), notificationPreferenceValue(current, it.key()));
    next.insert(key, !notificationPreferenceValue(current, key));
    // Set before the request so the switch shows its new state at once and refresh disables all
    // switches.
    m_shown = next;
    m_saving = true;
    m_status->clear();
    refresh();

    // The card can be destroyed while awaiting; after the await, members are touched only if self
    // is still set.
    QPointer<NotificationsCard> self(this);
    bool saved = false;
    try {
        // Named: GCC 12 cannot keep a string literal's array in a co_await expression.
        QJsonObject patch;
        patch.insert(QLatin1String("notification_prefs"), next);
        co_await m_account.updateProfile(patch);
        saved = true;
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] notification preferences not saved:" << error.what();
    }
    // m_shown is not cleared here in either outcome; the next changed signal clears it.
    if (!self)
        co_return;
    m_saving = false;
    saved ? m_status->showSuccess(translate(QStringLiteral("settings.notificationsSaved")))
          : m_status->showError(translate(QStringLiteral("errors.generic")));
    refresh();
}

} // namespace sapor
