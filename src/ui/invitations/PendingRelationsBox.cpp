/*
 * Lists the patients whose status is "pending" as rows with avatar, name, email, invitation age, a
 * reminder button and a cancel button. PendingRelationsBox rebuilds its rows from PatientStore on
 * each change or language switch, reusing rows by patient id, and re-evaluates the rows' reminders
 * when the invite store or connectivity changes. While any row's reminder cooldown runs, a
 * one-second timer keeps the countdown hints current, and it stops once none is waiting. Reminders
 * and cancellations go through the shared InvitationServices and report back by toast.
 */
#include "ui/invitations/PendingRelationsBox.h"

#include "backend/ErrorRules.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "domain/invitations/InviteRules.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/invitations/PatientInviteStore.h"
#include "domain/patients/PatientStore.h"
#include "i18n/Translator.h"
#include "ui/invitations/InviteTexts.h"
#include "ui/widgets/TypedText.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Appearance.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/ModalDialog.h"
#include "ui/widgets/Theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

namespace {

// Prefers a full name that is not blank after trimming, then the email, then the translated "no
// name" text; the name itself is returned untrimmed.
QString displayName(const PatientEntry& patient)
{
    if (patient.profile && patient.profile->full_name && !patient.profile->full_name->trimmed().isEmpty())
        return *patient.profile->full_name;
    if (patient.profile && !patient.profile->email.isEmpty())
        return patient.profile->email;
    return translate(QStringLiteral("settings.noName"));
}

// Uses the trimmed full name, else the trimmed email, and upper-cases its first character: " anna
// " gives "A", while no profile, or a blank name with an empty email, gives "?".
QString avatarLetter(const PatientEntry& patient)
{
    QString source;
    if (patient.profile && patient.profile->full_name && !patient.profile->full_name->trimmed().isEmpty())
        source = patient.profile->full_name->trimmed();
    else if (patient.profile)
        source = patient.profile->email.trimmed();
    return source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
}

// The reminder: a failure is toasted; after success the new invitation instant reaches the
// mirror and the patient list is read again.
QCoro::Task<void> remind(InvitationServices services, QString relationId)
{
    // services and relationId are taken by value, so the coroutine frame keeps its own copies
    // while it waits, even if the row that started it is deleted meanwhile.
    const InviteOutcome<ResentInvitation> outcome = co_await services.invites.resendRelation(relationId);
    if (!outcome.ok()) {
        services.toasts.error(translate(outcome.message));
        co_return;
    }
    services.toasts.success(translate(outcome.message));
    // Mirroring and reloading are tried separately, so a failed mirror still reloads the patient
    // list; either failure is only logged, after the success toast.
    try {
        services.invitations.mirrorResentInvitation(relationId, outcome.data->invitedAt);
    } catch (const std::exception& error) {
        qWarning() << "Mirroring the resent invitation failed:" << error.what();
    }
    try {
        services.patients.loadPatients(services.professionalId());
    } catch (const std::exception& error) {
        qWarning() << "[invites] reloading the patients failed:" << error.what();
    }
}

void cancelInvitation(const InvitationServices& services, const QString& relationId)
{
    // Success and failure each end in one toast, and the exception is logged rather than passed on
    // to the dialog's callback.
    try {
        services.invitations.cancelInvitation(relationId);
        services.toasts.success(translate(QStringLiteral("mealwright.invitationCancelled")));
    } catch (const std::exception& error) {
        qWarning() << "Failed to cancel invitation:" << error.what();
        services.toasts.error(translate(QStringLiteral("errors.generic")));
    }
}

} // namespace

