/*
 * Builds the sync section of the settings page and keeps it in step with a SyncStore's state. The
 * constructor lays out the status labels, the Sync Now button with its spinner, and a boxed group
 * for given-up changes with a retry button. It then wires both buttons to the store and the
 * store's changed signal to refresh. refresh reads the store state each time and rewrites every
 * label's text and visibility, so the card holds no sync state of its own. Language changes
 * retranslate the fixed texts and then run refresh.
 */
#include "ui/settings/SyncCard.h"

#include "backend/ErrorRules.h"
#include "i18n/Translator.h"
#include "ui/settings/SettingsRules.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Makes a word-wrapped, plain-text label, so error texts and patient names are never read as
// rich-text markup. When a role is given, it is set as the dynamic property "role".
QLabel* wrappedLabel(QWidget* parent, const char* role = nullptr)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (role)
        label->setProperty("role", role);
    return label;
}

// Collects each record's subjectId in record order, with empty ones included. The same helper
// serves both the failure list and the dead-letter list.
template<typename Records>
QList<std::optional<QString>> subjectsOf(const Records& records)
{
    QList<std::optional<QString>> subjects;
    for (const auto& record : records)
        subjects.append(record.subjectId);
    return subjects;
}

} // namespace

// Members are initialised in their declaration order, which matches this list. So the spinner is
// created after the button it sits on, and the dead-letter labels and button after their box.
SyncCard::SyncCard(SyncStore& store, PatientNameLookup nameOf, std::function<bool()> hasSchemaDrift, QWidget* parent)
    : SettingsCard(QStringLiteral("refresh"), parent)
    , m_store(store)
    , m_nameOf(std::move(nameOf))
    , m_hasSchemaDrift(std::move(hasSchemaDrift))
    , m_lastSync(wrappedLabel(this))
    , m_error(wrappedLabel(this, "error"))
    , m_drift(wrappedLabel(this, "muted"))
    , m_failures(wrappedLabel(this))
    , m_failureNames(wrappedLabel(this, "muted"))
    , m_syncNow(new QPushButton(this))
    , m_syncSpinner(new ButtonSpinner(m_syncNow))
    , m_deadLetterBox(new QFrame(this))
    , m_deadLettered(wrappedLabel(m_deadLetterBox, "error"))
    , m_deadLetteredNames(wrappedLabel(m_deadLetterBox, "error"))
    , m_retry(new QPushButton(m_deadLetterBox))
{
    setObjectName(QStringLiteral("syncCard"));
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    m_retry->setObjectName(QStringLiteral("retryDeadLettered"));
    // The order of these widgets is the top-to-bottom order of the status lines in the card body.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_lastSync, m_error, m_drift, m_failures, m_failureNames})
        body()->addWidget(widget);
    body()->addWidget(m_syncNow, 0, Qt::AlignLeft);
    // The dead-letter box is built as a separate framed group with its own margins. refresh shows
    // or hides it as a whole.
    m_deadLetterBox->setProperty("role", "alertBox");
    auto* box = new QVBoxLayout(m_deadLetterBox);
    box->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    box->addWidget(m_deadLettered);
    box->addWidget(m_deadLetteredNames);
    box->addWidget(m_retry, 0, Qt::AlignLeft);
    body()->addWidget(m_deadLetterBox);

    // Sync Now ignores the cycle's failure: the card shows the store's error instead.
    connect(m_syncNow, &QPushButton::clicked, this, [this] { (void)m_store.syncNow(); });
    // The result of the retry call is discarded. The store's changed signal triggers refresh,
    // which shows the outcome.
    connect(m_retry, &QPushButton::clicked, this, [this] { (void)m_store.retryDeadLettered(); });
    connect(&m_store, &SyncStore::changed, this, &SyncCard::refresh);
    // On each language change, the fixed texts are translated again. refresh then rebuilds the
    // texts that depend on the state and the locale.
    followLanguage(this, [this] {
        setTitle(translate(QStringLiteral("settings.sync")));
        m_drift->setText(translate(QStringLiteral("settings.schemaDrift")));
        m_syncNow->setText(translate(QStringLiteral("settings.syncNow")));
        m_retry->setText(translate(QStringLiteral("settings.syncRetryDeadLettered")));
        refresh();
    });
}

void SyncCard::refresh()
{
    const SyncStore::State& state = m_store.state();
    // The timestamp is converted to local time and formatted in the system locale's short form. If
    // there has been no sync yet, a dash is shown.
    const QString when = state.lastSyncAt ? QLocale::system().toString(state.lastSyncAt->toLocalTime(), QLocale::ShortFormat)
                                          : QStringLiteral("—");
    m_lastSync->setText(translate(QStringLiteral("settings.lastSync")) + QLatin1Char(' ') + when);
    m_error->setVisible(state.lastError.has_value());
    if (state.lastError)
        m_error->setText(friendlyErrorMessage(*state.lastError));
    // The drift check is optional. An empty std::function counts as no drift and is never called.
    m_drift->setVisible(m_hasSchemaDrift && m_hasSchemaDrift());

    // Turns subject ids into one translated sentence naming the patients. When stuckOnNames yields
    // no names, it returns an empty string, so a caller can hide the label by testing for empty
    // text.
    const auto stuckOn = [this](const QList<std::optional<QString>>& subjects) {
        const QString names = stuckOnNames(subjects, m_nameOf);
        return names.isEmpty() ? QString()
                               : translate(QStringLiteral("settings.syncFailuresPatients"), {.values = {{QStringLiteral("names"), names}}});
    };
    const qsizetype failureCount = state.failures.size();
    m_failures->setVisible(failureCount > 0);
    // The text is set even when the count is 0, so the label is already current when it appears.
    // The count goes to the translator as its count option.
    m_failures->setText(translate(QStringLiteral("settings.syncFailures"), {.count = failureCount}));
    m_failureNames->setText(stuckOn(subjectsOf(state.failures)));
    // The names line shows only when there are failures and at least one name was found. For
    // example, three failures whose subjects yield no names leave it hidden.
    m_failureNames->setVisible(failureCount > 0 && !m_failureNames->text().isEmpty());

    m_syncNow->setEnabled(!state.isSyncing);
    // The spinner is started or stopped only when its state differs from isSyncing. Repeated
    // refreshes during one sync therefore do not restart it.
    if (state.isSyncing != m_syncSpinner->isSpinning())
        state.isSyncing ? m_syncSpinner->start() : m_syncSpinner->stop();

    // The larger of the stored count and the list length is used. For example, deadLetterCount 5
    // with 2 listed records gives 5, while a count of 0 with 2 records gives 2.
    const int deadCount = std::max<int>(state.deadLetterCount, int(state.deadLettered.size()));
    m_deadLetterBox->setVisible(deadCount > 0);
    m_deadLettered->setText(translate(QStringLiteral("settings.syncDeadLettered"), {.count = deadCount}));
    m_deadLetteredNames->setText(stuckOn(subjectsOf(state.deadLettered)));
    m_deadLetteredNames->setVisible(!m_deadLetteredNames->text().isEmpty());
    // The retry button is disabled during a sync, just like Sync Now.
    m_retry->setEnabled(!state.isSyncing);
}

} // namespace sapor
