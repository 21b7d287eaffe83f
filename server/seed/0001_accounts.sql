-- Demo accounts: the demo nutritionist, a second nutritionist (to show that practices are kept
-- apart), a trainer, and twenty patients. Every id is derived from a fixed key, so running the
-- seed again changes nothing. psql variables: demo_email, second_email, demo_password.

create function pg_temp.seed_id(key text) returns uuid
language sql immutable as $$ select md5('sapor-seed:' || key)::uuid $$;

-- One bcrypt hash for every demo account keeps the seed fast.
with hash as (select extensions.crypt(:'demo_password', extensions.gen_salt('bf', 8)) as value),
accounts (key, email, full_name, role, language) as (
  values ('demo', lower(:'demo_email'), 'Elena Marín', 'nutritionist', 'en'),
         ('second', lower(:'second_email'), 'Marco Bellini', 'nutritionist', 'it'),
         ('trainer', 'trainer@altaviasapor.test', 'Tomás Herrera', 'trainer', 'es')
  union all
  select 'patient' || lpad(n::text, 2, '0'),
         'patient' || lpad(n::text, 2, '0') || '@altaviasapor.test',
         (array['Lucía Fernández', 'Daniel Ortega', 'Sofía Romano', 'Martín López', 'Giulia Ricci',
                'Pablo Navarro', 'Chiara Esposito', 'Hugo Sánchez', 'Valentina Greco', 'Andrés Molina',
                'Laura Bianchi', 'Diego Castro', 'Francesca Conti', 'Javier Ruiz', 'Emma Wilson',
                'Noah Parker', 'Alba Serrano', 'Luca Moretti', 'Olivia Brown', 'Mateo Vidal'])[n],
         'client',
         (array['es', 'es', 'it', 'es', 'it', 'es', 'it', 'es', 'it', 'es',
                'it', 'es', 'it', 'es', 'en', 'en', 'es', 'it', 'en', 'es'])[n]
    from generate_series(1, 20) n
)
insert into auth.users (id, email, encrypted_password, raw_user_meta_data, email_confirmed_at, created_at, updated_at)
select pg_temp.seed_id(key), email, hash.value,
       jsonb_build_object('full_name', full_name, 'role', role, 'language', language),
       now() - interval '120 days', now() - interval '120 days', now() - interval '120 days'
  from accounts, hash
on conflict do nothing;

insert into auth.identities (user_id, provider, provider_id, identity_data)
select u.id, 'email', u.id::text, jsonb_build_object('sub', u.id, 'email', u.email)
  from auth.users u
 where u.id in (select pg_temp.seed_id(k) from unnest(array['demo', 'second', 'trainer']) k
                union all select pg_temp.seed_id('patient' || lpad(n::text, 2, '0')) from generate_series(1, 20) n)
on conflict (provider, provider_id) do nothing;

-- Patients' demographics; a few are left unknown on purpose.
update public.profiles p
   set sex = case when n in (1, 3, 5, 7, 9, 11, 13, 15, 17, 19) then 'female' else 'male' end,
       birth_date = case when n in (6, 14) then null else date '1970-01-01' + (n * 811 % 12000) end,
       default_anthro_formula = case when n % 4 = 0 then 'faulkner' end,
       phone = '+34 600 000 ' || lpad(n::text, 3, '0')
  from generate_series(1, 20) n
 where p.id = pg_temp.seed_id('patient' || lpad(n::text, 2, '0'));

update public.profiles
   set phone = '+34 611 222 333',
       notification_prefs = '{"patient_logged_meal": false, "email_marketing": false}'::jsonb
 where id = pg_temp.seed_id('demo');

-- A gym the second nutritionist runs, through which one of the demo patients is managed.
insert into public.gyms (id, name) values (pg_temp.seed_id('gym'), 'Centro Deportivo Altavia')
on conflict do nothing;
insert into public.gym_owners (gym_id, profile_id) values (pg_temp.seed_id('gym'), pg_temp.seed_id('second'))
on conflict do nothing;

-- The relations below were accepted long ago; their "new patient" notices would all read as
-- arriving now. The demo's notifications are written with the activity instead.
alter table public.professional_clients disable trigger professional_clients_accepted;

