/*
 * Loads what a nutritionist may see of a patient's training: the first active trainer's name and
 * the patient's routines. crossTrainingSource wraps three ServerOperations calls as async reads.
 * loadCrossTraining awaits them in order (trainers, name, routines) and checks stillWanted after
 * each one, so a screen that has moved on gets nothing. The lambdas hold operations by reference,
 * so it must outlive the source. trainingRoutinesFromJson turns routine rows into TrainingRoutine
 * values with active ones first.
 */
#include "domain/training/CrossTraining.h"

#include "backend/ServerOperations.h"

#include <QDebug>
#include <QJsonObject>
#include <algorithm>

namespace sapor {

CrossTrainingSource crossTrainingSource(ServerOperations& operations)
{
    return {
        [&operations](QString clientId) { return operations.activeTrainingProfessionals(std::move(clientId)); },
        [&operations](QString trainerId, QString clientId) {
            return operations.crossProfessionalName(std::move(trainerId), std::move(clientId));
        },
        [&operations](QString clientId) { return operations.patientRoutines(std::move(clientId)); },
    };
}

QList<TrainingRoutine> trainingRoutinesFromJson(const QJsonArray& rows)
{
    QList<TrainingRoutine> routines;
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        // A row whose id is missing or is not a string reads as empty and is skipped.
        if (row.value(QLatin1String("id")).toString().isEmpty())
            continue;
        TrainingRoutine routine{row.value(QLatin1String("id")).toString(), row.value(QLatin1String("name")).toString(),
                                row.value(QLatin1String("is_active")).toBool(), {}};
        for (const QJsonValue& dayValue : row.value(QLatin1String("routine_days")).toArray()) {
            const QJsonObject day = dayValue.toObject();
            // weekday keeps the raw JSON value, so routineDayLabel can tell a null or missing
            // weekday from a number. Of the exercises, only their count is kept.
            routine.days.append({day.value(QLatin1String("day_name")).toString(), day.value(QLatin1String("weekday")),
                                 int(day.value(QLatin1String("exercises")).toArray().size())});
        }
        routines.append(std::move(routine));
    }
    // stable_partition moves active routines to the front and keeps the backend's order within
    // each group.
    std::stable_partition(routines.begin(), routines.end(), [](const TrainingRoutine& r) { return r.is_active; });
    return routines;
}

QCoro::Task<std::optional<CrossTrainingView>> loadCrossTraining(CrossTrainingSource source, QString clientId,
                                                                bool sharesCrossData,
                                                                std::function<bool()> stillWanted)
{
    using Kind = CrossTrainingView::Kind;
    if (!sharesCrossData)
        co_return CrossTrainingView{Kind::SharingDisabled, std::nullopt, {}};
    try {
        const QJsonArray trainers = co_await source.activeTrainers(clientId);
        if (!stillWanted())
            co_return std::nullopt;
        if (trainers.isEmpty())
            co_return CrossTrainingView{Kind::NoTrainer, std::nullopt, {}};

        // Only the first active trainer is shown; a missing professional_id gives an empty id.
        const QString trainerId = trainers.first().toObject().value(QLatin1String("professional_id")).toString();
        std::optional<QString> name;
        // A failed name lookup is not fatal: the view still ends up Visible, only without a
        // trainer name.
        try {
            name = co_await source.trainerName(trainerId, clientId);
        } catch (const std::exception& error) {
            qDebug().noquote() << "[crossVisibility] trainer name unknown:" << error.what();
        }
        if (!stillWanted())
            co_return std::nullopt;

        const QJsonArray routines = co_await source.routines(clientId);
        if (!stillWanted())
            co_return std::nullopt;
        co_return CrossTrainingView{Kind::Visible, name, trainingRoutinesFromJson(routines)};
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to load cross-training data:" << error.what();
    }
    // Checked again after a failure, so a screen that has moved on gets nothing rather than
    // Unavailable.
    if (!stillWanted())
        co_return std::nullopt;
    co_return CrossTrainingView{Kind::Unavailable, std::nullopt, {}};
}

} // namespace sapor
