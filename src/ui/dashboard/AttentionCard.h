#pragma once

#include "domain/patients/Attention.h"

#include <QCoroTask>
#include <QFrame>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace sapor {

class OnlineStatus;
class PatientReminderStore;
class Toasts;

// The patients who need attention first: up to five ranked rows, each opening the patient, with
// a reminder button when a reminder fits the reasons and "Create plan" when the patient has no
// active plan; a link to the rest; a retry line when the activity could not be read.
class AttentionCard final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int SHOWN_ROWS = 5;

    enum class Body { Loading, Failed, AllClear, Rows };

    AttentionCard(PatientReminderStore& reminders, OnlineStatus& online, Toasts& toasts,
                  std::function<void(const QString&)> navigate, QWidget* parent = nullptr);

    void showLoading();
    void showFailed();
    void showRows(const QList<RankedAttention>& rows);

    Body body() const { return m_body; }
    QPushButton* moreLink() const { return m_more; }
    QPushButton* retryButton() const { return m_retry; }
    // The rows shown, top to bottom.
    QList<QWidget*> rowWidgets() const;

Q_SIGNALS:
    void retryRequested();

private:
    void rebuild();
    QWidget* rowWidget(const RankedAttention& ranked, QWidget* parent);
    QPushButton* reminderButton(const QString& clientId, const QString& category, QWidget* parent);
    QCoro::Task<void> remind(QString clientId, QString category);

    PatientReminderStore& m_reminders;
    OnlineStatus& m_online;
    Toasts& m_toasts;
    std::function<void(const QString&)> m_navigate;
    Body m_body = Body::Loading;
    QList<RankedAttention> m_rows;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_more;
    QPushButton* m_retry = nullptr;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QTimer* m_clockTick;
};

} // namespace sapor
