#pragma once

#include <QString>
#include <stdexcept>

namespace sapor {

// Root of every failure the application throws on purpose. The message is the
// developer-facing text; friendlyErrorMessage decides what a user sees.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The backend answered with an error body (PostgREST, Auth, functions, storage).
class BackendError : public AppError
{
public:
    BackendError(const QString& message, const QString& code = {}, const QString& details = {},
                 const QString& hint = {}, int httpStatus = 0)
        : AppError(message), m_code(code), m_details(details), m_hint(hint), m_httpStatus(httpStatus) {}
    const QString& code() const noexcept { return m_code; }
    const QString& details() const noexcept { return m_details; }
    const QString& hint() const noexcept { return m_hint; }
    int httpStatus() const noexcept { return m_httpStatus; }

private:
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_httpStatus;
};

// The request never got an answer: no route, refused, timed out, cut mid-body.
class NetworkError : public AppError
{
public:
    using AppError::AppError;
};

// A local SQLite failure.
class DatabaseError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace sapor
