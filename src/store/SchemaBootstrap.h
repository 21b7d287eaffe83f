#pragma once

namespace sapor {

class Database;

// Creates every missing table and index (the bootstrap script, one piece per ";"), then adds the
// columns of the additive list, ignoring each alteration's failure. Throws DatabaseError when a
// piece of the script fails.
void runSchemaBootstrap(Database& db);

// Copies the tombstones left in professional_clients_legacy by the relation rebuild, then drops
// that table. Logs and swallows any failure; the next start tries again.
void restoreProfessionalClientsTombstones(Database& db);

} // namespace sapor
