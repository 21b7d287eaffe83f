/*
 * Shows the attention list in one of four bodies, chosen through showLoading, showFailed or
 * showRows. Every body change, a one-minute timer tick, a reminder store change, an online change
 * and a language change all call rebuild. rebuild deletes the whole content widget and builds it
 * again from m_body and m_rows. Each row is a button that navigates to the patient, optionally
 * followed by a "Create plan" button and a reminder button. A reminder click runs the remind
 * coroutine, which asks PatientReminderStore to send it and reports the result as a toast.
 */
#include "ui/dashboard/AttentionCard.h"

#include "core/Clock.h"
#include "core/Connectivity.h"
#include "domain/patients/PatientReminderStore.h"
#include "i18n/Translator.h"
#include "ui/patients/PatientDisplay.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Placeholders.h"
#include "ui/widgets/TypedText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace sapor {

namespace {

// The tick re-runs rebuild so that the hours shown on a disabled reminder button count down with
// no other change.
constexpr int kClockTickMs = 60 * 1000;
constexpr qint64 kHourMs = 3600 * 1000;

// Returns false for an empty list.
bool hasReason(const QList<AttentionReason>& reasons, AttentionKind kind)
{
    return std::any_of(reasons.begin(), reasons.end(), [kind](const AttentionReason& r) { return r.kind == kind; });
}

} // namespace

