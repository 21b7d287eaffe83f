-- A large practice for the sync benchmark: one nutritionist with 250 active patients, a year of
-- food logs (three a day) and water logs (two a day), a measurement a month and a plan of seven
-- days per patient. About half a million rows. Loaded once: a second run changes nothing.
-- psql variables: bench_email, bench_password.

create function pg_temp.bid(key text) returns uuid
language sql immutable as $$ select md5('sapor-bench:' || key)::uuid $$;

select exists (select 1 from auth.users where id = pg_temp.bid('nutritionist')) as loaded \gset
\if :loaded
  \quit
\endif

begin;

alter table public.water_logs disable trigger water_logs_notify;
alter table public.food_logs disable trigger food_logs_notify;

insert into auth.users (id, email, encrypted_password, raw_user_meta_data, email_confirmed_at, created_at, updated_at)
select pg_temp.bid(key), email, extensions.crypt(:'bench_password', extensions.gen_salt('bf', 4)),
       jsonb_build_object('full_name', full_name, 'role', role, 'language', 'en'), now(), now(), now()
  from (select 'nutritionist' as key, lower(:'bench_email') as email, 'Bench Nutritionist' as full_name,
               'nutritionist' as role
        union all
        select 'patient' || n, 'bench.patient' || n || '@altaviasapor.test', 'Bench Patient ' || n, 'client'
          from generate_series(1, 250) n) accounts;

insert into auth.identities (user_id, provider, provider_id, identity_data)
select id, 'email', id::text, jsonb_build_object('sub', id, 'email', email)
  from auth.users where id = pg_temp.bid('nutritionist');

insert into public.professional_clients (id, professional_id, client_id, status, service_type, invited_at, accepted_at)
select pg_temp.bid('relation' || n), pg_temp.bid('nutritionist'), pg_temp.bid('patient' || n), 'active', 'nutrition',
       now() - interval '400 days', now() - interval '399 days'
  from generate_series(1, 250) n;

create temporary table bench_food as
select id from public.foods where is_public order by id limit 1;

insert into public.food_logs (id, client_id, food_id, meal_type, logged_at, logged_date, quantity, serving_size,
                              serving_unit, calories, protein, carbs, fat, fiber, source)
select pg_temp.bid('food-log:' || n || ':' || d || ':' || k), pg_temp.bid('patient' || n), (select id from bench_food),
       (array['breakfast', 'lunch', 'dinner'])[k], now() - make_interval(days => d, hours => 12 - 4 * k),
       (current_date - d), 1 + k * 0.5, 100, 'g', 150 + 40 * k, 10 + k, 20 + k, 5 + k, 2, 'manual'
  from generate_series(1, 250) n, generate_series(1, 365) d, generate_series(1, 3) k;

insert into public.water_logs (id, client_id, amount_ml, logged_date, logged_at)
select pg_temp.bid('water-log:' || n || ':' || d || ':' || k), pg_temp.bid('patient' || n), 250 * k,
       (current_date - d), now() - make_interval(days => d, hours => 6 * k)
  from generate_series(1, 250) n, generate_series(1, 365) d, generate_series(1, 2) k;

insert into public.anthropometry (id, client_id, measured_by, measured_at, sex, age_years, weight_kg, height_cm,
                                  body_fat_pct, waist_cm, hip_cm, notes)
select pg_temp.bid('measurement:' || n || ':' || m), pg_temp.bid('patient' || n), pg_temp.bid('nutritionist'),
       now() - make_interval(days => 30 * m), case when n % 2 = 0 then 'male' else 'female' end, 30 + n % 40,
       70 + (n % 30) - m * 0.2, 165 + n % 25, 25 - m * 0.1, 85 - m * 0.3, 100, 'monthly check'
  from generate_series(1, 250) n, generate_series(1, 12) m;

insert into public.meal_plans (id, professional_id, client_id, name, is_active, target_calories, water_target_ml,
                               created_at, updated_at)
select pg_temp.bid('plan' || n), pg_temp.bid('nutritionist'), pg_temp.bid('patient' || n), 'Bench plan ' || n, true,
       1800, 2000, now() - interval '100 days', now() - interval '10 days'
  from generate_series(1, 250) n;

insert into public.meal_plan_days (id, meal_plan_id, day_name, "order")
select pg_temp.bid('plan' || n || ':day' || d), pg_temp.bid('plan' || n), 'Day ' || d, d - 1
  from generate_series(1, 250) n, generate_series(1, 7) d;

insert into public.meals (id, meal_plan_day_id, meal_type, "order")
select pg_temp.bid('plan' || n || ':day' || d || ':meal' || m), pg_temp.bid('plan' || n || ':day' || d),
       (array['breakfast', 'lunch', 'snack', 'dinner'])[m], m - 1
  from generate_series(1, 250) n, generate_series(1, 7) d, generate_series(1, 4) m;

insert into public.meal_items (id, meal_id, food_id, quantity, serving_size, serving_unit, calories, protein, carbs,
                               fat, "order")
select pg_temp.bid('plan' || n || ':day' || d || ':meal' || m || ':item' || i),
       pg_temp.bid('plan' || n || ':day' || d || ':meal' || m), (select id from bench_food), 1, 100, 'g', 200, 10,
       25, 6, i - 1
  from generate_series(1, 250) n, generate_series(1, 7) d, generate_series(1, 4) m, generate_series(1, 3) i;

alter table public.water_logs enable trigger water_logs_notify;
alter table public.food_logs enable trigger food_logs_notify;

commit;
