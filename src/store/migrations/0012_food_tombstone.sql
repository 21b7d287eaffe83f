-- A custom food the nutritionist deletes stays as a tombstone until the server delete succeeds.
ALTER TABLE foods ADD COLUMN deleted_at INTEGER;