AttentionCard::AttentionCard(PatientReminderStore& reminders, OnlineStatus& online, Toasts& toasts,
                             std::function<void(const QString&)> navigate, QWidget* parent)
    : QFrame(parent), m_reminders(reminders), m_online(online), m_toasts(toasts), m_navigate(std::move(navigate))
{
    setStyleProperty(this, "role", QStringLiteral("card"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    m_layout->setSpacing(Space::sm);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    // Both titles start empty; the language callback below fills them.
    m_title = plainLabel({}, "title", this);
    m_subtitle = plainLabel({}, "muted", this);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_more = new QPushButton(this);
    setStyleProperty(m_more, "variant", QStringLiteral("link"));
    m_more->hide();
    connect(m_more, &QPushButton::clicked, this, [this] { m_navigate(QStringLiteral("/patients")); });
    header->addLayout(titles, 1);
    header->addWidget(m_more, 0, Qt::AlignTop);
    m_layout->addLayout(header);

    m_clockTick = new QTimer(this);
    m_clockTick->setInterval(kClockTickMs);
    connect(m_clockTick, &QTimer::timeout, this, &AttentionCard::rebuild);
    m_clockTick->start();
    // The store's sending set and nextAllowedAt times decide each reminder button's state, so a
    // change there rebuilds the rows.
    connect(&m_reminders, &PatientReminderStore::changed, this, &AttentionCard::rebuild);
    connect(&m_online, &OnlineStatus::onlineChanged, this, &AttentionCard::rebuild);
    // rebuild runs here as well, because the body texts, the "more" link and the reminder labels
    // are all translated.
    followLanguage(this, [this] {
        m_title->setText(translate(QStringLiteral("triage.title")));
        m_subtitle->setText(translate(QStringLiteral("triage.subtitle")));
        rebuild();
    });
}

void AttentionCard::showLoading()
{
    m_body = Body::Loading;
    rebuild();
}

void AttentionCard::showFailed()
{
    m_body = Body::Failed;
    rebuild();
}

void AttentionCard::showRows(const QList<RankedAttention>& rows)
{
    m_rows = rows;
    // An empty list selects the "all clear" text rather than a body with no rows.
    m_body = rows.isEmpty() ? Body::AllClear : Body::Rows;
    rebuild();
}

QList<QWidget*> AttentionCard::rowWidgets() const
{
    // Only direct children of the content widget named attentionRow count, so the buttons inside a
    // row are not listed. Before the first rebuild there is no content and the list is empty.
    return m_content ? m_content->findChildren<QWidget*>(QStringLiteral("attentionRow"), Qt::FindDirectChildrenOnly)
                     : QList<QWidget*>();
}

void AttentionCard::rebuild()
{
    // For example, 8 rows with SHOWN_ROWS 5 gives 3 hidden and a link reading "3 more". Bodies
    // other than Rows give 0, which hides the link.
    const int hidden = m_body == Body::Rows ? int(m_rows.size()) - SHOWN_ROWS : 0;
    m_more->setVisible(hidden > 0);
    if (hidden > 0)
        m_more->setText(translate(QStringLiteral("triage.more"), {.count = hidden}));

    // Keep the focus on the same kind of control when the rows are rebuilt under it.
    const bool hadFocus = m_content && m_content->isAncestorOf(QApplication::focusWidget());
    // Deleting null is a no-op on the first call. m_retry belonged to the old content, so it is
    // reset before a Failed body may set it again.
    delete m_content;
    m_retry = nullptr;
    m_content = new QWidget(this);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::xs);
    switch (m_body) {
    case Body::Loading:
        for (int line = 0; line < 3; ++line)
            layout->addWidget(new SkeletonBlock(20, m_content));
        break;
    case Body::Failed: {
        auto* line = new QHBoxLayout;
        line->addWidget(plainLabel(translate(QStringLiteral("triage.loadFailed")), "muted", m_content), 1);
        m_retry = new QPushButton(translate(QStringLiteral("triage.retry")), m_content);
        // The click is forwarded as the card's own signal; the owner decides what to reload.
        connect(m_retry, &QPushButton::clicked, this, &AttentionCard::retryRequested);
        line->addWidget(m_retry);
        layout->addLayout(line);
        break;
    }
    case Body::AllClear:
        layout->addWidget(plainLabel(translate(QStringLiteral("triage.allClear")), "muted", m_content));
        break;
    case Body::Rows:
        // At most SHOWN_ROWS rows are built, taken in the order of m_rows.
        for (int index = 0; index < std::min<int>(SHOWN_ROWS, m_rows.size()); ++index)
            layout->addWidget(rowWidget(m_rows[index], m_content));
        break;
    }
    m_layout->addWidget(m_content);
    // Focus goes to the first row, whichever row held it before.
    if (hadFocus && !rowWidgets().isEmpty())
        rowWidgets().first()->setFocus();
}

QWidget* AttentionCard::rowWidget(const RankedAttention& ranked, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("attentionRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::sm);

    // clientId is copied so that the click lambdas below keep their own value.
    const QString clientId = ranked.row.clientId;
    const QString reasons = attentionReasonsText(ranked.reasons);
    // The whole patient part is one button; its pieces are labels inside it.
    auto* open = new QPushButton(row);
    setStyleProperty(open, "variant", QStringLiteral("ghost"));
    // The labels sit inside the button, so the accessible name carries both the patient name and
    // the reasons.
    open->setAccessibleName(translate(QStringLiteral("triage.rowLabel"),
                                      {.values = {{QStringLiteral("name"), ranked.row.name},
                                                  {QStringLiteral("reasons"), reasons}}}));
    open->setCursor(Qt::PointingHandCursor);
    auto* inner = new QHBoxLayout(open);
    inner->setContentsMargins(Space::sm, Space::xs, Space::sm, Space::xs);
    inner->setSpacing(Space::sm);
    inner->addWidget(new Avatar(ranked.row.name, 32, open));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* name = typedLabel(ranked.row.name, nullptr, open);
    name->setObjectName(QStringLiteral("patientName"));
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto* reasonLine = new QHBoxLayout;
    reasonLine->setSpacing(Space::xs);
    auto* icon = new QLabel(open);
    icon->setPixmap(themedIcon(QStringLiteral("alert-triangle"), appearance().palette().warning).pixmap(14, 14));
    QLabel* reasonText = plainLabel(reasons, "caption", open);
    reasonText->setWordWrap(true);
    reasonLine->addWidget(icon, 0, Qt::AlignTop);
    reasonLine->addWidget(reasonText, 1);
    texts->addWidget(name);
    texts->addLayout(reasonLine);
    inner->addLayout(texts, 1);
    // The labels let mouse events through, so a click anywhere on the row reaches the button.
    for (QLabel* label : open->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    open->setMinimumHeight(open->sizeHint().height());
    connect(open, &QPushButton::clicked, this, [this, clientId] { m_navigate(QStringLiteral("/patients/") + clientId); });
    layout->addWidget(open, 1);
    // Reminder buttons line up at the right edge; "Create plan" sits before them.

    if (hasReason(ranked.reasons, AttentionKind::NoPlan)) {
        auto* createPlan = new QPushButton(translate(QStringLiteral("triage.createPlan")), row);
        createPlan->setObjectName(QStringLiteral("createPlan"));
        connect(createPlan, &QPushButton::clicked, this,
                [this, clientId] { m_navigate(QStringLiteral("/meal-plans/new?client=") + clientId); });
        layout->addWidget(createPlan, 0, Qt::AlignVCenter);
    }
    // With no category for these reasons, the row gets no reminder button.
    if (const std::optional<QString> category = reminderCategory(ranked.reasons))
        layout->addWidget(reminderButton(clientId, *category, row), 0, Qt::AlignVCenter);
    return row;
}

QPushButton* AttentionCard::reminderButton(const QString& clientId, const QString& category, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("remind"));
    const qint64 now = appClock().nowMs();
    // A client missing from nextAllowedAt reads as 0, which makes waitMs negative and leads to the
    // clickable branch.
    const qint64 waitMs = m_reminders.state().nextAllowedAt.value(clientId, 0) - now;
    if (waitMs > 0) {
        // Rounded up to whole hours: 90 minutes (5,400,000 ms) shows 2, and 1 ms still shows 1.
        const qint64 hours = (waitMs + kHourMs - 1) / kHourMs;
        button->setText(translate(QStringLiteral("triage.reminded"), {.values = {{QStringLiteral("hours"), QString::number(hours)}}}));
        button->setEnabled(false);
        // The disabled button gets no click connection.
        return button;
    }
    button->setText(translate(QStringLiteral("triage.remind")));
    button->setIcon(themedIcon(QStringLiteral("bell"), appearance().palette().text));
    const bool online = m_online.isOnline();
    // Disabled while offline or while a reminder to this client is still being sent.
    button->setEnabled(online && !m_reminders.state().sending.contains(clientId));
    if (!online)
        button->setToolTip(translate(QStringLiteral("triage.remindOffline")));
    // The task is dropped; remind finishes by itself.
    connect(button, &QPushButton::clicked, this, [this, clientId, category] { (void)remind(clientId, category); });
    return button;
}

QCoro::Task<void> AttentionCard::remind(QString clientId, QString category)
{
    // The card may be gone when the answer comes: only the application-wide toasts are used after it.
    Toasts& toasts = m_toasts;
    // No member is used after this await. Outcomes other than Ok and Error show no toast.
    const PatientReminderStore::Result result = co_await m_reminders.remind(clientId, category);
    if (result.outcome == PatientReminderStore::Outcome::Ok)
        toasts.success(translate(QStringLiteral("triage.remindSent")));
    else if (result.outcome == PatientReminderStore::Outcome::Error)
        toasts.error(result.errorText);
}

} // namespace sapor
