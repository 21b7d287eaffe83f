#pragma once

#include <QString>

namespace sapor {

class BackendClient;
class LocalDatabase;

namespace test {
struct LocalBackend;
}

// The change-aware pull on the practice the full pull just read: its start-up full read, an idle
// cycle and a cycle after one patient logged one meal, each with its time, requests, rows read
// and the resident memory it added. Prints its lines; throws on failure.
void benchChangeCycles(const test::LocalBackend& backend, LocalDatabase& local, BackendClient& signedIn,
                       const QString& userId);

} // namespace sapor
