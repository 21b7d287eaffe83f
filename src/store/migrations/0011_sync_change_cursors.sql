-- Where the change-aware pull resumes: per user and table, the backend's change cursor (a
-- transaction horizon, as text) and when it was issued; per user, when the last full reconciling
-- read completed. The schema bootstrap may have created them first.
CREATE TABLE IF NOT EXISTS sync_change_cursors (
    scope TEXT NOT NULL,
    table_name TEXT NOT NULL,
    change_cursor TEXT NOT NULL,
    issued_at INTEGER NOT NULL,
    PRIMARY KEY (scope, table_name)
);
CREATE TABLE IF NOT EXISTS sync_full_reads (
    scope TEXT PRIMARY KEY,
    completed_at INTEGER NOT NULL
);
