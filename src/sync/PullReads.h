#pragma once

#include "backend/BackendRequest.h"
#include "backend/PostgrestQuery.h"
#include "core/AppError.h"
#include "sync/PageRead.h"
#include "sync/WriteGate.h"

#include <QCoroTask>

#include <optional>

namespace sapor {

class BackendClient;

// Raised inside a pull whose engine run was stopped: the pull ends without another write.
class SyncStopped : public AppError
{
public:
    SyncStopped() : AppError(QStringLiteral("sync stopped")) {}
};

// The rows of one answer, parsed on a worker thread, with the text they came in; nothing when the
// answer is not an array. Throws as BackendClient::call does.
QCoro::Task<std::optional<Page>> readPage(BackendClient& backend, BackendRequest request);

// Pages of the query in id order; once the gate is closed, no further page is requested
// (SyncStopped).
PageReader keysetReader(BackendClient& backend, PostgrestQuery base, WriteGate gate);

} // namespace sapor
