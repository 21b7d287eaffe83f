-- Prescribed daily hydration of a plan, in millilitres.
ALTER TABLE meal_plans ADD COLUMN water_target_ml INTEGER;
