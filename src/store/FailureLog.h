#pragma once

#include "core/AppError.h"

#include <QDebug>
#include <QString>

namespace sapor::detail {

// Runs work; an AppError is logged after failureLine and swallowed.
template <typename Work>
void logFailure(const QString& failureLine, Work&& work)
{
    try {
        work();
    } catch (const AppError& error) {
        qWarning().noquote() << failureLine << error.message();
    }
}

// Returns work's result; an AppError is logged after failureLine and the fallback returned.
template <typename Result, typename Work>
Result valueOrLogged(const QString& failureLine, Result fallback, Work&& work)
{
    try {
        return work();
    } catch (const AppError& error) {
        qWarning().noquote() << failureLine << error.message();
        return fallback;
    }
}

} // namespace sapor::detail
