#pragma once

#include "domain/patients/Adherence.h"
#include "domain/patients/Intake.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace sapor {

class LocalDatabase;

// A patient's intake of one day and the practice's logging adherence, read from the mirror.
class FoodLogStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<DailyLogItem> dailyLogs;
        std::optional<DailySummary> dailySummary;
        std::optional<Adherence> adherence;
        bool isLoading = false;
        std::optional<QString> error;
    };

    explicit FoodLogStore(LocalDatabase& local, QObject* parent = nullptr);

    const State& state() const { return m_state; }

    // The client's food logs of the day (yyyy-mm-dd) with their foods' names in the interface
    // language; a failed read sets error and rethrows.
    void loadDailyLogs(const QString& clientId, const QString& date);
    // The client's totals of the day (yyyy-mm-dd); a failed read sets error and rethrows.
    void loadDailySummary(const QString& clientId, const QString& date);
    // This week's share of the clients who logged food, as of today (the application clock);
    // a failed read leaves no adherence and a log line.
    void loadAdherence(const QStringList& clientIds);

    // Sign-out: back to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    // Runs a read of the day with isLoading set; a failure goes into error and is rethrown.
    template <typename Read>
    void readDay(Read&& read);

    LocalDatabase& m_local;
    State m_state;
};

inline const FoodLogStore::State initialFoodLogState{};

// The process-wide store, installed by the application at start-up.
FoodLogStore& useFoodLogStore();
void installFoodLogStore(FoodLogStore* store);

} // namespace sapor
