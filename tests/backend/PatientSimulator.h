#pragma once

#include "backend/BackendClient.h"
#include "backend/HttpTransport.h"

#include <QCoroTask>
#include <QString>

namespace sapor::test {

// A patient's phone, as far as the desktop cares: signs in to the local backend through its
// Auth API with a seeded patient account and logs meals and water through the REST API, which
// makes the backend notify the patient's nutritionists.
class PatientSimulator
{
public:
    // The seeded patient account "patientNN@altaviasapor.test".
    PatientSimulator(BackendSettings settings, int patientNumber);

    QCoro::Task<void> signIn();
    const QString& userId() const { return m_userId; }

    // Returns the new row's id.
    QCoro::Task<QString> logMeal(QString mealType);
    QCoro::Task<QString> logWater(double millilitres);

private:
    QCoro::Task<QString> insert(QString table, QJsonObject row);

    NetworkTransport m_transport;
    BackendClient m_http;
    QString m_email;
    QString m_userId;
};

} // namespace sapor::test
