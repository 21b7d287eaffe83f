#pragma once

#include "sync/SyncStatus.h"
#include "ui/widgets/ModalDialog.h"

#include <QCoroTask>

class QLabel;
class QScrollArea;

namespace sapor {

class Clipboard;

// The sync review opened from the indicator: the state and its explanation, the changes given
// up on (grouped by record and patient) with Retry, Retry all and Discard, the rows being
// retried automatically, Sync now and Copy details. It shows the store's state and nothing else.
class SyncReviewSheet final : public ModalDialog
{
    Q_OBJECT
public:
    SyncReviewSheet(SyncStore& store, Clipboard& clipboard, PatientNameLookup nameOf, QWidget* parent);

    // The one-line feedback of the last action ("Details copied", a failure's text); empty when none.
    QString notice() const;

    // The sheet's actions, as its buttons run them.
    QCoro::Task<void> retryAll();
    QCoro::Task<void> retryGroup(ReviewGroup group);
    // Asks first; discards when the user confirms.
    void askDiscardGroup(ReviewGroup group);
    QCoro::Task<void> discardGroup(ReviewGroup group);
    QCoro::Task<void> syncNow();
    void copyDetails();

private:
    void render();
    QWidget* buildContent();
    QWidget* buildGivenUp(const QList<ReviewGroup>& groups);
    QWidget* buildGroupCard(const ReviewGroup& group);
    QWidget* buildRetrying(const QList<ReviewGroup>& groups);
    QCoro::Task<void> runAction(std::function<QCoro::Task<void>()> action);
    void showNotice(const QString& text, bool isError);

    SyncStore& m_store;
    Clipboard& m_clipboard;
    PatientNameLookup m_nameOf;
    QScrollArea* m_scroll;
    QLabel* m_notice;
    QPushButton* m_syncNow;
    QPushButton* m_copy;
    QPushButton* m_close;
};

// A group's heading: its record label, " · " and the patient's name (or "Unknown patient"),
// and " ×" with the count when above one.
QString reviewGroupHeading(const ReviewGroup& group);

} // namespace sapor
