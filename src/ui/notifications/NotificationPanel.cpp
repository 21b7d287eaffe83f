/*
 * Renders the inbox store as an overlay panel pinned to the right edge of a host widget. open
 * rebuilds the rows, places and shows the panel, and starts filtering application events. rebuild
 * makes a fresh content widget from the store's state each time, replacing the previous one; it
 * runs on filter changes and, while the panel is visible, on store or language changes. Each row
 * calls choose, which hides the panel, marks the entry read when needed and emits navigate. Host
 * resizes re-place the panel, and a press elsewhere in the same window closes it.
 */
#include "ui/notifications/NotificationPanel.h"

#include "backend/notifications/NotificationInboxStore.h"
#include "backend/notifications/NotificationTexts.h"
#include "core/Clock.h"
#include "i18n/TimeFormat.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/EmptyState.h"
#include "ui/widgets/SegmentedControl.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace sapor {

namespace {

// These are the values of the two filter options; rebuild compares the filter's value against
// FILTER_UNREAD.
const QString FILTER_ALL = QStringLiteral("all");
const QString FILTER_UNREAD = QStringLiteral("unread");

// One inbox entry: a focusable row that reports a click, Enter or Space.
class EntryRow final : public QFrame
{
public:
    EntryRow(std::function<void()> onChosen, QWidget* parent) : QFrame(parent), m_onChosen(std::move(onChosen))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("inboxEntry"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Fires only when the release lands inside the row, so a press dragged off the row chooses
        // nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onChosen();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            m_onChosen();
        else
            QFrame::keyPressEvent(event);
    }

private:
    std::function<void()> m_onChosen;
};

QLabel* label(const QString& text, const char* role, QWidget* parent)
{
    // Entries carry patient-typed text (names): never read as markup.
    auto* widget = new QLabel(text, parent);
    widget->setTextFormat(Qt::PlainText);
    if (role)
        setStyleProperty(widget, "role", QString::fromLatin1(role));
    return widget;
}

} // namespace