PendingRelationRow::PendingRelationRow(const InvitationServices& services, const QString& relationId, QWidget* parent)
    : QFrame(parent)
    , m_services(services)
    , m_relationId(relationId)
    , m_avatar(new QLabel(this))
    , m_name(new QLabel(this))
    , m_email(new QLabel(this))
    , m_age(new QLabel(this))
    , m_badge(new Badge({}, BadgeTone::Warning, this))
    , m_resend(new QPushButton(this))
    , m_hint(new QLabel(this))
    , m_cancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("pendingRelationRow"));
    // The 36×36 size matches the 18px border-radius in the style sheet below, which makes the
    // avatar a circle.
    m_avatar->setFixedSize(36, 36);
    m_avatar->setAlignment(Qt::AlignCenter);
    // Plain text keeps names and emails from being interpreted as rich-text markup.
    for (QLabel* typed : {m_avatar, m_name, m_email, m_age, m_hint})
        typed->setTextFormat(Qt::PlainText);
    m_name->setProperty("role", "fieldLabel");
    m_email->setProperty("role", "caption");
    m_age->setProperty("role", "caption");
    m_hint->setProperty("role", "caption");
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignRight);
    m_cancel->setProperty("variant", "ghost");

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(Space::sm);
    nameRow->addWidget(m_name);
    // Tall enough for the badge's rounded corners.
    m_badge->setMinimumHeight(22);
    nameRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    auto* who = new QVBoxLayout;
    who->setSpacing(2);
    who->addLayout(nameRow);
    who->addWidget(m_email);
    who->addWidget(m_age);
    auto* reminder = new QVBoxLayout;
    reminder->setSpacing(2);
    reminder->addWidget(m_resend, 0, Qt::AlignRight);
    reminder->addWidget(m_hint, 0, Qt::AlignRight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, Space::sm, 0, Space::sm);
    layout->setSpacing(Space::md);
    layout->addWidget(m_avatar, 0, Qt::AlignTop);
    layout->addLayout(who, 1);
    layout->addLayout(reminder);
    layout->addWidget(m_cancel, 0, Qt::AlignTop);

    // remind's task is started and not awaited; the row keeps no handle to it.
    connect(m_resend, &QPushButton::clicked, this, [this] { (void)remind(m_services, m_relationId); });
    connect(m_cancel, &QPushButton::clicked, this, &PendingRelationRow::confirmCancel);
    // The lambda captures only the avatar pointer and reads the current palette each time it runs,
    // setting the background from the selection colour and the letter from the primary colour.
    followAppearance(m_avatar, [avatar = m_avatar] {
        const Palette& palette = appearance().palette();
        avatar->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 18px; font-weight: 700; }")
                                  .arg(palette.selection.name(), palette.primary.name()));
    });
}

void PendingRelationRow::setPatient(const PatientEntry& patient)
{
    // Kept for refreshReminder, which derives the cooldown end from the invitation instant.
    m_invitedAt = patient.invited_at;
    m_avatar->setText(avatarLetter(patient));
    const QString name = displayName(patient);
    setTypedText(m_name, name);
    const QString email = patient.profile ? patient.profile->email : QString();
    setTypedText(m_email, email);
    // The email line is hidden when empty or when it already serves as the name, as for a patient
    // without a full name.
    m_email->setVisible(!email.isEmpty() && email != name);
    m_age->setText(invitationAgeText(patient.invited_at));
    // The age line takes no room when invitationAgeText gives an empty text.
    m_age->setVisible(!m_age->text().isEmpty());
    m_badge->setText(translate(QStringLiteral("status.pending")));
    m_resend->setText(translate(QStringLiteral("invites.resend")));
    m_cancel->setText(translate(QStringLiteral("common.cancel")));
    // The accessible name is the translated action, a dash and the shown name, so screen readers
    // can tell the rows' buttons apart.
    m_resend->setAccessibleName(translate(QStringLiteral("invites.resend")) + QStringLiteral(" — ") + m_name->text());
    m_cancel->setAccessibleName(translate(QStringLiteral("common.cancel")) + QStringLiteral(" — ") + m_name->text());
    refreshReminder();
}

bool PendingRelationRow::refreshReminder()
{
    const PatientInviteStore::State& state = m_services.invites.state();
    const bool online = m_services.online.isOnline();
    const bool busy = state.busy.value(m_relationId);
    // Absence is kept distinct from a stored value, because QHash::value would give 0 for a
    // missing key; reminderCooldownEnd then combines the stored value, if any, with the invitation
    // instant.
    const std::optional<qint64> stored =
        state.cooldownUntil.contains(m_relationId) ? std::optional<qint64>(state.cooldownUntil.value(m_relationId)) : std::nullopt;
    const qint64 secondsLeft = secondsLeftUntil(reminderCooldownEnd(stored, m_invitedAt), appClock().nowMs());
    // The button is usable only online, outside the cooldown, and while no resend for this
    // relation is marked busy.
    m_resend->setEnabled(online && secondsLeft == 0 && !busy);
    // Offline takes priority over the countdown; when online with no cooldown left, the old hint
    // text stays but the hint is hidden below.
    if (!online) {
        m_hint->setText(translate(QStringLiteral("invites.offlineHint")));
    } else if (secondsLeft > 0) {
        TranslateOptions options;
        options.values.insert(QStringLiteral("time"), remainingTimeText(double(secondsLeft)));
        m_hint->setText(translate(QStringLiteral("invites.availableIn"), options));
    }
    m_hint->setVisible(!online || secondsLeft > 0);
    // Tells the box whether a per-second tick is still needed for this row.
    return secondsLeft > 0;
}

