-- Patients' water logs, pulled read-only.
CREATE TABLE IF NOT EXISTS water_logs (
    id TEXT PRIMARY KEY,
    client_id TEXT NOT NULL,
    amount_ml REAL NOT NULL,
    logged_date TEXT,
    logged_at INTEGER NOT NULL,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_water_logs_client_date ON water_logs (client_id, logged_date);
