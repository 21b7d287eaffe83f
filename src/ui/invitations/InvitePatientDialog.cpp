/*
 * Adds a patient through a modal dialog built on a stack of pages. The form page asks for an
 * address. In registered mode it also holds a hidden no-account box that offers an invite by link.
 * `submit` validates the address and routes it by mode to `inviteRegisteredPatient` or
 * `createInvite`. A created invite replaces the form with a view of its link and an
 * `InviteActionsRow`, and Done takes the place of Cancel and Submit. `m_working` blocks a second
 * request while one runs. Because the dialog deletes itself on close, every await is followed by a
 * `QPointer` check before any member is touched.
 */
#include "ui/invitations/InvitePatientDialog.h"

#include "backend/ErrorRules.h"
#include "core/Connectivity.h"
#include "core/Email.h"
#include "domain/invitations/PatientInvitations.h"
#include "domain/invitations/InviteRules.h"
#include "domain/invitations/PatientInviteStore.h"
#include "i18n/Translator.h"
#include "ui/invitations/InviteActionsRow.h"
#include "ui/invitations/InviteTexts.h"
#include "ui/shell/ShellSession.h"
#include "ui/shell/Toasts.h"
#include "ui/widgets/Theme.h"
#include "ui/widgets/TextField.h"
#include "ui/widgets/TypedText.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace sapor {

namespace {

// A null role leaves the `role` property unset, so the label keeps the default style.
QLabel* textLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role)
        label->setProperty("role", role);
    return label;
}

} // namespace

InvitePatientDialog::InvitePatientDialog(const InvitationServices& services, Mode mode, QWidget* parent)
    : ModalDialog(ModalSize::Small, parent)
    , m_services(services)
    , m_mode(mode)
    , m_pages(new QStackedWidget(this))
    , m_email(new TextField(this))
{
    // Deletion on close is why the coroutines below check a `QPointer` after each await.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("invitePatientDialog"));
    setTitle(translate(mode == Mode::RegisteredPatient ? QStringLiteral("mealwright.addPatient")
                                                       : QStringLiteral("invites.createInvite")));
    // Only the form page exists at first; `showCreated` adds the second page later.
    m_pages->addWidget(buildForm());
    body()->addWidget(m_pages);
    m_cancel = addButton(translate(QStringLiteral("common.cancel")));
    m_submit = addButton(translate(mode == Mode::RegisteredPatient ? QStringLiteral("mealwright.sendInvite")
                                                                   : QStringLiteral("invites.createInvite")),
                         "primary");
    m_submit->setDefault(true);
    // Done stays hidden until an invite has been created.
    m_done = addButton(translate(QStringLiteral("invites.done")), "primary");
    m_done->hide();

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    // Both the button and Enter in the field go through `submit`, which repeats every guard
    // because Enter bypasses the button's disabled state.
    connect(m_submit, &QPushButton::clicked, this, [this] { (void)submit(); });
    connect(m_email, &TextField::submitted, this, [this] { (void)submit(); });
    // Editing the address drops any error and the no-account box, since both answered the previous
    // address.
    connect(m_email, &TextField::edited, this, [this] {
        clearFeedback();
        refreshButtons();
    });
    connect(&m_services.online, &OnlineStatus::onlineChanged, this, &InvitePatientDialog::refreshButtons);
    // Before an invite exists, `refreshLink` returns at once because `m_link` is null.
    connect(&m_services.invites, &PatientInviteStore::changed, this, &InvitePatientDialog::refreshLink);
    // An empty field starts the Submit button disabled.
    refreshButtons();
    m_email->input()->setFocus();
}

InvitePatientDialog* InvitePatientDialog::openOver(QWidget* parent, const InvitationServices& services, Mode mode)
{
    auto* dialog = new InvitePatientDialog(services, mode, parent);
    dialog->open();
    return dialog;
}

