/*
 * Shows the sync status in a modal sheet that rebuilds its whole content from the store's state on
 * every store change and every language change. Records given up on are grouped into cards with
 * Retry and Discard buttons, records still retrying are listed, and the footer offers Copy
 * details, Close and Sync now. Every store action goes through runAction, which clears the notice
 * and awaits the action. If the action throws, runAction logs the failure and shows its friendly
 * text in the notice line, unless the sheet was closed and deleted in the meantime.
 */
#include "ui/shell/SyncReviewSheet.h"

#include "host/Clipboard.h"
#include "i18n/TimeFormat.h"
#include "i18n/Translator.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/SyncIndicator.h"
#include "ui/widgets/Appearance.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Taller content scrolls: a wanted height of 300 is used as is, and one of 800 is capped to 460.
constexpr int CONTENT_MAX_HEIGHT = 460;

// Attention, and any value not listed, falls through to the attention body.
QString stateBodyKey(SyncIndicatorState state)
{
    switch (state) {
    case SyncIndicatorState::Synced:
        return QStringLiteral("sync.sheet.syncedBody");
    case SyncIndicatorState::Syncing:
        return QStringLiteral("sync.sheet.syncingBody");
    case SyncIndicatorState::Pending:
        return QStringLiteral("sync.sheet.pendingBody");
    case SyncIndicatorState::Offline:
        return QStringLiteral("sync.sheet.offlineBody");
    case SyncIndicatorState::Attention:
        break;
    }
    return QStringLiteral("sync.sheet.attentionBody");
}

// Every sheet text is plain and wrapped; a null role leaves the role property unset.
QLabel* label(const QString& text, const char* role, QWidget* parent)
{
    auto* widget = new QLabel(text, parent);
    widget->setTextFormat(Qt::PlainText);
    widget->setWordWrap(true);
    if (role)
        widget->setProperty("role", role);
    return widget;
}

QString localDateTime(const QDateTime& time)
{
    const QString language = appTranslator().currentLanguage();
    const QDateTime local = time.toLocalTime();
    // The time is first converted to local time, then shown as the language's short date followed
    // by its clock time.
    return QLocale(language).toString(local.date(), QLocale::ShortFormat) + u' ' + formatClockTime(local, language);
}

QString attemptsLine(const ReviewGroup& group)
{
    const QString language = appTranslator().currentLanguage();
    // The count picks the plural form; when deadAt is set, the line also names its clock time.
    if (group.deadAt)
        return translate(QStringLiteral("sync.sheet.attemptsAt"),
                         {.count = group.attempts, .values = {{QStringLiteral("time"), formatClockTime(*group.deadAt, language)}}});
    return translate(QStringLiteral("sync.sheet.attempts"), {.count = group.attempts});
}

QString countSuffix(const ReviewGroup& group)
{
    // A group of 3 reads " ×3"; a group of 1 gets no suffix.
    return group.count > 1 ? QStringLiteral(" ×%1").arg(group.count) : QString();
}

QList<SyncRowRef> rowsOf(const ReviewGroup& group)
{
    QList<SyncRowRef> rows;
    // Each row id of the group is paired with the group's table for the store calls.
    for (const QString& id : group.rowIds)
        rows.append({group.table, id});
    return rows;
}

} // namespace

QString reviewGroupHeading(const ReviewGroup& group)
{
    // A group without a name uses the translated placeholder, so the heading always reads label, "
    // · ", name, plus the count suffix when the group has more than one row.
    const QString name = group.name.value_or(translate(QStringLiteral("sync.sheet.unnamed")));
    return translate(group.labelKey) + QStringLiteral(" · ") + name + countSuffix(group);
}

SyncReviewSheet::SyncReviewSheet(SyncStore& store, Clipboard& clipboard, PatientNameLookup nameOf, QWidget* parent)
    : ModalDialog(ModalSize::Medium, parent)
    , m_store(store)
    , m_clipboard(clipboard)
    , m_nameOf(std::move(nameOf))
    , m_scroll(new QScrollArea(this))
    , m_notice(label({}, "caption", this))
{
    setObjectName(QStringLiteral("syncReviewSheet"));
    // The sheet deletes itself when closed, which is why the asynchronous actions and the
    // confirmation callback hold guarded pointers to it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body()->addWidget(m_scroll);
    m_notice->setObjectName(QStringLiteral("syncSheetNotice"));
    // The notice stays hidden until showNotice is called, and notice() reports an empty string
    // while it is hidden.
    m_notice->hide();
    body()->addWidget(m_notice);

    m_copy = addButton({}, "ghost");
    m_copy->setObjectName(QStringLiteral("copyDetails"));
    m_close = addButton({});
    m_syncNow = addButton({}, "primary");
    m_syncNow->setObjectName(QStringLiteral("syncNow"));
    connect(m_copy, &QPushButton::clicked, this, &SyncReviewSheet::copyDetails);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_syncNow, &QPushButton::clicked, this, [this] { syncNow(); });

    // Any store change rebuilds the sheet, so the cards and the Sync now button reflect the latest
    // failures and syncing flag.
    connect(&m_store, &SyncStore::changed, this, &SyncReviewSheet::render);
    followLanguage(this, [this] { render(); });
    m_syncNow->setFocus();
}