// The confirmation may outlive this row, so it holds its own copies of what it needs.
void PendingRelationRow::confirmCancel()
{
    const InvitationServices services = m_services;
    const QString relationId = m_relationId;
    ConfirmDialog* dialog = ConfirmDialog::ask(window(), translate(QStringLiteral("mealwright.cancelInvitationTitle")),
                                               translate(QStringLiteral("mealwright.cancelInvitationConfirm")),
                                               translate(QStringLiteral("common.cancel")), ConfirmTone::Danger,
                                               [services, relationId] { cancelInvitation(services, relationId); });
    // The confirm button already reads "cancel", so the dismiss button is relabelled "back".
    dialog->cancelButton()->setText(translate(QStringLiteral("common.back")));
}

PendingRelationsBox::PendingRelationsBox(const InvitationServices& services, QWidget* parent)
    : QFrame(parent), m_services(services), m_title(new QLabel(this)), m_list(new QVBoxLayout)
{
    setObjectName(QStringLiteral("pendingRelationsBox"));
    setProperty("role", "card");
    m_title->setProperty("role", "title");
    // m_list has no parent until it is added to the box's layout below.
    m_list->setSpacing(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::lg, Space::lg, Space::lg, Space::lg);
    layout->setSpacing(Space::sm);
    layout->addWidget(m_title);
    layout->addLayout(m_list);

    // The one-second tick keeps the "available in" hints counting down; only refreshReminders
    // starts or stops it.
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &PendingRelationsBox::refreshReminders);
    // A patient-list change rebuilds the rows, while invite-store and connectivity changes only
    // re-evaluate the reminders of existing rows.
    connect(&m_services.patients, &PatientStore::changed, this, &PendingRelationsBox::refresh);
    connect(&m_services.invites, &PatientInviteStore::changed, this, &PendingRelationsBox::refreshReminders);
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, &PendingRelationsBox::refreshReminders);
    // Sets the title and does a full refresh, so the row texts follow the language too.
    followLanguage(this, [this] {
        m_title->setText(translate(QStringLiteral("mealwright.pendingInvitations")));
        refresh();
    });
}

QList<PendingRelationRow*> PendingRelationsBox::rows() const
{
    QList<PendingRelationRow*> ordered;
    // Walks the layout rather than m_rows, because hash order is not list order; items that are
    // not rows are skipped by qobject_cast.
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* row = qobject_cast<PendingRelationRow*>(m_list->itemAt(i)->widget()))
            ordered.append(row);
    }
    return ordered;
}

void PendingRelationsBox::refresh()
{
    // Rows are kept across refreshes, so a focused button keeps its focus.
    QHash<QString, PendingRelationRow*> kept;
    int position = 0;
    // Example: patients [A pending, B active, C pending] with old rows {C, D}: A gets a new row at
    // 0, C's row moves to 1, and D's row is removed and deleted.
    for (const PatientEntry& patient : m_services.patients.state().patients) {
        if (patient.status != QLatin1String("pending"))
            continue;
        // take removes the entry, so after the loop m_rows holds only the rows of patients who are
        // no longer pending.
        PendingRelationRow* row = m_rows.take(patient.id);
        if (!row)
            row = new PendingRelationRow(m_services, patient.id, this);
        // Removing and then inserting at position reorders an existing row; for a new row
        // removeWidget finds nothing to remove.
        m_list->removeWidget(row);
        m_list->insertWidget(position++, row);
        row->setPatient(patient);
        kept.insert(patient.id, row);
    }
    for (PendingRelationRow* gone : std::as_const(m_rows)) {
        m_list->removeWidget(gone);
        // A removed row is hidden at once and deleted later, so an event it is still handling,
        // such as its own button click, can finish first.
        gone->hide();
        gone->deleteLater();
    }
    m_rows = kept;
    setVisible(!m_rows.isEmpty());
    // Rows were refreshed in setPatient already; this pass decides whether the timer runs.
    refreshReminders();
}

void PendingRelationsBox::refreshReminders()
{
    bool waiting = false;
    // The row call comes first in the ||, so every row refreshes even after a waiting one has been
    // found.
    for (PendingRelationRow* row : std::as_const(m_rows))
        waiting = row->refreshReminder() || waiting;
    // Starting only when inactive avoids restarting the interval on every store change.
    if (waiting && !m_tick.isActive())
        m_tick.start();
    else if (!waiting)
        m_tick.stop();
}

} // namespace sapor
