#pragma once

#include "ui/widgets/ModalDialog.h"

#include <QCoroTask>

class QLabel;

namespace sapor {

class Navigation;

// Shown while the guard holds a request: "Keep editing", "Discard" and, when the screen
// registered a save routine, "Save". While saving every button is disabled and Escape does
// nothing.
class UnsavedChangesDialog final : public ModalDialog
{
    Q_OBJECT
public:
    UnsavedChangesDialog(Navigation& navigation, QWidget* parent);

    QPushButton* keepEditingButton() const { return m_keep; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* saveButton() const { return m_save; }

    // The body text for the guard's leave context.
    static QString bodyText(const QString& planName, bool draftSaved);

    void reject() override;

private:
    void sync();
    QCoro::Task<void> save();

    Navigation& m_navigation;
    QLabel* m_body;
    QPushButton* m_keep;
    QPushButton* m_discard;
    QPushButton* m_save;
};

} // namespace sapor