QWidget* InvitePatientDialog::buildForm()
{
    auto* form = new QWidget(m_pages);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::md);
    const bool registered = m_mode == Mode::RegisteredPatient;
    if (registered)
        layout->addWidget(textLabel(translate(QStringLiteral("mealwright.enterPatientEmail")), nullptr, form));
    // The field was created with the dialog as parent and is moved into the form here.
    m_email->setParent(form);
    m_email->setLabel(translate(registered ? QStringLiteral("mealwright.patientEmail") : QStringLiteral("invites.emailLabel")));
    m_email->setPlaceholder(translate(QStringLiteral("auth.emailPlaceholder")));
    m_email->setLeadingIcon(QStringLiteral("mail"));
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(m_email);
    layout->addWidget(textLabel(translate(registered ? QStringLiteral("mealwright.patientMustRegister")
                                                     : QStringLiteral("invites.noAccountBody")),
                                "muted", form));
    // In link mode the form ends here, so `m_noAccount`, `m_createInvite` and
    // `m_createOfflineHint` stay null; the code below checks for that.
    if (!registered)
        return form;

    auto* box = new QFrame(form);
    box->setObjectName(QStringLiteral("noAccountBox"));
    box->setProperty("role", "card");
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    boxLayout->setSpacing(Space::sm);
    boxLayout->addWidget(textLabel(translate(QStringLiteral("invites.noAccountTitle")), "fieldLabel", box));
    boxLayout->addWidget(textLabel(translate(QStringLiteral("invites.noAccountBody")), "muted", box));
    m_createInvite = new QPushButton(translate(QStringLiteral("invites.createInvite")), box);
    m_createInvite->setObjectName(QStringLiteral("createInviteButton"));
    boxLayout->addWidget(m_createInvite, 0, Qt::AlignLeft);
    m_createOfflineHint = textLabel(translate(QStringLiteral("invites.offlineHint")), "caption", box);
    boxLayout->addWidget(m_createOfflineHint);
    // The box appears only when the server reports that the address has no account.
    box->hide();
    m_noAccount = box;
    layout->addWidget(box);
    // The box's button creates an invite for whatever the field holds at that moment.
    connect(m_createInvite, &QPushButton::clicked, this, [this] { (void)createInvite(); });
    return form;
}

void InvitePatientDialog::refreshButtons()
{
    const bool online = m_services.online.isOnline();
    // Whitespace alone counts as blank.
    const bool blank = m_email->text().trimmed().isEmpty();
    // An invite by link is made online only; inviting a registered patient offline says why it
    // cannot.
    m_submit->setEnabled(!blank && !m_working && (m_mode == Mode::RegisteredPatient || online));
    // Only registered mode has this button; its offline hint follows the online state even while
    // work is running.
    if (m_createInvite) {
        m_createInvite->setEnabled(online && !m_working);
        m_createOfflineHint->setVisible(!online);
    }
}

void InvitePatientDialog::clearFeedback()
{
    m_email->setError({});
    if (m_noAccount && m_noAccount->isVisible()) {
        m_noAccount->hide();
        // The dialog shrinks back once the box is gone.
        fitContent();
    }
}

QCoro::Task<void> InvitePatientDialog::submit()
{
    // A non-null `m_created` means an invite was already made; the form is gone, but the guard
    // stops a second one.
    if (m_working || m_created || m_email->text().trimmed().isEmpty())
        co_return;
    clearFeedback();
    const QString address = m_email->text().trimmed();
    if (!isInvitableEmail(address)) {
        m_email->setError(translate(QStringLiteral("errors.invalidEmail")));
        co_return;
    }
    // In link mode `createInvite` returns silently when offline; Submit is already disabled
    // offline in that mode.
    if (m_mode == Mode::InviteByLink)
        co_await createInvite();
    else
        co_await inviteRegisteredPatient(address);
}

