// The training a patient's trainer shares: the labels of routine days and the step-by-step
// read that stops when sharing is off, the backend fails or the screen has moved on.
#include "domain/training/CrossTraining.h"
#include "domain/training/RoutineDayLabel.h"

#include "ScriptedTraining.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sapor {
namespace {

using Kind = CrossTrainingView::Kind;

// A weekday from 0 to 6 is taken as given, with 0 meaning Sunday. A day name in English, Spanish
// or Italian is then dropped, because it would only repeat the weekday. When there is no weekday,
// "day-k" for k from 0 to 6 maps to (k + 1) mod 7; for example, "day-6" gives 7 mod 7 = 0.
// Lower-case English names map to their index. A non-integer, out-of-range or string weekday
// counts as none.
TEST(RoutineDayLabel, WeekdayAndOwnName)
{
    struct Case
    {
        const char* name;
        QJsonValue weekday;
        RoutineDayLabel expected;
    };
    const QList<Case> cases{
        {"day-0", QJsonValue::Null, {1, std::nullopt}},          // day-k means weekday k + 1
        {"day-6", QJsonValue::Null, {0, std::nullopt}},          // wrapping to Sunday
        {"day-7", QJsonValue::Null, {std::nullopt, "day-7"}},    // not a day index
        {"saturday", QJsonValue::Null, {6, std::nullopt}},
        {"Saturday", QJsonValue::Null, {std::nullopt, "Saturday"}},  // only lower-case English derives
        {"Legs", 1, {1, "Legs"}},
        {"  Legs  ", 1, {1, "Legs"}},
        {"lunes", 1, {1, std::nullopt}},                          // a day's name is not repeated
        {"Miércoles", 3, {3, std::nullopt}},
        {"MERCOLEDI", 3, {3, std::nullopt}},
        {"sábado", QJsonValue::Null, {std::nullopt, "sábado"}},   // Spanish names do not give a weekday
        {"Legs", 7, {std::nullopt, "Legs"}},                      // an invalid weekday counts as none
        {"day-2", 1.5, {std::nullopt, std::nullopt}},             // ... and the name is not read then
        {"Legs", "1", {std::nullopt, "Legs"}},
        {"", QJsonValue::Null, {std::nullopt, std::nullopt}},
        {"   ", 0, {0, std::nullopt}},
    };
    // QJsonDocument needs an array or an object, so the weekday is wrapped in a one-element array
    // to print it in the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(routineDayLabel(QString::fromUtf8(c.name), c.weekday), c.expected)
            << c.name << " / " << QJsonDocument(QJsonArray{c.weekday}).toJson(QJsonDocument::Compact).toStdString();
}

// There are three rows: an inactive routine listed first, an active routine with two days, and a
// row that has no id.
QJsonArray routineRows()
{
    return QJsonDocument::fromJson(R"([
        {"id": "r-old", "name": "Winter block", "is_active": false, "routine_days": []},
        {"id": "r-now", "name": "Strength", "is_active": true,
         "routine_days": [{"day_name": "Legs", "weekday": 1, "exercises": [{"id": "e1"}, {"id": "e2"}]},
                          {"day_name": "day-3", "weekday": null, "exercises": []}]},
        {"name": "no id", "is_active": true}
    ])").array();
}

TEST(CrossTraining, RoutinesComeActiveFirstWithTheirDays)
{
    // The row without an id does not become a routine, so only two remain.
    const QList<TrainingRoutine> routines = trainingRoutinesFromJson(routineRows());
    ASSERT_EQ(routines.size(), 2);
    // The active routine comes first even though the JSON lists it second.
    EXPECT_EQ(routines[0].id, "r-now");
    ASSERT_EQ(routines[0].days.size(), 2);
    // exerciseCount is the length of the day's exercises array: two items give 2.
    EXPECT_EQ(routines[0].days[0].exerciseCount, 2);
    // A null weekday in the JSON stays null instead of becoming 0.
    EXPECT_TRUE(routines[0].days[1].weekday.isNull());
    EXPECT_EQ(routines[1].id, "r-old");
}

TEST(CrossTraining, EachStepDecidesWhatTheCardShows)
{
    const auto always = [] { return true; };
    // One scripted source is reused for every step. calls records each backend request in order,
    // as "<request> <id>".
    test::ScriptedTraining training;

    const auto off = QCoro::waitFor(loadCrossTraining(training.source(), "c-1", false, always));
    EXPECT_EQ(off->kind, Kind::SharingDisabled);
    EXPECT_TRUE(training.calls.isEmpty()) << "nothing is asked of the backend without consent";

    const auto none = QCoro::waitFor(loadCrossTraining(training.source(), "c-1", true, always));
    EXPECT_EQ(none->kind, Kind::NoTrainer);
    // With no trainer relations, the load stops after the single trainers request.
    EXPECT_EQ(training.calls, QStringList{"trainers c-1"});

    training.trainers = QJsonArray{QJsonObject{{"professional_id", "t-9"}}, QJsonObject{{"professional_id", "t-2"}}};
    training.name = "Marco Rossi";
    training.routines = routineRows();
    training.calls.clear();
    const auto visible = QCoro::waitFor(loadCrossTraining(training.source(), "c-1", true, always));
    EXPECT_EQ(visible->kind, Kind::Visible);
    EXPECT_EQ(visible->trainerName, "Marco Rossi");
    EXPECT_EQ(visible->routines.size(), 2);
    // With two trainers, only the first one listed (t-9) is asked for a name.
    EXPECT_EQ(training.calls, (QStringList{"trainers c-1", "name t-9", "routines c-1"}));

    // calls is not cleared here. Only the resulting kind is checked once the routines request
    // fails.
    training.failRoutines = true;
    const auto failed = QCoro::waitFor(loadCrossTraining(training.source(), "c-1", true, always));
    EXPECT_EQ(failed->kind, Kind::Unavailable);
}

TEST(CrossTraining, ALoadTheScreenLeftStopsAfterTheStepInFlight)
{
    test::ScriptedTraining training;
    training.trainers = QJsonArray{QJsonObject{{"professional_id", "t-9"}}};
    int checks = 0;
    // Still wanted after the relations, no longer after the name.
    const auto view = QCoro::waitFor(loadCrossTraining(training.source(), "c-1", true, [&] { return ++checks < 2; }));
    // A load that is no longer wanted returns an empty optional instead of a view.
    EXPECT_FALSE(view.has_value());
    EXPECT_EQ(training.calls, (QStringList{"trainers c-1", "name t-9"}));
}

} // namespace
} // namespace sapor
