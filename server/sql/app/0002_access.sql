-- Who may see and change what. Helper predicates are SECURITY DEFINER so that policies can
-- look at relations without recursing into the relation table's own policies.

create schema if not exists private;
revoke all on schema private from public;
grant usage on schema private to anon, authenticated, service_role;

-- True when the caller is a request role (a client), false inside server functions, which run
-- as the table owner and check the caller themselves.
create function private.is_request_role() returns boolean
language sql stable
as $$ select current_user::text in ('anon', 'authenticated') $$;

-- A relation opens a patient's data only once the patient accepted it: while it is pending the
-- inviting professional sees the relation row and nothing of the patient. A former patient
-- (inactive after an acceptance) stays known by profile and by the professional's own records.

-- The caller's patients as sets, for the read policies of the large tables: a policy written as
-- `client_id in (select ...)` runs the lookup once per statement instead of once per row.
create function private.active_patient_ids() returns setof uuid
language sql stable security definer set search_path = pg_catalog, public
as $$
  select client_id from public.professional_clients where professional_id = auth.uid() and status = 'active'
$$;

create function private.accepted_patient_ids() returns setof uuid
language sql stable security definer set search_path = pg_catalog, public
as $$
  select client_id from public.professional_clients
   where professional_id = auth.uid()
     and (status = 'active' or (status = 'inactive' and accepted_at is not null))
$$;

-- The caller's active nutrition patient: the one whose records the caller may write.
create function private.is_own_patient(p_client_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.professional_clients
                  where professional_id = auth.uid() and client_id = p_client_id
                    and service_type = 'nutrition' and status = 'active')
$$;

-- An active relation of the caller with the patient, of any service.
create function private.is_active_patient(p_client_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.professional_clients
                  where professional_id = auth.uid() and client_id = p_client_id and status = 'active')
$$;

-- The relation with this id is the caller's own, with the same patient and service: an upsert
-- of it rewrites an existing row (the row push) and can never start a new relation.
create function private.is_own_relation(p_id uuid, p_client_id uuid, p_service_type text) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.professional_clients
                  where id = p_id and professional_id = auth.uid()
                    and client_id = p_client_id and service_type = p_service_type)
$$;

-- The patient lets the caller see their other professionals' data: the caller's relation is
-- active and shares data.
create function private.patient_shares_with_caller(p_client_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.professional_clients
                  where professional_id = auth.uid() and client_id = p_client_id
                    and status = 'active' and share_cross_data)
$$;

-- The (patient, professional) pairs whose records the caller may read through sharing: patients
-- who share with the caller, and their other professionals while those are active too.
create function private.shared_colleague_pairs() returns table (client_id uuid, professional_id uuid)
language sql stable security definer set search_path = pg_catalog, public
as $$
  select other.client_id, other.professional_id
    from public.professional_clients own
    join public.professional_clients other on other.client_id = own.client_id
   where own.professional_id = auth.uid() and own.status = 'active' and own.share_cross_data
     and other.professional_id <> auth.uid() and other.status = 'active'
$$;