NotificationPanel::NotificationPanel(NotificationInboxStore& inbox, QWidget* host)
    : QFrame(host), m_inbox(inbox), m_host(host)
{
    setObjectName(QStringLiteral("notificationPanel"));
    setStyleProperty(this, "role", QStringLiteral("card"));
    setAutoFillBackground(true);
    // The panel starts hidden, and open shows it.
    hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    layout->setSpacing(Space::md);

    auto* header = new QHBoxLayout;
    m_title = label({}, "heading", this);
    m_close = new QPushButton(this);
    setStyleProperty(m_close, "variant", QStringLiteral("ghost"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    header->addWidget(m_title, 1);
    header->addWidget(m_close);
    layout->addLayout(header);

    m_filter = new SegmentedControl(this);
    auto* tools = new QHBoxLayout;
    m_unreadCount = label({}, "muted", this);
    m_markAllRead = new QPushButton(this);
    setStyleProperty(m_markAllRead, "variant", QStringLiteral("link"));
    connect(m_markAllRead, &QPushButton::clicked, this, [this] {
        // Without an owner id there is no one to mark for, so the click does nothing.
        if (m_inbox.state().ownerId)
            m_inbox.markAllRead(*m_inbox.state().ownerId);
    });
    // The filter on a line of its own, then the count and Mark all read: longer translations fit.
    layout->addWidget(m_filter, 0, Qt::AlignLeft);
    tools->addWidget(m_unreadCount, 1);
    tools->addWidget(m_markAllRead);
    layout->addLayout(tools);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Entries wrap to the panel's width: nothing to scroll sideways to.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);

    // Option texts start empty; the language hook below sets them.
    auto* allOption = m_filter->addOption({}, FILTER_ALL);
    auto* unreadOption = m_filter->addOption({}, FILTER_UNREAD);
    m_filter->setValue(FILTER_ALL);
    connect(m_filter, &SegmentedControl::valueChanged, this, &NotificationPanel::rebuild);

    followLanguage(this, [this, allOption, unreadOption] {
        m_title->setText(translate(QStringLiteral("inbox.title")));
        m_close->setAccessibleName(translate(QStringLiteral("common.close")));
        m_close->setToolTip(m_close->accessibleName());
        m_filter->setAccessibleName(translate(QStringLiteral("inbox.filter")));
        allOption->setText(translate(QStringLiteral("inbox.tabAll")));
        unreadOption->setText(translate(QStringLiteral("inbox.tabUnread")));
        m_markAllRead->setText(translate(QStringLiteral("inbox.markAllRead")));
        rebuildIfOpen();
    });
    followAppearance(this, [this] { m_close->setIcon(themedIcon(QStringLiteral("close"), appearance().palette().text)); });
    connect(&m_inbox, &NotificationInboxStore::changed, this, &NotificationPanel::rebuildIfOpen);
    // The host is watched from construction for resizes. The application-wide filter is added only
    // in open.
    m_host->installEventFilter(this);
}

void NotificationPanel::open()
{
    rebuild();
    placeOnHost();
    show();
    raise();
    // Takes the focus so Escape reaches keyPressEvent.
    setFocus(Qt::PopupFocusReason);
    // The application-wide filter lets presses on any widget reach eventFilter, which handles the
    // click-outside close.
    qApp->installEventFilter(this);
}

void NotificationPanel::placeOnHost()
{
    // Width is WIDTH capped at the host's width. A 300 px host gets a 300 px panel at x 0, and an
    // 800 px host gets a 384 px panel at x 416.
    const int width = std::min(WIDTH, m_host->width());
    setGeometry(m_host->width() - width, 0, width, m_host->height());
}

QList<QWidget*> NotificationPanel::entryRows() const
{
    // Only direct children named inboxEntry count, so group captions and the empty state are left
    // out.
    return m_content ? m_content->findChildren<QWidget*>(QStringLiteral("inboxEntry"), Qt::FindDirectChildrenOnly)
                     : QList<QWidget*>();
}

void NotificationPanel::rebuildIfOpen()
{
    if (isVisible())
        rebuild();
}

void NotificationPanel::rebuild()
{
    const QString language = appTranslator().currentLanguage();
    const auto& state = m_inbox.state();
    m_unreadCount->setText(translate(QStringLiteral("inbox.unreadCount"), {.count = state.unreadCount}));
    // Enabled only with unread entries and an owner id, matching what the button's click needs.
    m_markAllRead->setEnabled(state.unreadCount > 0 && state.ownerId);

    const bool unreadOnly = m_filter->value() == FILTER_UNREAD;
    QList<InboxNotification> shown;
    bool anyKnown = false;
    for (const InboxNotification& entry : state.entries) {
        // Entries of unknown kinds are dropped from the list and do not count toward anyKnown.
        if (!isKnownNotificationKind(entry.type))
            continue;
        anyKnown = true;
        if (!unreadOnly || !entry.readAt)
            shown.append(entry);
    }

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::xs);
    if (shown.isEmpty()) {
        auto* empty = new EmptyState(content);
        empty->setIcon(QStringLiteral("inbox"));
        // With the unread filter and some known entries, an empty list means everything is read;
        // otherwise the inbox itself is empty.
        empty->setText(translate(unreadOnly && anyKnown ? QStringLiteral("inbox.allCaughtUp")
                                                        : QStringLiteral("inbox.empty")));
        layout->addWidget(empty);
    } else {
        // Midnight at the start of today, in local time, splits the groups: an entry received at
        // or after it goes under Today.
        const QDateTime startOfToday(appClock().now().toLocalTime().date().startOfDay());
        // Each call scans all shown entries and keeps those on its side of midnight, adding the
        // caption only before the first one. An empty group gets no caption, and entries keep the
        // store's order within a group.
        const auto addGroup = [&](const QString& key, bool today) {
            bool titled = false;
            for (const InboxNotification& entry : shown) {
                if ((entry.receivedAt >= startOfToday) != today)
                    continue;
                if (!titled) {
                    layout->addWidget(label(translate(key), "caption", content));
                    titled = true;
                }
                layout->addWidget(entryRow(entry, language, content));
            }
        };
        addGroup(QStringLiteral("inbox.today"), true);
        addGroup(QStringLiteral("inbox.earlier"), false);
    }
    layout->addStretch(1);
    // The old rows go later: a row's own click may have started this rebuild.
    if (QWidget* previous = m_scroll->takeWidget())
        previous->deleteLater();
    m_scroll->setWidget(content);
    m_content = content;
}

QWidget* NotificationPanel::entryRow(const InboxNotification& entry, const QString& language, QWidget* parent)
{
    // Every entry reaching here has passed isKnownNotificationKind in rebuild.
    const auto text = notificationText(entry.type, entry.data, language);
    const bool unread = !entry.readAt;
    // The lambda copies the id and type rather than referring to the entry, because the row
    // outlives rebuild's local list.
    const QString id = entry.id;
    const QString type = entry.type;
    auto* row = new EntryRow([this, id, type] { choose(id, type); }, parent);
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(Space::sm, Space::sm, Space::sm, Space::sm);
    grid->setHorizontalSpacing(Space::sm);

    auto* dot = new QLabel(row);
    dot->setFixedSize(8, 8);
    // Read entries keep an unstyled 8 px label, so titles stay aligned in column 1.
    if (unread)
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(appearance().palette().primary.name()));
    auto* title = label(text->title, nullptr, row);
    QFont titleFont = title->font();
    titleFont.setBold(unread);
    title->setFont(titleFont);
    // A long title wraps; the time beside it always shows whole.
    title->setWordWrap(true);
    auto* time = label(formatTimeAgo(entry.receivedAt, language), "muted", row);
    // A fixed horizontal policy keeps the time at its text width; column 1's stretch gives the
    // rest of the width to the title.
    time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* body = label(text->body, "muted", row);
    body->setWordWrap(true);

    grid->addWidget(dot, 0, 0, Qt::AlignVCenter);
    grid->addWidget(title, 0, 1);
    grid->addWidget(time, 0, 2, Qt::AlignRight | Qt::AlignTop);
    // The body spans the title and time columns beneath them.
    grid->addWidget(body, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    // Screen readers hear the title, the body and, for an unread entry, the translated unread
    // marker.
    QString accessible = text->title + QStringLiteral(", ") + text->body;
    if (unread)
        accessible += QStringLiteral(", ") + translate(QStringLiteral("inbox.unread"));
    row->setAccessibleName(accessible);
    return row;
}

void NotificationPanel::choose(const QString& id, const QString& type)
{
    const auto& state = m_inbox.state();
    // Read state is checked against the store now, not as it was when the row was built.
    const bool unread = std::any_of(state.entries.cbegin(), state.entries.cend(),
                                    [&id](const InboxNotification& entry) { return entry.id == id && !entry.readAt; });
    const QString route = notificationRoute(type);
    // The panel is hidden before markRead, so when the store signals a change, rebuildIfOpen finds
    // the panel invisible and skips the rebuild.
    hide();
    if (unread && state.ownerId)
        m_inbox.markRead(*state.ownerId, id);
    Q_EMIT navigate(route);
}

void NotificationPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool NotificationPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps the panel on the host's right edge when the host resizes while the panel is open.
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        placeOnHost();
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only presses in the panel's own window count, and not those on the panel or its
        // descendants.
        if (widget && widget->window() == window() && widget != this && !isAncestorOf(widget)) {
            hide();
            qApp->removeEventFilter(this);
        }
    }
    // Events are never consumed, so the press still reaches the widget that was clicked.
    return QFrame::eventFilter(watched, event);
}

} // namespace sapor
