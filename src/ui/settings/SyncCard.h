/*
 * Declares the settings card that reports sync status and offers Sync Now and a retry for given-up
 * changes. It holds a reference to the SyncStore, which must outlive the card, along with the name
 * lookup and an optional drift check. The label and button pointers are child widgets, created in
 * the constructor and owned through Qt parenting. Accessors expose them to outside code.
 */
#pragma once

#include "sync/SyncStatus.h"
#include "ui/settings/SettingsCard.h"

#include <functional>

class QLabel;
class QPushButton;

namespace sapor {

class ButtonSpinner;

// Sync: the last sync, its error, schema drift, push failures and given-up changes, with
// "Sync Now" and "Try again".
class SyncCard final : public SettingsCard
{
    Q_OBJECT
public:
    SyncCard(SyncStore& store, PatientNameLookup nameOf, std::function<bool()> hasSchemaDrift, QWidget* parent = nullptr);

    QLabel* lastSyncLabel() const { return m_lastSync; }
    QLabel* failuresLabel() const { return m_failures; }
    QLabel* deadLetteredLabel() const { return m_deadLettered; }
    QLabel* deadLetteredNames() const { return m_deadLetteredNames; }
    QPushButton* syncNowButton() const { return m_syncNow; }
    QPushButton* retryButton() const { return m_retry; }

private:
    // Rewrites every label and button state from the store's current state. It runs on each store
    // change and each language change.
    void refresh();

    SyncStore& m_store;
    PatientNameLookup m_nameOf;
    std::function<bool()> m_hasSchemaDrift;
    QLabel* m_lastSync;
    QLabel* m_error;
    QLabel* m_drift;
    QLabel* m_failures;
    QLabel* m_failureNames;
    QPushButton* m_syncNow;
    ButtonSpinner* m_syncSpinner;
    QFrame* m_deadLetterBox;
    QLabel* m_deadLettered;
    QLabel* m_deadLetteredNames;
    QPushButton* m_retry;
};

} // namespace sapor
