#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sapor {

// One food log reduced to who logged and on which calendar day.
struct LoggedDay
{
    QString clientId;
    std::optional<QString> loggedDate;  // yyyy-mm-dd
};

inline constexpr int kLoggingWindowDays = 7;

struct Adherence
{
    int percent = 0;
    int loggedCount = 0;
    int totalCount = 0;
    std::optional<int> deltaPoints;  // against the seven days before; none without patients
    bool operator==(const Adherence&) const = default;
};

// Days back from today that the adherence read needs: this week and the week before.
inline constexpr int kAdherenceLookbackDays = 2 * kLoggingWindowDays - 1;

// Share of the patients who logged food in the last seven days (today included), and its
// change against the seven days before. Logs of other clients or without a date are ignored.
Adherence computeAdherence(const QStringList& clientIds, const QList<LoggedDay>& logs, qint64 today);

// A patient's share of the last seven days with a food log.
int weeklyLoggingPercent(int daysLogged7);

} // namespace sapor