-- The caller is the patient of this professional (so may see the professional's profile).
create function private.is_professional_of_caller(p_professional_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.professional_clients
                  where professional_id = p_professional_id and client_id = auth.uid())
$$;

create function private.owns_meal_plan(p_plan_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.meal_plans where id = p_plan_id and professional_id = auth.uid())
$$;

create function private.can_read_meal_plan(p_plan_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.meal_plans
                  where id = p_plan_id and (professional_id = auth.uid() or client_id = auth.uid()))
$$;

create function private.plan_of_day(p_day_id uuid) returns uuid
language sql stable security definer set search_path = pg_catalog, public
as $$ select meal_plan_id from public.meal_plan_days where id = p_day_id $$;

create function private.plan_of_meal(p_meal_id uuid) returns uuid
language sql stable security definer set search_path = pg_catalog, public
as $$
  select d.meal_plan_id from public.meals m join public.meal_plan_days d on d.id = m.meal_plan_day_id
   where m.id = p_meal_id
$$;

create function private.can_read_routine(p_routine_id uuid) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select exists (select 1 from public.routines r
                  where r.id = p_routine_id
                    and (r.professional_id = auth.uid() or r.client_id = auth.uid()
                         or (r.client_id, r.professional_id) in (select * from private.shared_colleague_pairs())))
$$;

create function private.routine_of_day(p_day_id uuid) returns uuid
language sql stable security definer set search_path = pg_catalog, public
as $$ select routine_id from public.routine_days where id = p_day_id $$;

grant execute on all functions in schema private to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Grants: request roles get table privileges, row-level security narrows them to rows.
grant select, insert, update, delete on all tables in schema public to authenticated;
grant all on all tables in schema public to service_role;
grant select on public.foods to anon;

alter table public.profiles enable row level security;
alter table public.gyms enable row level security;
alter table public.gym_owners enable row level security;
alter table public.professional_clients enable row level security;
alter table public.foods enable row level security;
alter table public.meal_plans enable row level security;
alter table public.meal_plan_days enable row level security;
alter table public.meals enable row level security;
alter table public.meal_items enable row level security;
alter table public.anthropometry enable row level security;
alter table public.food_logs enable row level security;
alter table public.water_logs enable row level security;
alter table public.notifications enable row level security;
alter table public.professional_invites enable row level security;
alter table public.patient_reminders enable row level security;
alter table public.routines enable row level security;
alter table public.routine_days enable row level security;
alter table public.exercises enable row level security;

-- profiles: the own row; an accepted patient's row; a professional's row for their patient or
-- invitee (who must see who invites them).
create policy profiles_select on public.profiles for select to authenticated
  using (id = auth.uid() or id in (select private.accepted_patient_ids()) or private.is_professional_of_caller(id));
create policy profiles_insert_own on public.profiles for insert to authenticated
  with check (id = auth.uid());
create policy profiles_update_own on public.profiles for update to authenticated
  using (id = auth.uid()) with check (id = auth.uid());

-- gyms: owners see their gyms.
create policy gyms_select_owner on public.gyms for select to authenticated
  using (exists (select 1 from public.gym_owners o where o.gym_id = id and o.profile_id = auth.uid()));
create policy gym_owners_select_own on public.gym_owners for select to authenticated
  using (profile_id = auth.uid());

-- professional_clients: both sides see the relation; a patient who shares data lets their
-- nutritionist see who trains them. Relations start only through the invitation functions: a
-- row insert passes only as the row push's upsert of the caller's existing relation. The
-- professional cancels relations; which columns each side may change is checked by the guard
-- trigger below.
create policy professional_clients_select on public.professional_clients for select to authenticated
  using (professional_id = auth.uid() or client_id = auth.uid()
         or (service_type = 'training' and status = 'active' and private.patient_shares_with_caller(client_id)));
create policy professional_clients_insert on public.professional_clients for insert to authenticated
  with check (professional_id = auth.uid() and private.is_own_relation(id, client_id, service_type));
create policy professional_clients_update on public.professional_clients for update to authenticated
  using (professional_id = auth.uid() or client_id = auth.uid())
  with check (professional_id = auth.uid() or client_id = auth.uid());
create policy professional_clients_delete on public.professional_clients for delete to authenticated
  using ((professional_id = auth.uid() and gym_id is null) or client_id = auth.uid());

-- foods: the public catalogue for everyone, custom foods for their creator.
create policy foods_select on public.foods for select to anon, authenticated
  using (is_public or created_by = auth.uid());
create policy foods_insert_custom on public.foods for insert to authenticated
  with check (created_by = auth.uid() and source = 'custom');
create policy foods_update_custom on public.foods for update to authenticated
  using (created_by = auth.uid()) with check (created_by = auth.uid() and source = 'custom');
create policy foods_delete_custom on public.foods for delete to authenticated
  using (created_by = auth.uid());

-- meal plans: the author writes; a plan is assigned only to the author's active patient; the
-- patient reads the plans assigned to them.
create policy meal_plans_select on public.meal_plans for select to authenticated
  using (professional_id = auth.uid() or client_id = auth.uid());
create policy meal_plans_insert on public.meal_plans for insert to authenticated
  with check (professional_id = auth.uid() and (client_id is null or private.is_own_patient(client_id)));
create policy meal_plans_update on public.meal_plans for update to authenticated
  using (professional_id = auth.uid())
  with check (professional_id = auth.uid() and (client_id is null or private.is_own_patient(client_id)));
create policy meal_plans_delete on public.meal_plans for delete to authenticated
  using (professional_id = auth.uid());

create policy meal_plan_days_select on public.meal_plan_days for select to authenticated
  using (private.can_read_meal_plan(meal_plan_id));
create policy meal_plan_days_write on public.meal_plan_days for all to authenticated
  using (private.owns_meal_plan(meal_plan_id)) with check (private.owns_meal_plan(meal_plan_id));

create policy meals_select on public.meals for select to authenticated
  using (private.can_read_meal_plan(private.plan_of_day(meal_plan_day_id)));
create policy meals_write on public.meals for all to authenticated
  using (private.owns_meal_plan(private.plan_of_day(meal_plan_day_id)))
  with check (private.owns_meal_plan(private.plan_of_day(meal_plan_day_id)));

create policy meal_items_select on public.meal_items for select to authenticated
  using (private.can_read_meal_plan(private.plan_of_meal(meal_id)));
create policy meal_items_write on public.meal_items for all to authenticated
  using (private.owns_meal_plan(private.plan_of_meal(meal_id)))
  with check (private.owns_meal_plan(private.plan_of_meal(meal_id)));

-- anthropometry: the patient's own. A professional reads what they measured of their accepted
-- patients, what an active patient recorded, and another professional's measurements when the
-- patient shares data with both; they write only measurements they take of active patients.
create policy anthropometry_select on public.anthropometry for select to authenticated
  using (client_id = (select auth.uid())
         or (measured_by = (select auth.uid()) and client_id in (select private.accepted_patient_ids()))
         or (client_id in (select private.active_patient_ids())
             and (measured_by is null or measured_by = client_id
                  or (client_id, measured_by) in (select * from private.shared_colleague_pairs()))));
create policy anthropometry_insert on public.anthropometry for insert to authenticated
  with check (measured_by = auth.uid() and private.is_own_patient(client_id));
create policy anthropometry_update on public.anthropometry for update to authenticated
  using (measured_by = auth.uid() and private.is_own_patient(client_id))
  with check (measured_by = auth.uid() and private.is_own_patient(client_id));
create policy anthropometry_delete on public.anthropometry for delete to authenticated
  using (measured_by = auth.uid() and private.is_own_patient(client_id));

-- food and water logs: the patient's own rows; professionals read them while the relation is active.
create policy food_logs_select on public.food_logs for select to authenticated
  using (client_id = (select auth.uid()) or client_id in (select private.active_patient_ids()));
create policy food_logs_write_own on public.food_logs for all to authenticated
  using (client_id = (select auth.uid())) with check (client_id = (select auth.uid()));

create policy water_logs_select on public.water_logs for select to authenticated
  using (client_id = (select auth.uid()) or client_id in (select private.active_patient_ids()));
create policy water_logs_write_own on public.water_logs for all to authenticated
  using (client_id = (select auth.uid())) with check (client_id = (select auth.uid()));

-- notifications: the recipient reads, marks read and deletes; rows are made by the server.
create policy notifications_select_own on public.notifications for select to authenticated
  using (profile_id = auth.uid());
create policy notifications_update_own on public.notifications for update to authenticated
  using (profile_id = auth.uid()) with check (profile_id = auth.uid());
create policy notifications_delete_own on public.notifications for delete to authenticated
  using (profile_id = auth.uid());

-- invites by link: read by their professional; written through the invite functions only.
create policy professional_invites_select_own on public.professional_invites for select to authenticated
  using (professional_id = auth.uid());

create policy patient_reminders_select_own on public.patient_reminders for select to authenticated
  using (professional_id = auth.uid());

-- routines: the trainer writes for active patients; the patient and, with the patient's
-- consent, their other active professionals read.
create policy routines_select on public.routines for select to authenticated
  using (private.can_read_routine(id));
create policy routines_write on public.routines for all to authenticated
  using (professional_id = auth.uid())
  with check (professional_id = auth.uid() and private.is_active_patient(client_id));
create policy routine_days_select on public.routine_days for select to authenticated
  using (private.can_read_routine(routine_id));
create policy routine_days_write on public.routine_days for all to authenticated
  using (exists (select 1 from public.routines r where r.id = routine_id and r.professional_id = auth.uid()))
  with check (exists (select 1 from public.routines r where r.id = routine_id and r.professional_id = auth.uid()));
create policy exercises_select on public.exercises for select to authenticated
  using (private.can_read_routine(private.routine_of_day(routine_day_id)));
create policy exercises_write on public.exercises for all to authenticated
  using (exists (select 1 from public.routine_days d join public.routines r on r.id = d.routine_id
                  where d.id = routine_day_id and r.professional_id = auth.uid()))
  with check (exists (select 1 from public.routine_days d join public.routines r on r.id = d.routine_id
                       where d.id = routine_day_id and r.professional_id = auth.uid()));

-- ---------------------------------------------------------------------------------------------
-- Column guards: the row policies say whose row it is; these say which columns each side may
-- change. Server functions (running as the owner) are not limited by them.

create function private.guard_profile_update() returns trigger
language plpgsql
as $$
begin
  if not private.is_request_role() then
    return new;
  end if;
  -- The role is chosen once: at sign-up, or by the first provider sign-in's role step.
  if new.role is distinct from old.role and old.role_confirmed then
    raise exception 'the role of this profile cannot change' using errcode = '42501';
  end if;
  if old.role_confirmed and not new.role_confirmed then
    raise exception 'role_confirmed cannot be withdrawn' using errcode = '42501';
  end if;
  -- A client echoes created_at in whole seconds (its mirror keeps no more); the server's own
  -- value, with its fraction, is kept.
  if new.last_seen_at is distinct from old.last_seen_at
     or date_trunc('second', new.created_at) is distinct from date_trunc('second', old.created_at) then
    raise exception 'last_seen_at and created_at are kept by the server' using errcode = '42501';
  end if;
  new.created_at := old.created_at;
  return new;
end
$$;
create trigger profiles_guard before update on public.profiles
  for each row execute function private.guard_profile_update();

create function private.guard_relation_write() returns trigger
language plpgsql
as $$
begin
  if not private.is_request_role() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if new.goal is not null or new.share_cross_data or new.accepted_at is not null then
      raise exception 'a new relation starts pending, without goal or consent' using errcode = '42501';
    end if;
    return new;
  end if;
  if new.professional_id is distinct from old.professional_id or new.client_id is distinct from old.client_id
     or new.service_type is distinct from old.service_type or new.gym_id is distinct from old.gym_id
     or new.goal is distinct from old.goal or new.invited_at is distinct from old.invited_at then
    raise exception 'these relation columns are changed through server functions only' using errcode = '42501';
  end if;
  if old.professional_id = auth.uid() then
    -- The professional may only rewrite what it already holds (the row push); acceptance and
    -- consent belong to the patient.
    if new.status is distinct from old.status or new.accepted_at is distinct from old.accepted_at
       or new.share_cross_data is distinct from old.share_cross_data then
      raise exception 'only the patient accepts a relation or shares data' using errcode = '42501';
    end if;
  elsif new.status = 'active' and old.status <> 'active' then
    new.accepted_at := coalesce(new.accepted_at, now());
  end if;
  return new;
end
$$;
create trigger professional_clients_guard before insert or update on public.professional_clients
  for each row execute function private.guard_relation_write();

create function private.touch_updated_at() returns trigger
language plpgsql
as $$
begin
  new.updated_at := now();
  return new;
end
$$;
create trigger professional_clients_touch before update on public.professional_clients
  for each row execute function private.touch_updated_at();

-- ---------------------------------------------------------------------------------------------
-- Sign-up: every new account gets its profile from the sign-up metadata.

create function private.handle_new_user() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  meta_role text := new.raw_user_meta_data ->> 'role';
  meta_language text := new.raw_user_meta_data ->> 'language';
begin
  insert into public.profiles (id, email, full_name, role, role_confirmed, language, created_at, updated_at)
  values (new.id,
          coalesce(lower(new.email), ''),
          nullif(btrim(new.raw_user_meta_data ->> 'full_name'), ''),
          case when meta_role in ('trainer', 'client', 'nutritionist') then meta_role else 'client' end,
          coalesce(meta_role in ('trainer', 'client', 'nutritionist'), false),
          case when meta_language in ('en', 'es', 'it') then meta_language else 'en' end,
          new.created_at, new.created_at)
  on conflict (id) do nothing;
  return new;
end
$$;
create trigger on_auth_user_created after insert on auth.users
  for each row execute function private.handle_new_user();

-- The profile's e-mail follows the account's.
create function private.handle_user_email_change() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  update public.profiles set email = lower(new.email), updated_at = now() where id = new.id;
  return new;
end
$$;
create trigger on_auth_user_email_changed after update of email on auth.users
  for each row when (new.email is distinct from old.email)
  execute function private.handle_user_email_change();
