/*
 * Builds the patient-domain stores over the local mirror. The profile store and the reminder store
 * receive lambdas that call the server operations. Four of the stores are installed as the
 * process-wide ones for as long as this object lives.
 */
#include "app/PatientStores.h"

#include "backend/ServerOperations.h"

namespace sapor {

PatientStores::PatientStores(LocalDatabase& local, ServerOperations& operations, OnlineStatus& online)
    : patients(local, [&operations](QString clientId) { return operations.readProfile(std::move(clientId)); })
    , activity(local)
    , foodLogs(local)
    , water(local)
    , reminders([&operations](QString clientId, QString reason) {
                    return operations.sendPatientReminder(std::move(clientId), std::move(reason));
                },
                online)
{
    installPatientStore(&patients);
    installPatientActivityStore(&activity);
    installFoodLogStore(&foodLogs);
    installWaterLogStore(&water);
}

PatientStores::~PatientStores()
{
    // Clearing each slot keeps the process-wide accessors from pointing at members that are about
    // to be destroyed.
    installPatientStore(nullptr);
    installPatientActivityStore(nullptr);
    installFoodLogStore(nullptr);
    installWaterLogStore(nullptr);
}

void PatientStores::reset()
{
    patients.reset();
    activity.reset();
    foodLogs.reset();
    water.reset();
}

} // namespace sapor
