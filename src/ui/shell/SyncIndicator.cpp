/*
 * Turns a sync status into the side bar pill: a label, a colour tone and an icon chosen from the
 * derived state, plus a detail such as a count or the time since the last sync. The indicator
 * keeps the last state it rendered so that language and appearance changes can redraw it. It
 * splits the label and the detail onto two lines when one line is too wide. Once it follows a
 * store, it asks the store to recount pending changes when it is shown and every five seconds
 * until it is hidden.
 */
#include "ui/shell/SyncIndicator.h"

#include "i18n/TimeFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QTimer>

namespace sapor {

namespace {

struct StateLook
{
    const char* labelKey;
    const char* tone;
    const char* icon;
};

// Attention, and any value not listed, falls through to the attention look.
StateLook lookOf(SyncIndicatorState state)
{
    switch (state) {
    case SyncIndicatorState::Synced:
        return {"sync.pill.synced", "success", "cloud-check"};
    case SyncIndicatorState::Syncing:
        return {"sync.pill.syncing", "info", "refresh"};
    case SyncIndicatorState::Pending:
        return {"sync.pill.pending", "neutral", "cloud-upload"};
    case SyncIndicatorState::Offline:
        return {"sync.pill.offline", "warning", "cloud-off"};
    case SyncIndicatorState::Attention:
        break;
    }
    return {"sync.pill.attention", "danger", "alert-triangle"};
}

QColor toneColour(const QString& tone)
{
    const Palette& palette = appearance().palette();
    if (tone == QLatin1String("success"))
        return palette.success;
    if (tone == QLatin1String("info"))
        return palette.info;
    if (tone == QLatin1String("warning"))
        return palette.warning;
    if (tone == QLatin1String("danger"))
        return palette.danger;
    // The neutral tone, and any tone not listed, takes the muted text colour.
    return palette.textMuted;
}

constexpr int RECOUNT_INTERVAL_MS = 5000;
// The pill's horizontal padding, the gap after the icon and a little air.
constexpr int PILL_CHROME_WIDTH = 2 * 12 + 8 + 4;
// Besides joining label and detail, the separator is the split point that fitText looks for.
const QString DETAIL_SEPARATOR = QStringLiteral(" · ");

} // namespace

QString syncStateLabelKey(SyncIndicatorState state)
{
    return QString::fromLatin1(lookOf(state).labelKey);
}

QString syncStateTone(SyncIndicatorState state)
{
    return QString::fromLatin1(lookOf(state).tone);
}

QString syncIndicatorText(const SyncStore::State& state, const PatientNameLookup& nameOf)
{
    const SyncIndicatorState derived = deriveSyncState(state);
    QString detail;
    switch (derived) {
    case SyncIndicatorState::Attention:
        if (const auto groups = givenUpGroups(state.deadLettered, nameOf).size(); groups > 0)
            detail = translate(QStringLiteral("sync.pill.notSent"), {.count = groups});
        break;
    case SyncIndicatorState::Pending:
    case SyncIndicatorState::Offline:
        // An unknown pending count adds no detail: Pending with a pendingCount of 3 shows the
        // label, " · " and the waiting text for 3, while an empty count shows the label alone.
        if (state.pendingCount.value_or(0) > 0)
            detail = translate(QStringLiteral("sync.pill.waiting"), {.count = *state.pendingCount});
        break;
    case SyncIndicatorState::Synced:
        if (state.lastSyncAt)
            detail = formatTimeAgo(*state.lastSyncAt, appTranslator().currentLanguage());
        break;
    case SyncIndicatorState::Syncing:
        break;
    }
    const QString label = translate(syncStateLabelKey(derived));
    return detail.isEmpty() ? label : label + DETAIL_SEPARATOR + detail;
}

SyncIndicator::SyncIndicator(PatientNameLookup nameOf, QWidget* parent)
    : QPushButton(parent)
    , m_nameOf(std::move(nameOf))
{
    setObjectName(QStringLiteral("syncIndicator"));
    setProperty("role", "syncPill");
    setIconSize({16, 16});
    connect(this, &QPushButton::clicked, this, &SyncIndicator::opened);
    // Before the first render there is no state, so language and appearance changes draw nothing.
    const auto rerender = [this] {
        if (m_state)
            render(*m_state);
    };
    followLanguage(this, rerender);
    followAppearance(this, rerender);
}

void SyncIndicator::render(const SyncStore::State& state)
{
    m_state = state;
    const StateLook look = lookOf(deriveSyncState(state));
    const QString tone = syncStateTone(deriveSyncState(state));
    setStyleProperty(this, "tone", tone);
    setIcon(themedIcon(QString::fromLatin1(look.icon), toneColour(tone)));
    m_text = syncIndicatorText(state, m_nameOf);
    fitText();
    setAccessibleName(translate(QStringLiteral("sync.sheet.open")) + QStringLiteral(": ") + m_text);
    setToolTip(accessibleName());
}

void SyncIndicator::fitText()
{
    // The room left for text: a 200-pixel pill with a 16-pixel icon leaves 200 - 16 - 36 = 148
    // pixels. Text without a separator stays on one line even when it is wider; otherwise the
    // separator becomes a line break.
    const int available = width() - iconSize().width() - PILL_CHROME_WIDTH;
    const qsizetype split = m_text.indexOf(DETAIL_SEPARATOR);
    if (split < 0 || fontMetrics().horizontalAdvance(m_text) <= available)
        setText(m_text);
    else
        setText(m_text.left(split) + u'\n' + m_text.mid(split + DETAIL_SEPARATOR.size()));
}

void SyncIndicator::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    fitText();
}

void SyncIndicator::follow(SyncStore& store)
{
    m_store = &store;
    connect(&store, &SyncStore::changed, this, [this] { render(m_store->state()); });
    // The timer is created only here, so before follow is called hideEvent has no timer to stop
    // and startRecounting returns early because there is no store.
    m_recount = new QTimer(this);
    m_recount->setInterval(RECOUNT_INTERVAL_MS);
    // m_store is checked because the store may be destroyed while the timer still runs.
    connect(m_recount, &QTimer::timeout, this, [this] {
        if (m_store)
            m_store->refreshPendingCount();
    });
    render(store.state());
    if (isVisible())
        startRecounting();
}

void SyncIndicator::startRecounting()
{
    // An active timer means recounting is already running, so a repeated show neither refreshes
    // twice nor restarts the interval.
    if (!m_store || m_recount->isActive())
        return;
    m_store->refreshPendingCount();
    m_recount->start();
}

void SyncIndicator::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    startRecounting();
}

void SyncIndicator::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    if (m_recount)
        m_recount->stop();
}

} // namespace sapor
