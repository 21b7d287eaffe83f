/*
 * Shows the guard's pending leave request as a modal dialog and keeps no state of its own. It
 * redraws from the guard on every changed signal. sync opens the dialog when a request appears and
 * closes it when the request clears, so each button only tells the guard and lets that signal
 * close the dialog. Discard and a successful save pass the returned request to Navigation to carry
 * out.
 */
#include "ui/shell/UnsavedChangesDialog.h"

#include "i18n/Translator.h"
#include "ui/shell/Navigation.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace sapor {

QString UnsavedChangesDialog::bodyText(const QString& planName, bool draftSaved)
{
    // Trimmed, so a name made only of whitespace gets the unnamed wording.
    const QString name = planName.trimmed();
    QString text = name.isEmpty() ? translate(QStringLiteral("mealPlan.leaveBodyUnnamed"))
                                  : translate(QStringLiteral("mealPlan.leaveBodyNamed"), {.values = {{QStringLiteral("name"), name}}});
    if (draftSaved)
        text += u' ' + translate(QStringLiteral("mealPlan.leaveDraftNote"));
    return text;
}

UnsavedChangesDialog::UnsavedChangesDialog(Navigation& navigation, QWidget* parent)
    : ModalDialog(ModalSize::Small, parent)
    , m_navigation(navigation)
    , m_body(new QLabel(this))
{
    setObjectName(QStringLiteral("unsavedChangesDialog"));
    m_body->setWordWrap(true);
    m_body->setProperty("role", "muted");
    m_body->setTextFormat(Qt::PlainText);
    body()->addWidget(m_body);
    m_keep = addButton({});
    m_discard = addButton({}, "danger");
    m_save = addButton({}, "primary");
    UnsavedChangesGuard& guard = navigation.guard();
    connect(m_keep, &QPushButton::clicked, this, [&guard] { guard.cancelLeave(); });
    connect(m_discard, &QPushButton::clicked, this, [this, &guard] {
        if (const auto request = guard.confirmLeave())
            m_navigation.carryOut(*request);
    });
    // The task is not awaited here; save handles its own result.
    connect(m_save, &QPushButton::clicked, this, [this] { (void)save(); });
    connect(&guard, &UnsavedChangesGuard::changed, this, &UnsavedChangesDialog::sync);
    sync();
}

void UnsavedChangesDialog::reject()
{
    // Escape and the close control do nothing while saving. Otherwise they cancel, and the guard's
    // changed signal then closes the dialog.
    if (!m_navigation.guard().isSaving())
        m_navigation.guard().cancelLeave();
}

void UnsavedChangesDialog::sync()
{
    const UnsavedChangesGuard& guard = m_navigation.guard();
    setTitle(translate(QStringLiteral("mealPlan.leaveTitle")));
    m_body->setText(bodyText(guard.leaveContext().planName, guard.leaveContext().draftSaved));
    m_keep->setText(translate(QStringLiteral("mealPlan.leaveStay")));
    m_discard->setText(translate(QStringLiteral("mealPlan.leaveDiscard")));
    m_save->setText(guard.isSaving() ? translate(QStringLiteral("common.loading")) : translate(QStringLiteral("mealPlan.leaveSave")));
    m_save->setVisible(guard.hasSaveHandler());
    for (QPushButton* button : {m_keep, m_discard, m_save})
        button->setEnabled(!guard.isSaving());
    const bool held = guard.pending().has_value();
    if (held && !isVisible()) {
        open();
        m_keep->setFocus();
    } else if (!held && isVisible()) {
        // Calls QDialog::done directly, because the overridden reject would go back to the guard.
        QDialog::done(QDialog::Rejected);
    }
}

QCoro::Task<void> UnsavedChangesDialog::save()
{
    // The dialog can be destroyed while the save is awaited. The pointer is checked before
    // m_navigation is touched.
    QPointer<UnsavedChangesDialog> self(this);
    const auto request = co_await m_navigation.guard().saveAndLeave();
    if (self && request)
        m_navigation.carryOut(*request);
}

} // namespace sapor