QString SyncReviewSheet::notice() const
{
    return m_notice->isHidden() ? QString() : m_notice->text();
}

void SyncReviewSheet::render()
{
    setTitle(translate(QStringLiteral("sync.sheet.title")));
    m_copy->setText(translate(QStringLiteral("sync.sheet.copyDetails")));
    m_close->setText(translate(QStringLiteral("common.close")));
    m_syncNow->setText(translate(QStringLiteral("sync.sheet.syncNow")));
    // Sync now is disabled while a sync runs and carries a busy flag for the style.
    m_syncNow->setEnabled(!m_store.state().isSyncing);
    m_syncNow->setProperty("busy", m_store.state().isSyncing);

    QWidget* previous = m_scroll->takeWidget();
    // The old content is deleted later rather than at once, so a click handler still running
    // inside it can finish first.
    if (previous)
        previous->deleteLater();
    QWidget* content = buildContent();
    m_scroll->setWidget(content);
    // Wrapped texts need the height they take at the sheet's width, not their one-line hint.
    const int width = ModalDialog::widthFor(ModalSize::Medium) - 2 * Space::xl;
    // The layout's height at the inner width (the medium dialog width minus 2 × Space::xl) is the
    // height the wrapped texts need; the scroll area is fixed to that height, capped, and
    // adjustSize then fits the dialog around it.
    const int wanted = content->layout()->totalHeightForWidth(width);
    m_scroll->setFixedHeight(std::min(wanted, CONTENT_MAX_HEIGHT));
    adjustSize();
}

QWidget* SyncReviewSheet::buildContent()
{
    const SyncStore::State& state = m_store.state();
    const SyncIndicatorState derived = deriveSyncState(state);
    // Given-up groups come from the dead-lettered records and retrying groups from the failures;
    // both are built with the m_nameOf lookup.
    const QList<ReviewGroup> givenUp = givenUpGroups(state.deadLettered, m_nameOf);
    const QList<ReviewGroup> retrying = retryingGroups(state.failures, m_nameOf);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, Space::sm, 0);
    layout->setSpacing(Space::md);

    auto* stateLabel = label(translate(syncStateLabelKey(derived)), "badge", content);
    stateLabel->setObjectName(QStringLiteral("sheetState"));
    stateLabel->setWordWrap(false);
    // Badges have no info colour; syncing reads as neutral there.
    const QString tone = syncStateTone(derived);
    stateLabel->setProperty("tone", tone == QLatin1String("info") ? QStringLiteral("neutral") : tone);
    layout->addWidget(stateLabel, 0, Qt::AlignLeft);

    auto* stateBody = label(translate(stateBodyKey(derived)), nullptr, content);
    stateBody->setObjectName(QStringLiteral("sheetStateBody"));
    layout->addWidget(stateBody);
    if (!givenUp.isEmpty())
        layout->addWidget(label(translate(QStringLiteral("sync.sheet.givenUpExplain"), {.count = givenUp.size()}), "muted", content));
    // Without a last sync time, the line shows the translated "never" text.
    const QString lastSync = state.lastSyncAt ? localDateTime(*state.lastSyncAt) : translate(QStringLiteral("sync.sheet.never"));
    auto* lastSyncLine = label(translate(QStringLiteral("sync.sheet.lastSync"), {.values = {{QStringLiteral("time"), lastSync}}}),
                               "caption", content);
    lastSyncLine->setObjectName(QStringLiteral("sheetLastSync"));
    layout->addWidget(lastSyncLine);

    if (!givenUp.isEmpty())
        layout->addWidget(buildGivenUp(givenUp));
    if (!retrying.isEmpty())
        layout->addWidget(buildRetrying(retrying));
    layout->addStretch();
    return content;
}

QWidget* SyncReviewSheet::buildGivenUp(const QList<ReviewGroup>& groups)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("givenUpSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, Space::sm, 0, 0);
    layout->setSpacing(Space::sm);

    auto* heading = new QHBoxLayout;
    heading->addWidget(label(translate(QStringLiteral("sync.sheet.givenUpTitle")).toUpper(), "sectionTitle", section), 1);
    // A single group already has its own Retry button, so the retry-all link appears only when
    // there are two or more groups.
    if (groups.size() > 1) {
        auto* retryAllButton = new QPushButton(translate(QStringLiteral("sync.sheet.retry")), section);
        retryAllButton->setObjectName(QStringLiteral("retryAll"));
        retryAllButton->setProperty("variant", "link");
        // Not auto-default, so giving this button focus does not make it the dialog's default
        // button for Enter.
        retryAllButton->setAutoDefault(false);
        connect(retryAllButton, &QPushButton::clicked, this, [this] { retryAll(); });
        heading->addWidget(retryAllButton);
    }
    layout->addLayout(heading);

    for (const ReviewGroup& group : groups)
        layout->addWidget(buildGroupCard(group));
    layout->addWidget(label(translate(QStringLiteral("sync.sheet.discardNote")), "caption", section));
    return section;
}