QCoro::Task<void> InvitePatientDialog::inviteRegisteredPatient(QString address)
{
    // Server work that must not be replayed late: refused offline, with the reason.
    if (!m_services.online.isOnline()) {
        m_email->setError(translate(QStringLiteral("invites.errors.network")));
        co_return;
    }
    // The pointer becomes null if the dialog is closed and deleted during the await.
    QPointer<InvitePatientDialog> self(this);
    const InvitationServices services = m_services;
    m_working = true;
    refreshButtons();
    // The exception is kept and inspected after the await. This way the self check and the reset
    // of `m_working` come first, whatever happened.
    std::exception_ptr failure;
    try {
        co_await services.invitations.invitePatient(services.professionalId(), address);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_working = false;
    refreshButtons();
    if (!failure) {
        services.toasts.success(translate(QStringLiteral("mealwright.patientInvited")));
        m_submit->setEnabled(false);
        // Submit stays disabled during the half-second before closing, so the invite cannot be
        // sent twice. The timer is tied to the dialog and does not fire after it is deleted.
        QTimer::singleShot(500, this, &QDialog::accept);
        co_return;
    }
    try {
        // Rethrowing lets a `std::exception` be sorted by `invitationFailure`; anything else
        // reaches the catch-all below.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        switch (invitationFailure(error)) {
        case InvitationFailure::NoAccount:
            // `m_noAccount` exists here because only registered mode reaches this method.
            m_noAccount->show();
            fitContent();
            break;
        case InvitationFailure::AlreadyInvited:
            m_email->setError(translate(QStringLiteral("mealwright.patientAlreadyAdded")));
            break;
        case InvitationFailure::Other: {
            // Unsorted failures are shown both under the field and as a toast.
            const QString text = failureText(failure);
            m_email->setError(text);
            services.toasts.error(text);
            break;
        }
        }
    } catch (...) {
        const QString text = failureText(failure);
        m_email->setError(text);
        services.toasts.error(text);
    }
}

QCoro::Task<void> InvitePatientDialog::createInvite()
{
    // Returns without feedback when offline or busy; the buttons that lead here are disabled in
    // both cases.
    if (m_working || !m_services.online.isOnline())
        co_return;
    QPointer<InvitePatientDialog> self(this);
    const InvitationServices services = m_services;
    // The address is normalized here, while `submit` only trims it. The created view shows this
    // normalized form.
    const QString address = normalizeEmail(m_email->text());
    m_working = true;
    refreshButtons();
    const InviteOutcome<InviteLink> outcome = co_await services.invites.createInvite(address);
    if (!self)
        co_return;
    m_working = false;
    refreshButtons();
    if (!outcome.ok()) {
        m_email->setError(translate(outcome.message));
        co_return;
    }
    // `data` is read only after `ok()` has been checked.
    showCreated(outcome.data->inviteId, address);
}

void InvitePatientDialog::showCreated(const QString& inviteId, const QString& email)
{
    // `refreshLink` looks up the store's link under this id.
    m_createdId = inviteId;
    m_created = new QWidget(m_pages);
    m_created->setObjectName(QStringLiteral("createdInviteView"));
    auto* layout = new QVBoxLayout(m_created);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::md);
    layout->addWidget(textLabel(translate(QStringLiteral("invites.createdTitle")), "fieldLabel", m_created));
    TranslateOptions body;
    // The address is cut past `kAddressInSentence` characters (36), so one line of it fits the
    // small dialog.
    body.values.insert(QStringLiteral("email"), typedLine(email, kAddressInSentence));
    layout->addWidget(textLabel(translate(QStringLiteral("invites.createdBody"), body), "muted", m_created));
    // Starts empty; `refreshLink` fills it from the store and hides it while no link is known.
    m_link = textLabel({}, nullptr, m_created);
    m_link->setObjectName(QStringLiteral("inviteLink"));
    m_link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_link->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_link);
    // The actions row reads the same store and follows the invite by the new id.
    m_actions = new InviteActionsRow(m_services, inviteId, m_created);
    layout->addWidget(m_actions);
    layout->addStretch(1);
    // The form leaves the pages but stays alive (its field is still referred to), so the dialog
    // fits the new view.
    QWidget* form = m_pages->currentWidget();
    // The new view is made current before the form is removed, so the stack never falls back to
    // another page in between.
    m_pages->addWidget(m_created);
    m_pages->setCurrentWidget(m_created);
    m_pages->removeWidget(form);
    form->hide();
    m_cancel->hide();
    m_submit->hide();
    m_done->show();
    // Enter now closes the dialog instead of submitting again.
    m_done->setDefault(true);
    refreshLink();
    fitContent();
    m_done->setFocus();
}

// Grows or shrinks the dialog to what it shows now.
void InvitePatientDialog::fitContent()
{
    // The stack's size hint is invalidated and the layout is activated first, so `adjustSize`
    // works from the current page's size.
    m_pages->updateGeometry();
    layout()->activate();
    adjustSize();
}

void InvitePatientDialog::refreshLink()
{
    // Null until `showCreated` has built the created view.
    if (!m_link)
        return;
    const QString link = m_services.invites.state().links.value(m_createdId);
    m_link->setText(link);
    m_link->setVisible(!link.isEmpty());
}

} // namespace sapor
