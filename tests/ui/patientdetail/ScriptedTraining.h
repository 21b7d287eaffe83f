#pragma once

#include "core/AppError.h"
#include "domain/training/CrossTraining.h"

#include <QJsonArray>
#include <QStringList>

namespace sapor::test {

// The training card's backend reads, answered from fixed rows; `failRoutines` makes the
// routine read throw, and `calls` records what was asked. Answers are returned as copies:
// QCoro moves from a non-const lvalue given to co_return.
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
                co_return QJsonArray(trainers);
            },
            [this](QString trainerId, QString) -> QCoro::Task<std::optional<QString>> {
                calls << QStringLiteral("name ") + trainerId;
                co_return std::optional<QString>(name);
            },
            [this](QString clientId) -> QCoro::Task<QJsonArray> {
                calls << QStringLiteral("routines ") + clientId;
                if (failRoutines)
                    throw AppError(QStringLiteral("offline"));
                co_return QJsonArray(routines);
            },
        };
    }
};

} // namespace sapor::test