QWidget* SyncReviewSheet::buildGroupCard(const ReviewGroup& group)
{
    // The heading has the card's whole width; the attempts line shares its row with the buttons.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("givenUpGroup"));
    card->setProperty("role", "card");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(Space::md, Space::sm, Space::md, Space::sm);
    layout->setSpacing(Space::xs);
    layout->addWidget(label(reviewGroupHeading(group), "fieldLabel", card));

    auto* row = new QHBoxLayout;
    row->setSpacing(Space::sm);
    // With no attempts the caption is empty but still takes the stretch, which keeps the buttons
    // at the right.
    row->addWidget(label(group.attempts > 0 ? attemptsLine(group) : QString(), "caption", card), 1);
    auto* retry = new QPushButton(translate(QStringLiteral("sync.sheet.retryRecord")), card);
    retry->setObjectName(QStringLiteral("retryGroup"));
    retry->setAutoDefault(false);
    auto* discard = new QPushButton(translate(QStringLiteral("sync.sheet.discard")), card);
    discard->setObjectName(QStringLiteral("discardGroup"));
    discard->setAutoDefault(false);
    // Each lambda holds its own copy of the group, so a button acts on the group as it was when
    // the card was built.
    connect(retry, &QPushButton::clicked, this, [this, group] { retryGroup(group); });
    connect(discard, &QPushButton::clicked, this, [this, group] { askDiscardGroup(group); });
    row->addWidget(retry, 0, Qt::AlignVCenter);
    row->addWidget(discard, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    return card;
}

QWidget* SyncReviewSheet::buildRetrying(const QList<ReviewGroup>& groups)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("retryingSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, Space::sm, 0, 0);
    layout->setSpacing(Space::xs);
    layout->addWidget(label(translate(QStringLiteral("sync.sheet.retryingTitle")).toUpper(), "sectionTitle", section));
    for (const ReviewGroup& group : groups) {
        QString line = translate(group.labelKey);
        // Unlike the card heading, a retrying group without a name shows just its label, with no
        // placeholder.
        if (group.name)
            line += QStringLiteral(" · ") + *group.name;
        layout->addWidget(label(QStringLiteral("• ") + line + countSuffix(group), nullptr, section));
    }
    return section;
}

QCoro::Task<void> SyncReviewSheet::runAction(std::function<QCoro::Task<void>()> action)
{
    // Guarded because the sheet can be closed and deleted while the action is awaited.
    QPointer<SyncReviewSheet> self(this);
    m_notice->hide();
    try {
        co_await action();
    } catch (const std::exception& error) {
        qWarning().noquote() << "Sync action failed:" << error.what();
        if (self)
            showNotice(failureText(std::current_exception()), true);
    }
}

QCoro::Task<void> SyncReviewSheet::retryAll()
{
    // Each action returns runAction's task; the button handlers do not await it.
    return runAction([this] { return m_store.retryDeadLettered(); });
}

QCoro::Task<void> SyncReviewSheet::retryGroup(ReviewGroup group)
{
    // The rows are worked out once, when the retry starts.
    return runAction([this, rows = rowsOf(group)] { return m_store.retryRecords(rows); });
}

void SyncReviewSheet::askDiscardGroup(ReviewGroup group)
{
    // Discarding asks first in a danger-toned confirmation; the callback checks the guarded
    // pointer because the sheet may have been deleted by then.
    ConfirmDialog::ask(this, translate(QStringLiteral("sync.sheet.discardTitle")), translate(QStringLiteral("sync.sheet.discardBody")),
                       translate(QStringLiteral("sync.sheet.discard")), ConfirmTone::Danger,
                       [self = QPointer<SyncReviewSheet>(this), group] {
                           if (self)
                               self->discardGroup(group);
                       });
}

QCoro::Task<void> SyncReviewSheet::discardGroup(ReviewGroup group)
{
    return runAction([this, rows = rowsOf(group)] { return m_store.discardRecords(rows); });
}

QCoro::Task<void> SyncReviewSheet::syncNow()
{
    return runAction([this] { return m_store.syncNow(); });
}

void SyncReviewSheet::copyDetails()
{
    try {
        // Copying runs synchronously: success shows a normal notice, while a thrown std::exception
        // is logged and shows the copy-failed text as an error.
        m_clipboard.setText(syncDetailsText(m_store.state(), m_nameOf));
        showNotice(translate(QStringLiteral("sync.sheet.copied")), false);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Sync action failed:" << error.what();
        showNotice(translate(QStringLiteral("sync.sheet.copyFailed")), true);
    }
}

void SyncReviewSheet::showNotice(const QString& text, bool isError)
{
    // The role switches the notice between error and caption styling; the notice then stays until
    // runAction hides it or another notice replaces it.
    setStyleProperty(m_notice, "role", isError ? "error" : "caption");
    m_notice->setText(text);
    m_notice->show();
}

} // namespace sapor
