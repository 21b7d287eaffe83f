#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace sapor {

class ServerOperations;

struct TrainingDay
{
    QString day_name;
    QJsonValue weekday;  // as stored: a number, or null
    int exerciseCount = 0;
};

struct TrainingRoutine
{
    QString id;
    QString name;
    bool is_active = false;
    QList<TrainingDay> days;
};

// What the training card can show of the patient's work with a trainer.
struct CrossTrainingView
{
    enum class Kind { SharingDisabled, Unavailable, NoTrainer, Visible };
    Kind kind = Kind::Unavailable;
    std::optional<QString> trainerName;
    QList<TrainingRoutine> routines;  // active ones first
};

// The backend reads behind the card; each may throw.
struct CrossTrainingSource
{
    // The professional_id of the patient's active training relations.
    std::function<QCoro::Task<QJsonArray>(QString clientId)> activeTrainers;
    // The trainer's name as the patient lets the nutritionist see it; none when unknown.
    std::function<QCoro::Task<std::optional<QString>>(QString trainerId, QString clientId)> trainerName;
    // The patient's routines with their days and exercise ids.
    std::function<QCoro::Task<QJsonArray>(QString clientId)> routines;
};

CrossTrainingSource crossTrainingSource(ServerOperations& operations);

// Routines as the backend returns them ("id, name, is_active, routine_days(day_name, weekday,
// exercises(id))"), active ones first; rows without an id are skipped.
QList<TrainingRoutine> trainingRoutinesFromJson(const QJsonArray& rows);

// Reads the training data shared with the nutritionist, step by step. Nothing is asked of the
// backend unless the patient shares cross data. Returns nothing as soon as `stillWanted` says
// the screen has moved on; a failure gives Unavailable (and a log line), never an exception.
QCoro::Task<std::optional<CrossTrainingView>> loadCrossTraining(CrossTrainingSource source, QString clientId,
                                                                bool sharesCrossData,
                                                                std::function<bool()> stillWanted);

} // namespace sapor
