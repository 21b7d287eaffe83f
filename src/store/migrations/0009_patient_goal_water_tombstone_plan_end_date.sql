-- The patient's goal on the relation, the patient's undo mark on water logs, a plan's end date.
ALTER TABLE professional_clients ADD COLUMN goal TEXT;
ALTER TABLE water_logs ADD COLUMN deleted_at INTEGER;
ALTER TABLE meal_plans ADD COLUMN end_date TEXT;
