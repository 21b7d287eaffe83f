-- Demo activity: meal plans with days, meals and items; about three months of food and water logs
-- (from the day each patient joined, fewer on weekends); monthly anthropometry sessions; a few
-- notifications. Log ids are derived from the calendar date, so a seed run on a later day adds the
-- days since and leaves the rest alone.

create function pg_temp.seed_id(key text) returns uuid
language sql immutable as $$ select md5('sapor-seed:' || key)::uuid $$;
create function pg_temp.food(ndb text) returns uuid
language sql immutable as $$ select md5('sapor-seed:food:' || ndb)::uuid $$;
create function pg_temp.patient(n integer) returns uuid
language sql immutable as $$ select md5('sapor-seed:patient' || lpad(n::text, 2, '0'))::uuid $$;
-- A stable pseudo-random number in [0, 1) for a key.
create function pg_temp.noise(key text) returns double precision
language sql immutable as $$ select ('x' || substr(md5(key), 1, 8))::bit(32)::bigint / 4294967296.0 $$;
-- The first day a patient logs: the day after their relation was accepted (0001_accounts.sql),
-- at most 90 days back.
create function pg_temp.first_log_day(n integer) returns date
language sql stable as $$
  select current_date - least(89, case when n >= 17 then 58 else 97 - n end)
$$;
-- The share of days a patient logs: most days, less on weekends; patients 13-16 now and then.
create function pg_temp.logging_rate(n integer, day date) returns double precision
language sql immutable as $$
  select case when n between 13 and 16 then 0.35 when extract(isodow from day) >= 6 then 0.7 else 0.9 end
$$;

-- The bulk logs below would raise a water-goal notice for almost every day; a few chosen
-- notifications are written at the end instead.
alter table public.water_logs disable trigger water_logs_notify;
alter table public.food_logs disable trigger food_logs_notify;

