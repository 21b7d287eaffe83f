-- The public food catalogue: every food of sr28_foods.csv (USDA SR28, per 100 g), values as USDA
-- printed them. scripts/backend copies the CSV into the temporary table sr28_foods in the same
-- transaction, then runs this file. Row ids derive from the NDB number, so plans and logs of the
-- demo data can name a food by it. Rows whose values are unchanged are left alone; catalogue rows
-- are never deleted here (meal items and logs point at them). The Spanish and Italian names are
-- not the table's: 0002_foods.sql writes them.

insert into public.foods as f (id, name, name_en, serving_size, serving_unit, calories, protein, carbs, fat,
                               fiber, sugar, sodium, source, source_id, created_by, is_public)
select md5('sapor-seed:food:' || ndb_no)::uuid, description, description, 100, 'g',
       energy_kcal, protein_g, carbohydrate_g, fat_g, fiber_g, sugars_g, sodium_mg,
       'usda_sr28', ndb_no, null, true
  from sr28_foods
on conflict (id) do update
   set name = excluded.name, name_en = excluded.name_en, serving_size = excluded.serving_size,
       serving_unit = excluded.serving_unit, calories = excluded.calories, protein = excluded.protein,
       carbs = excluded.carbs, fat = excluded.fat, fiber = excluded.fiber, sugar = excluded.sugar,
       sodium = excluded.sodium, source = excluded.source, source_id = excluded.source_id,
       created_by = null, is_public = true
 where (f.name, f.name_en, f.serving_size, f.serving_unit, f.calories, f.protein, f.carbs, f.fat, f.fiber,
        f.sugar, f.sodium, f.source, f.source_id, f.created_by, f.is_public)
       is distinct from
       (excluded.name, excluded.name_en, excluded.serving_size, excluded.serving_unit, excluded.calories,
        excluded.protein, excluded.carbs, excluded.fat, excluded.fiber, excluded.sugar, excluded.sodium,
        excluded.source, excluded.source_id, null::uuid, true);
