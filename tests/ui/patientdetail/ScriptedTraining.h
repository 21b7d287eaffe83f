#pragma once

#include "core/AppError.h"
#include "domain/training/CrossTraining.h"

#include <QJsonArray>
#include <QStringList>

namespace sapor::test {

// The training card's backend reads, answered from fixed rows; `failRoutines` makes the
// routine read throw, and `calls` records what was asked.
struct ScriptedTraining
{
    QJsonArray trainers;
    std::optional<QString> name;
    QJsonArray routines;
    bool failRoutines = false;
    QStringList calls;

    CrossTrainingSource source()
    {
        return {
            [this](QString clientId) -> QCoro::Task<QJsonArray> {
                calls << QStringLiteral("trainers ") + clientId;
                co_return trainers;
            },
            [this](QString trainerId, QString) -> QCoro::Task<std::optional<QString>> {
                calls << QStringLiteral("name ") + trainerId;
                co_return name;
            },
            [this](QString clientId) -> QCoro::Task<QJsonArray> {
                calls << QStringLiteral("routines ") + clientId;
                if (failRoutines)
                    throw AppError(QStringLiteral("offline"));
                co_return routines;
            },
        };
    }
};

} // namespace sapor::test