-- Relations. The demo nutritionist: patients 1-12 active, 13-14 pending, 15-16 inactive, with
-- patient 12 managed by the gym. The second nutritionist: patients 17-20 active and 1 pending.
-- Patient 3 also trains with the trainer and shares data between professionals.
insert into public.professional_clients
  (id, professional_id, client_id, gym_id, status, service_type, share_cross_data, goal, invited_at, accepted_at)
select pg_temp.seed_id('relation:demo:' || n), pg_temp.seed_id('demo'), pg_temp.seed_id('patient' || lpad(n::text, 2, '0')),
       case when n = 12 then pg_temp.seed_id('gym') end,
       case when n <= 12 then 'active' when n <= 14 then 'pending' else 'inactive' end,
       'nutrition', n = 3,
       (array['lose', 'maintain', 'gain', null])[1 + n % 4],
       now() - make_interval(days => 100 - n), case when n <= 12 or n >= 15 then now() - make_interval(days => 98 - n) end
  from generate_series(1, 16) n
on conflict do nothing;

insert into public.professional_clients
  (id, professional_id, client_id, status, service_type, goal, invited_at, accepted_at)
select pg_temp.seed_id('relation:second:' || n), pg_temp.seed_id('second'), pg_temp.seed_id('patient' || lpad(n::text, 2, '0')),
       case when n = 1 then 'pending' else 'active' end, 'nutrition', 'maintain',
       now() - interval '60 days', case when n <> 1 then now() - interval '59 days' end
  from unnest(array[1, 17, 18, 19, 20]) n
on conflict do nothing;

insert into public.professional_clients
  (id, professional_id, client_id, status, service_type, share_cross_data, invited_at, accepted_at)
values (pg_temp.seed_id('relation:trainer:3'), pg_temp.seed_id('trainer'), pg_temp.seed_id('patient03'),
        'active', 'training', true, now() - interval '90 days', now() - interval '89 days')
on conflict do nothing;

alter table public.professional_clients enable trigger professional_clients_accepted;

-- The trainer's routine for patient 3 (shown read-only to the nutritionist).
insert into public.routines (id, professional_id, client_id, name, is_active)
values (pg_temp.seed_id('routine:3'), pg_temp.seed_id('trainer'), pg_temp.seed_id('patient03'), 'Strength base', true),
       (pg_temp.seed_id('routine:3:old'), pg_temp.seed_id('trainer'), pg_temp.seed_id('patient03'), 'Mobility', false)
on conflict do nothing;
insert into public.routine_days (id, routine_id, day_name, weekday, "order")
values (pg_temp.seed_id('routine:3:day:1'), pg_temp.seed_id('routine:3'), 'Legs', 1, 0),
       (pg_temp.seed_id('routine:3:day:2'), pg_temp.seed_id('routine:3'), 'Upper body', 3, 1),
       (pg_temp.seed_id('routine:3:day:3'), pg_temp.seed_id('routine:3'), 'day-4', null, 2),
       (pg_temp.seed_id('routine:3:old:day:1'), pg_temp.seed_id('routine:3:old'), 'Full body', null, 0)
on conflict do nothing;
insert into public.exercises (id, routine_day_id, name, sets, reps, "order")
select pg_temp.seed_id('exercise:' || d || ':' || e), pg_temp.seed_id(d), name, 3, '10', e
  from (values ('routine:3:day:1', 0, 'Back squat'), ('routine:3:day:1', 1, 'Romanian deadlift'),
               ('routine:3:day:1', 2, 'Walking lunge'), ('routine:3:day:2', 0, 'Bench press'),
               ('routine:3:day:2', 1, 'Pull-up'), ('routine:3:day:3', 0, 'Rowing intervals'),
               ('routine:3:old:day:1', 0, 'Hip openers')) as x (d, e, name)
on conflict do nothing;

-- Open invites by link of the demo nutritionist.
insert into public.professional_invites (id, professional_id, email, service_type, token, created_at, expires_at, sent_at, send_count)
values (pg_temp.seed_id('invite:1'), pg_temp.seed_id('demo'), 'new.patient@altaviasapor.test', 'nutrition',
        'demo-invite-token-1', now() - interval '2 days', now() + interval '12 days', now() - interval '2 days', 1),
       (pg_temp.seed_id('invite:2'), pg_temp.seed_id('demo'), 'late.patient@altaviasapor.test', 'nutrition',
        'demo-invite-token-2', now() - interval '20 days', now() - interval '6 days', null, 0)
on conflict do nothing;
