#pragma once

#include "domain/patients/FoodLogStore.h"
#include "domain/patients/PatientActivityStore.h"
#include "domain/patients/PatientReminderStore.h"
#include "domain/patients/PatientStore.h"
#include "domain/patients/WaterLogStore.h"

namespace sapor {

class LocalDatabase;
class OnlineStatus;
class ServerOperations;

// The patients domain's stores for this run, installed as the process-wide ones while alive.
class PatientStores final
{
public:
    PatientStores(LocalDatabase& local, ServerOperations& operations, OnlineStatus& online);
    ~PatientStores();
    PatientStores(const PatientStores&) = delete;
    PatientStores& operator=(const PatientStores&) = delete;

    // Sign-out: every store back to its initial state. The reminder waits are kept for the run.
    void reset();

    PatientStore patients;
    PatientActivityStore activity;
    FoodLogStore foodLogs;
    WaterLogStore water;
    PatientReminderStore reminders;
};

} // namespace sapor