-- ---------------------------------------------------------------------------------------------
-- Meal plans: one per followed patient (patient 4 has none, patient 2's ends in three days,
-- patient 5's ended two days ago) and two templates per nutritionist.
create temporary table seed_plans on commit drop as
select 'plan:demo:' || n as key, pg_temp.seed_id('demo') as professional_id, pg_temp.patient(n) as client_id,
       'Plan ' || split_part(p.full_name, ' ', 1) as name,
       case when n % 3 = 0 then 'Fat loss, high protein' when n % 3 = 1 then 'Balanced maintenance' else 'Lean mass gain' end as description,
       n <> 13 as is_active,
       (1600 + 200 * (n % 5))::double precision as target_calories,
       case when n = 2 then current_date + 3 when n = 5 then current_date - 2 when n % 4 = 0 then current_date + 60 end as end_date,
       (2000 + 250 * (n % 4)) as water_target_ml
  from generate_series(1, 13) n join public.profiles p on p.id = pg_temp.patient(n)
 where n not in (4, 12)
union all
select 'plan:second:' || n, pg_temp.seed_id('second'), pg_temp.patient(n), 'Piano ' || split_part(p.full_name, ' ', 1),
       'Dieta mediterranea', true, 1900, null, 2250
  from unnest(array[17, 18, 19]) n join public.profiles p on p.id = pg_temp.patient(n)
union all
select 'plan:demo:template:' || t, pg_temp.seed_id('demo'), null,
       (array['Mediterranean template', 'Vegetarian template'])[t], 'Starting point for new patients', false,
       (array[1800, 1700])[t], null, 2000
  from generate_series(1, 2) t
union all
select 'plan:second:template', pg_temp.seed_id('second'), null, 'Modello base', null, false, 2000, null, null;

insert into public.meal_plans (id, professional_id, client_id, name, description, is_active,
                               target_calories, target_protein, target_carbs, target_fat,
                               water_target_ml, end_date, created_at, updated_at)
select pg_temp.seed_id(key), professional_id, client_id, name, description, is_active,
       target_calories, round((target_calories * 0.25 / 4)::numeric, 1), round((target_calories * 0.45 / 4)::numeric, 1),
       round((target_calories * 0.30 / 9)::numeric, 1), water_target_ml, end_date,
       now() - interval '40 days', now() - interval '10 days'
  from seed_plans
on conflict do nothing;

insert into public.meal_plan_days (id, meal_plan_id, day_name, "order")
select pg_temp.seed_id(key || ':day:' || d), pg_temp.seed_id(key),
       (array['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'])[d], d - 1
  from seed_plans, generate_series(1, 5) d
on conflict do nothing;

insert into public.meals (id, meal_plan_day_id, meal_type, notes, "order")
select pg_temp.seed_id(key || ':day:' || d || ':meal:' || m), pg_temp.seed_id(key || ':day:' || d),
       (array['breakfast', 'lunch', 'afternoon_snack', 'dinner'])[m],
       case when m = 3 then 'Optional if training late' end, m - 1
  from seed_plans, generate_series(1, 5) d, generate_series(1, 4) m
on conflict do nothing;

-- Two or three foods per meal, picked from a menu of each meal type. An item's quantity is its
-- amount in the food's serving unit (grams here) and its serving size the food's reference
-- serving; its nutrients are the food's scaled by quantity / serving size, kcal whole and grams
-- to one decimal, as the plan builder computes them.
create temporary table seed_menu (meal integer, ndb text, grams double precision) on commit drop;
insert into seed_menu values
  (1, '08120', 50), (1, '01256', 170), (1, '09050', 80), (1, '09040', 120), (1, '18075', 60), (1, '01123', 100),
  (2, '05064', 150), (2, '20045', 180), (2, '11090', 120), (2, '16070', 200), (2, '11529', 150), (2, '04053', 10),
  (3, '12061', 30), (3, '09003', 180), (3, '01116', 125), (3, '09316', 150),
  (4, '15236', 150), (4, '11352', 200), (4, '11457', 80), (4, '16427', 150), (4, '11477', 150), (4, '20121', 160);

insert into public.meal_items (id, meal_id, food_id, quantity, serving_size, serving_unit,
                               calories, protein, carbs, fat, "order")
select pg_temp.seed_id(p.key || ':day:' || d || ':meal:' || m || ':item:' || i),
       pg_temp.seed_id(p.key || ':day:' || d || ':meal:' || m),
       pg_temp.food(menu.ndb), menu.grams, f.serving_size, f.serving_unit,
       round((f.calories * menu.grams / f.serving_size)::numeric),
       round((f.protein * menu.grams / f.serving_size)::numeric, 1),
       round((f.carbs * menu.grams / f.serving_size)::numeric, 1),
       round((f.fat * menu.grams / f.serving_size)::numeric, 1), i - 1
  from seed_plans p, generate_series(1, 5) d, generate_series(1, 4) m, generate_series(1, 3) i,
       lateral (select * from seed_menu sm where sm.meal = m
                 order by md5(p.key || d || m || sm.ndb) offset i - 1 limit 1) menu
       join public.foods f on f.id = pg_temp.food(menu.ndb)
 where i <= 2 + (d + m) % 2
on conflict (id) do update
   set food_id = excluded.food_id, quantity = excluded.quantity, serving_size = excluded.serving_size,
       serving_unit = excluded.serving_unit, calories = excluded.calories, protein = excluded.protein,
       carbs = excluded.carbs, fat = excluded.fat
 where (meal_items.food_id, meal_items.quantity, meal_items.serving_size, meal_items.serving_unit,
        meal_items.calories, meal_items.protein, meal_items.carbs, meal_items.fat)
       is distinct from
       (excluded.food_id, excluded.quantity, excluded.serving_size, excluded.serving_unit,
        excluded.calories, excluded.protein, excluded.carbs, excluded.fat);

-- ---------------------------------------------------------------------------------------------
-- Food logs since each patient joined. Patient 6 stopped logging five days ago, patient 8 never
-- logged, patients 13-16 log now and then; the rest log most days.
insert into public.food_logs (id, client_id, food_id, meal_type, logged_at, logged_date, quantity,
                              serving_size, serving_unit, calories, protein, carbs, fat, fiber, source)
select pg_temp.seed_id('food_log:' || n || ':' || day || ':' || m), pg_temp.patient(n), f.id,
       (array['breakfast', 'lunch', 'afternoon_snack', 'dinner'])[m],
       (day + make_time((array[8, 14, 17, 21])[m], (n * 7) % 60, 0))::timestamp at time zone 'Europe/Madrid',
       day, q.quantity, menu.grams, 'g',
       round((f.calories * menu.grams * q.quantity / 100)::numeric, 1),
       round((f.protein * menu.grams * q.quantity / 100)::numeric, 1),
       round((f.carbs * menu.grams * q.quantity / 100)::numeric, 1),
       round((f.fat * menu.grams * q.quantity / 100)::numeric, 1),
       round((coalesce(f.fiber, 0) * menu.grams * q.quantity / 100)::numeric, 1),
       'manual'
  from generate_series(1, 20) n,
       generate_series(current_date - 89, current_date, interval '1 day') as d(day_ts),
       lateral (select d.day_ts::date as day) dd(day),
       generate_series(1, 4) m,
       lateral (select * from seed_menu sm where sm.meal = m order by md5(n || dd.day::text || m || sm.ndb) limit 1) menu,
       lateral (select round((0.75 + pg_temp.noise('q' || n || dd.day || m) * 0.75)::numeric, 2)::double precision as quantity) q
       join public.foods f on true
 where f.id = pg_temp.food(menu.ndb)
   and n <> 8
   and not (n = 6 and dd.day > current_date - 5)
   and dd.day >= pg_temp.first_log_day(n)
   and pg_temp.noise('day' || n || dd.day) < pg_temp.logging_rate(n, dd.day)
   and pg_temp.noise('meal' || n || dd.day || m) < 0.9
on conflict do nothing;

-- Water logs: a few drinks a day; one drink a day of patient 1 was undone on the phone.
insert into public.water_logs (id, client_id, amount_ml, logged_date, logged_at, deleted_at)
select pg_temp.seed_id('water_log:' || n || ':' || dd.day || ':' || k), pg_temp.patient(n),
       (array[200, 250, 330, 500])[1 + floor(pg_temp.noise('ml' || n || dd.day || k) * 4)::integer],
       dd.day, (dd.day + make_time(8 + 2 * k, 15, 0))::timestamp at time zone 'Europe/Madrid',
       case when n = 1 and k = 1 then (dd.day + time '20:00')::timestamp at time zone 'Europe/Madrid' end
  from generate_series(1, 20) n,
       generate_series(current_date - 89, current_date, interval '1 day') as d(day_ts),
       lateral (select d.day_ts::date as day) dd(day),
       generate_series(1, 7) k
 where n <> 8 and dd.day >= pg_temp.first_log_day(n) and k <= 3 + floor(pg_temp.noise('drinks' || n || dd.day) * 5)::integer
on conflict do nothing;

-- ---------------------------------------------------------------------------------------------
-- Anthropometry: four sessions a month apart for followed patients (patient 7 never measured,
-- patient 9 last measured 45 days ago), taken by their nutritionist.
insert into public.anthropometry (id, client_id, measured_by, measured_at, sex, age_years,
  weight_kg, height_cm, sitting_height_cm, body_fat_pct, waist_cm, hip_cm,
  triceps_mm, subscapular_mm, biceps_mm, suprailiac_mm, supraespinal_mm, abdominal_mm, thigh_mm, calf_mm,
  adipose_mass_kg, adipose_mass_pct, muscle_mass_kg, muscle_mass_pct,
  bmi, whr, bmr_kcal, bmr_formula, protocol, formula_used, anthropometrist_name, notes)
select pg_temp.seed_id('anthropometry:' || n || ':' || s), pg_temp.patient(n),
       case when n >= 17 then pg_temp.seed_id('second') else pg_temp.seed_id('demo') end,
       date_trunc('day', now()) - make_interval(days => base_days + 30 * s) + interval '10 hours',
       p.sex, extract(year from age(current_date - (base_days + 30 * s), p.birth_date)),
       m.weight, m.height, round((m.height * 0.52)::numeric, 1), null,
       round((m.weight * 0.9 + 10)::numeric, 1), round((m.weight * 0.7 + 45)::numeric, 1),
       round((m.fold * 1.1)::numeric, 1), round((m.fold * 1.3)::numeric, 1), round((m.fold * 0.5)::numeric, 1),
       round((m.fold * 1.4)::numeric, 1), round((m.fold * 0.9)::numeric, 1), round((m.fold * 1.8)::numeric, 1),
       round((m.fold * 1.6)::numeric, 1), round((m.fold * 0.8)::numeric, 1),
       round((m.weight * m.fat_pct / 100)::numeric, 2), round(m.fat_pct::numeric, 2),
       round((m.weight * m.muscle_pct / 100)::numeric, 2), round(m.muscle_pct::numeric, 2),
       round((m.weight / (m.height / 100) ^ 2)::numeric, 2),
       round(((m.weight * 0.9 + 10) / (m.weight * 0.7 + 45))::numeric, 3),
       round(case when p.sex = 'female' then 447.593 + 9.247 * m.weight + 3.098 * m.height - 4.330 * 35
                  else 88.362 + 13.397 * m.weight + 4.799 * m.height - 5.677 * 35 end::numeric, 0),
       'harris_benedict', 'ISAK 1', 'kerr5', 'Elena Marín', case when s = 0 then 'Good progress' end
  from (select n, case when n = 9 then 45 else 3 + n % 5 end as base_days
          from generate_series(1, 20) n where n not in (7, 8, 13, 14, 15, 16)) pts
  join public.profiles p on p.id = pg_temp.patient(pts.n),
       generate_series(0, 3) s,
       lateral (select round((case when p.sex = 'female' then 62 else 78 end + (n % 6) * 2.5 + s * 0.8
                              * case when n % 4 = 1 then 1 else -0.5 end)::numeric, 1)::double precision as weight,
                       (case when p.sex = 'female' then 163 else 176 end + n % 7)::double precision as height,
                       (case when p.sex = 'female' then 29 else 21 end + (n % 5) + s * 0.6
                        * case when n % 4 = 1 then 1 else -1 end)::double precision as fat_pct,
                       (case when p.sex = 'female' then 41 else 47 end - s * 0.4)::double precision as muscle_pct,
                       (12 + n % 6 + s * 0.7)::double precision as fold) m
on conflict do nothing;

-- ---------------------------------------------------------------------------------------------
-- Notifications of every kind for the demo nutritionist.
insert into public.notifications (id, profile_id, type, data, read_at, created_at)
values
  (pg_temp.seed_id('notification:1'), pg_temp.seed_id('demo'), 'patient_logged_meal',
   jsonb_build_object('patientName', 'Lucía Fernández', 'mealType', 'lunch', 'clientId', pg_temp.patient(1)),
   null, now() - interval '2 hours'),
  (pg_temp.seed_id('notification:2'), pg_temp.seed_id('demo'), 'patient_water_goal',
   jsonb_build_object('patientName', 'Sofía Romano', 'clientId', pg_temp.patient(3), 'date', current_date - 1,
                      'totalMl', 2600, 'targetMl', 2500),
   null, now() - interval '20 hours'),
  (pg_temp.seed_id('notification:3'), pg_temp.seed_id('demo'), 'patient_missed_meals',
   jsonb_build_object('patientName', 'Pablo Navarro', 'clientId', pg_temp.patient(6), 'days', 5),
   null, now() - interval '1 day'),
  (pg_temp.seed_id('notification:4'), pg_temp.seed_id('demo'), 'weekly_nutrition_report',
   jsonb_build_object('weekStart', current_date - 9, 'weekEnd', current_date - 3, 'activePatients', 12, 'patientsLogged', 10),
   now() - interval '2 days', now() - interval '3 days'),
  (pg_temp.seed_id('notification:5'), pg_temp.seed_id('demo'), 'patient_accepted_invite',
   jsonb_build_object('patientName', private.display_name(pg_temp.patient(12)), 'clientId', pg_temp.patient(12),
                      'relationId', pg_temp.seed_id('relation:demo:12')),
   now() - interval '4 days', now() - interval '5 days')
on conflict do nothing;

alter table public.water_logs enable trigger water_logs_notify;
alter table public.food_logs enable trigger food_logs_notify;
