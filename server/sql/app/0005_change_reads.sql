-- Change reads: a client asks what changed in its practice since its last read instead of
-- reading the whole practice again. See change_reads.md beside this file for the protocol.
--
-- Every synced row carries `change_xid`, the id of the transaction that last wrote it, kept by a
-- trigger. Deletions leave an entry in public.sync_deletions, also stamped. A cursor is a
-- transaction-id horizon: the oldest transaction still running when a read began
-- (pg_snapshot_xmin). Every transaction below it had ended, so its rows were visible to that read;
-- every row written later, including by a transaction that started earlier and commits late,
-- carries an id at or above it and is read next time. A time cursor could not promise this.

-- ---------------------------------------------------------------------------------------------
-- Settings: the switch (the local backend turns change reads off to exercise the clients' full
-- pull), how long deletions are kept, and the newest stamp trimmed from the log.

create table private.change_read_settings (
  singleton boolean primary key default true check (singleton),
  enabled boolean not null default true,
  retention interval not null default interval '7 days' check (retention >= interval '1 day'),
  trimmed_through xid8 not null default '0'
);
insert into private.change_read_settings default values;

create function private.change_reads_enabled() returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$ select enabled from private.change_read_settings $$;

create function private.require_change_reads() returns void
language plpgsql stable
as $$
begin
  if not private.change_reads_enabled() then
    raise exception 'CHANGE_READS_DISABLED: this backend does not offer change reads; read the whole scope'
      using errcode = 'PT501';
  end if;
end
$$;

-- A cursor the log can still serve: issued by this database (not above the current horizon) and
-- newer than every deletion trimmed away.
create function private.is_usable_cursor(p_since xid8, p_horizon xid8) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select p_since is not null and p_since <= p_horizon
         and p_since > (select trimmed_through from private.change_read_settings)
$$;

-- ---------------------------------------------------------------------------------------------
-- Stamps

create function private.stamp_change() returns trigger
language plpgsql
as $$
begin
  new.change_xid := pg_current_xact_id();
  return new;
end
$$;

do $$
declare
  synced text;
begin
  foreach synced in array array['profiles', 'professional_clients', 'foods', 'meal_plans', 'meal_plan_days',
                                'meals', 'meal_items', 'anthropometry', 'food_logs', 'water_logs'] loop
    execute format('alter table public.%I add column change_xid xid8 not null default ''0''', synced);
    execute format('create index %I on public.%I (change_xid)', synced || '_change_xid_idx', synced);
    execute format('create trigger stamp_change before insert or update on public.%I '
                   'for each row execute function private.stamp_change()', synced);
  end loop;
end
$$;

-- A relation's scope stamp moves only when what it opens changes: created, status or sharing.
-- Its patient's whole history is then read again (or stops being read).
alter table public.professional_clients add column scope_xid xid8 not null default '0';

create function private.stamp_scope_change() returns trigger
language plpgsql
as $$
begin
  if tg_op = 'INSERT' or new.status is distinct from old.status
     or new.share_cross_data is distinct from old.share_cross_data then
    new.scope_xid := pg_current_xact_id();
  else
    new.scope_xid := old.scope_xid;
  end if;
  return new;
end
$$;
create trigger stamp_scope_change before insert or update on public.professional_clients
  for each row execute function private.stamp_scope_change();

-- ---------------------------------------------------------------------------------------------
-- Deletions log: which row of which table went, with the people it belonged to (for row-level
-- security) and, for a plan's day, meal or item, its plan. A child deleted together with its
-- plan is not logged: the plan's entry covers the whole tree.

create table public.sync_deletions (
  seq bigint generated always as identity primary key,
  table_name text not null,
  row_id uuid not null,
  owner_id uuid,   -- the professional: relation, plan author, measurer, custom food creator
  client_id uuid,  -- the patient
  plan_id uuid,    -- the plan of a deleted day, meal or item
  change_xid xid8 not null default pg_current_xact_id(),
  deleted_at timestamptz not null default now()
);
create index sync_deletions_change_xid_idx on public.sync_deletions (change_xid);
create index sync_deletions_deleted_at_idx on public.sync_deletions (deleted_at);

-- Rows of tables whose scope columns are their own. Trigger arguments: the owner column and the
-- patient column ('' when the table has none). They come from the trigger definitions below.
create function private.log_deletions() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  owner_column text := tg_argv[0];
  client_column text := tg_argv[1];
begin
  execute format('insert into public.sync_deletions (table_name, row_id, owner_id, client_id) '
                 'select %L, id, %s, %s from gone', tg_table_name,
                 case when owner_column = '' then 'null::uuid' else quote_ident(owner_column) end,
                 case when client_column = '' then 'null::uuid' else quote_ident(client_column) end);
  return null;
end
$$;

create trigger log_deletions after delete on public.professional_clients
  referencing old table as gone for each statement
  execute function private.log_deletions('professional_id', 'client_id');
create trigger log_deletions after delete on public.meal_plans
  referencing old table as gone for each statement
  execute function private.log_deletions('professional_id', 'client_id');
create trigger log_deletions after delete on public.anthropometry
  referencing old table as gone for each statement
  execute function private.log_deletions('measured_by', 'client_id');
create trigger log_deletions after delete on public.food_logs
  referencing old table as gone for each statement
  execute function private.log_deletions('', 'client_id');
create trigger log_deletions after delete on public.water_logs
  referencing old table as gone for each statement
  execute function private.log_deletions('', 'client_id');
create trigger log_deletions after delete on public.foods
  referencing old table as gone for each statement
  execute function private.log_deletions('created_by', '');

create function private.log_day_deletions() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  insert into public.sync_deletions (table_name, row_id, owner_id, client_id, plan_id)
  select 'meal_plan_days', g.id, p.professional_id, p.client_id, p.id
    from gone g join public.meal_plans p on p.id = g.meal_plan_id;
  return null;
end
$$;
create trigger log_deletions after delete on public.meal_plan_days
  referencing old table as gone for each statement execute function private.log_day_deletions();

create function private.log_meal_deletions() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  insert into public.sync_deletions (table_name, row_id, owner_id, client_id, plan_id)
  select 'meals', g.id, p.professional_id, p.client_id, p.id
    from gone g
    join public.meal_plan_days d on d.id = g.meal_plan_day_id
    join public.meal_plans p on p.id = d.meal_plan_id;
  return null;
end
$$;
create trigger log_deletions after delete on public.meals
  referencing old table as gone for each statement execute function private.log_meal_deletions();

create function private.log_item_deletions() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  insert into public.sync_deletions (table_name, row_id, owner_id, client_id, plan_id)
  select 'meal_items', g.id, p.professional_id, p.client_id, p.id
    from gone g
    join public.meals m on m.id = g.meal_id
    join public.meal_plan_days d on d.id = m.meal_plan_day_id
    join public.meal_plans p on p.id = d.meal_plan_id;
  return null;
end
$$;
create trigger log_deletions after delete on public.meal_items
  referencing old table as gone for each statement execute function private.log_item_deletions();

-- Who sees an entry: whoever could see the row while it existed.
alter table public.sync_deletions enable row level security;
grant select on public.sync_deletions to authenticated;
create policy sync_deletions_select on public.sync_deletions for select to authenticated
  using (owner_id = (select auth.uid())
         or client_id = (select auth.uid())
         or (table_name in ('food_logs', 'water_logs') and client_id in (select private.active_patient_ids()))
         or (table_name = 'anthropometry' and client_id in (select private.active_patient_ids())
             and (owner_id is null or owner_id = client_id
                  or (client_id, owner_id) in (select * from private.shared_colleague_pairs()))));

-- Forgets deletions older than the retention; cursors at or below the newest one forgotten can
-- no longer be served. Called by a scheduler. Returns how many entries went.
create function public.trim_sync_deletions()
returns integer
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  trimmed integer;
  newest xid8;
begin
  with gone as (
    delete from public.sync_deletions
     where deleted_at < now() - (select retention from private.change_read_settings)
    returning change_xid)
  select count(*), max(change_xid) into trimmed, newest from gone;
  if newest is not null then
    update private.change_read_settings set trimmed_through = greatest(trimmed_through, newest);
  end if;
  return trimmed;
end
$$;

-- Turns change reads on or off (service role only): with them off the backend behaves as one
-- that never offered them.
create function public.set_change_reads_enabled(p_enabled boolean)
returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  if p_enabled is null then
    raise exception 'p_enabled is required' using errcode = '22004';
  end if;
  update private.change_read_settings set enabled = p_enabled;
end
$$;

-- ---------------------------------------------------------------------------------------------
-- What changed in the caller's practice since a cursor. The row sets are those of the full pull
-- (the caller's nutrition relations, their patients' profiles and records, the caller's plans,
-- the foods the caller sees); row-level security applies on top, as these run as the caller.
-- Each set is driven by the change_xid index, so an idle read costs the same for any practice.

create function private.nutrition_client_ids() returns setof uuid
language sql stable
as $$
  select client_id from public.professional_clients
   where professional_id = auth.uid() and service_type = 'nutrition'
$$;

-- Patients whose relation opened (active) or changed what it shares since the cursor.
create function private.entered_patients(p_since xid8) returns uuid[]
language sql stable
as $$
  select coalesce(array_agg(client_id order by client_id), '{}') from public.professional_clients
   where change_xid >= p_since and scope_xid >= p_since
     and professional_id = auth.uid() and service_type = 'nutrition' and status = 'active'
$$;

-- Patients whose relation stopped being active since the cursor (their records stop arriving).
create function private.left_patients(p_since xid8) returns uuid[]
language sql stable
as $$
  select coalesce(array_agg(client_id order by client_id), '{}') from public.professional_clients
   where change_xid >= p_since and scope_xid >= p_since
     and professional_id = auth.uid() and service_type = 'nutrition' and status <> 'active'
$$;

create function private.changed_profile_ids(p_since xid8, p_entered uuid[]) returns setof uuid
language sql stable
as $$
  select id from public.profiles
   where change_xid >= p_since and (id = auth.uid() or id in (select private.nutrition_client_ids()))
  union
  select unnest(p_entered)
$$;

create function private.changed_relation_ids(p_since xid8) returns setof uuid
language sql stable
as $$
  select id from public.professional_clients
   where change_xid >= p_since and professional_id = auth.uid() and service_type = 'nutrition'
$$;

-- Plans whose own row or any day, meal or item changed or went since the cursor.
create function private.changed_plan_ids(p_since xid8) returns setof uuid
language sql stable
as $$
  select p.id from public.meal_plans p
   where p.professional_id = auth.uid()
     and p.id in (select id from public.meal_plans where change_xid >= p_since
                  union
                  select meal_plan_id from public.meal_plan_days where change_xid >= p_since
                  union
                  select d.meal_plan_id from public.meals m
                    join public.meal_plan_days d on d.id = m.meal_plan_day_id
                   where m.change_xid >= p_since
                  union
                  select d.meal_plan_id from public.meal_items i
                    join public.meals m on m.id = i.meal_id
                    join public.meal_plan_days d on d.id = m.meal_plan_day_id
                   where i.change_xid >= p_since
                  union
                  select plan_id from public.sync_deletions
                   where change_xid >= p_since and plan_id is not null)
$$;

create function private.changed_measurement_ids(p_since xid8, p_entered uuid[]) returns setof uuid
language sql stable
as $$
  select id from public.anthropometry
   where client_id in (select private.nutrition_client_ids())
     and id in (select id from public.anthropometry where change_xid >= p_since
                union all
                select id from public.anthropometry where client_id = any(p_entered))
$$;

create function private.changed_food_log_ids(p_since xid8, p_entered uuid[]) returns setof uuid
language sql stable
as $$
  select id from public.food_logs
   where client_id in (select private.nutrition_client_ids())
     and id in (select id from public.food_logs where change_xid >= p_since
                union all
                select id from public.food_logs where client_id = any(p_entered))
$$;

create function private.changed_water_log_ids(p_since xid8, p_entered uuid[]) returns setof uuid
language sql stable
as $$
  select id from public.water_logs
   where client_id in (select private.nutrition_client_ids())
     and id in (select id from public.water_logs where change_xid >= p_since
                union all
                select id from public.water_logs where client_id = any(p_entered))
$$;

create function private.changed_food_ids(p_since xid8) returns setof uuid
language sql stable
as $$ select id from public.foods where change_xid >= p_since $$;

-- Deletions since the cursor, except of rows that exist again (a row deleted and written back).
create function private.changed_deletions(p_since xid8) returns setof public.sync_deletions
language sql stable
as $$
  select d.* from public.sync_deletions d
   where d.change_xid >= p_since
     and not case d.table_name
       when 'professional_clients' then exists (select 1 from public.professional_clients x where x.id = d.row_id)
       when 'meal_plans' then exists (select 1 from public.meal_plans x where x.id = d.row_id)
       when 'meal_plan_days' then exists (select 1 from public.meal_plan_days x where x.id = d.row_id)
       when 'meals' then exists (select 1 from public.meals x where x.id = d.row_id)
       when 'meal_items' then exists (select 1 from public.meal_items x where x.id = d.row_id)
       when 'anthropometry' then exists (select 1 from public.anthropometry x where x.id = d.row_id)
       when 'food_logs' then exists (select 1 from public.food_logs x where x.id = d.row_id)
       when 'water_logs' then exists (select 1 from public.water_logs x where x.id = d.row_id)
       when 'foods' then exists (select 1 from public.foods x where x.id = d.row_id)
       else false
     end
$$;

-- A plan with its days, meals and items nested as the REST embed
-- `*, meal_plan_days(*, meals(*, meal_items(*)))` returns it.
create function private.plan_tree(p_plan public.meal_plans) returns jsonb
language sql stable
as $$
  select to_jsonb(p_plan) || jsonb_build_object('meal_plan_days', coalesce((
    select jsonb_agg(to_jsonb(d) || jsonb_build_object('meals', coalesce((
             select jsonb_agg(to_jsonb(m) || jsonb_build_object('meal_items', coalesce((
                      select jsonb_agg(to_jsonb(i)) from public.meal_items i where i.meal_id = m.id), '[]')))
               from public.meals m where m.meal_plan_day_id = d.id), '[]')))
      from public.meal_plan_days d where d.meal_plan_id = p_plan.id), '[]'))
$$;

-- ---------------------------------------------------------------------------------------------
-- The client's calls.

-- Whether this backend offers change reads, and how long a cursor stays usable without a full
-- read in between (deletions are kept that long).
create function public.sync_capabilities()
returns jsonb
language sql stable security definer set search_path = pg_catalog, public
as $$
  select jsonb_build_object('change_reads', enabled, 'protocol', 1,
                            'deletions_retention_seconds', extract(epoch from retention)::bigint)
    from private.change_read_settings
$$;

-- One call per cycle: the next cursor (`horizon`), whether the given cursor can be served, and
-- how many rows each table has changed since it. A null cursor asks for the horizon only (taken
-- before a full read, it is the cursor that read leaves).
create function public.sync_change_summary(p_since xid8)
returns jsonb
language plpgsql stable set plan_cache_mode = force_custom_plan
as $$
declare
  horizon xid8 := pg_snapshot_xmin(pg_current_snapshot());
  entered uuid[];
begin
  perform private.require_change_reads();
  if not private.is_usable_cursor(p_since, horizon) then
    return jsonb_build_object('horizon', horizon::text, 'cursor_valid', false);
  end if;
  entered := private.entered_patients(p_since);
  return jsonb_build_object(
    'horizon', horizon::text,
    'cursor_valid', true,
    'entered', to_jsonb(entered),
    'left', to_jsonb(private.left_patients(p_since)),
    'changed', jsonb_build_object(
      'profiles', (select count(*) from private.changed_profile_ids(p_since, entered)),
      'professional_clients', (select count(*) from private.changed_relation_ids(p_since)),
      'meal_plans', (select count(*) from private.changed_plan_ids(p_since)),
      'anthropometry', (select count(*) from private.changed_measurement_ids(p_since, entered)),
      'food_logs', (select count(*) from private.changed_food_log_ids(p_since, entered)),
      'water_logs', (select count(*) from private.changed_water_log_ids(p_since, entered)),
      'foods', (select count(*) from private.changed_food_ids(p_since)),
      'sync_deletions', (select count(*) from private.changed_deletions(p_since))));
end
$$;

-- One page of a table's rows changed since the cursor, as a JSON array in id order (meal plans
-- with their whole tree), after the id p_after. A page shorter than p_limit is the last.
create function public.sync_changed_rows(p_table text, p_since xid8, p_after uuid default null,
                                         p_limit integer default 1000)
returns jsonb
language plpgsql stable set plan_cache_mode = force_custom_plan
as $$
declare
  after uuid := coalesce(p_after, '00000000-0000-0000-0000-000000000000');
  page_size integer := least(greatest(coalesce(p_limit, 1000), 1), case when p_table = 'meal_plans' then 200 else 1000 end);
  entered uuid[];
  rows jsonb;
begin
  perform private.require_change_reads();
  if not private.is_usable_cursor(p_since, pg_snapshot_xmin(pg_current_snapshot())) then
    raise exception 'CURSOR_EXPIRED: read the whole scope and start again from its horizon'
      using errcode = 'PT410';
  end if;
  entered := private.entered_patients(p_since);
  case p_table
    when 'profiles' then
      select jsonb_agg(to_jsonb(t) order by t.id) into rows from (
        select * from public.profiles where id in (select c from private.changed_profile_ids(p_since, entered) c)
           and id > after order by id limit page_size) t;
    when 'professional_clients' then
      select jsonb_agg(to_jsonb(t) order by t.id) into rows from (
        select * from public.professional_clients where id in (select c from private.changed_relation_ids(p_since) c)
           and id > after order by id limit page_size) t;
    when 'meal_plans' then
      select jsonb_agg(private.plan_tree(t) order by t.id) into rows from (
        select * from public.meal_plans where id in (select c from private.changed_plan_ids(p_since) c)
           and id > after order by id limit page_size) t;
    when 'anthropometry' then
      select jsonb_agg(to_jsonb(t) order by t.id) into rows from (
        select * from public.anthropometry where id in (select c from private.changed_measurement_ids(p_since, entered) c)
           and id > after order by id limit page_size) t;
    when 'food_logs' then
      select jsonb_agg(to_jsonb(t) order by t.id) into rows from (
        select * from public.food_logs where id in (select c from private.changed_food_log_ids(p_since, entered) c)
           and id > after order by id limit page_size) t;
    when 'water_logs' then
      select jsonb_agg(to_jsonb(t) order by t.id) into rows from (
        select * from public.water_logs where id in (select c from private.changed_water_log_ids(p_since, entered) c)
           and id > after order by id limit page_size) t;
    when 'foods' then
      select jsonb_agg(to_jsonb(t) order by t.id) into rows from (
        select * from public.foods where id in (select c from private.changed_food_ids(p_since) c)
           and id > after order by id limit page_size) t;
    else
      raise exception 'no change reads for table %', coalesce(p_table, 'null') using errcode = '22023';
  end case;
  return coalesce(rows, '[]');
end
$$;

-- One page of the deletions since the cursor, in log order after the entry p_after_seq:
-- [{seq, table_name, row_id, client_id, plan_id}]. Apply them before the changed rows of the
-- same cycle.
create function public.sync_deletions_since(p_since xid8, p_after_seq bigint default 0, p_limit integer default 1000)
returns jsonb
language plpgsql stable set plan_cache_mode = force_custom_plan
as $$
declare
  rows jsonb;
begin
  perform private.require_change_reads();
  if not private.is_usable_cursor(p_since, pg_snapshot_xmin(pg_current_snapshot())) then
    raise exception 'CURSOR_EXPIRED: read the whole scope and start again from its horizon'
      using errcode = 'PT410';
  end if;
  select jsonb_agg(jsonb_build_object('seq', t.seq, 'table_name', t.table_name, 'row_id', t.row_id,
                                      'client_id', t.client_id, 'plan_id', t.plan_id) order by t.seq)
    into rows
    from (select * from private.changed_deletions(p_since)
           where seq > coalesce(p_after_seq, 0)
           order by seq limit least(greatest(coalesce(p_limit, 1000), 1), 1000)) t;
  return coalesce(rows, '[]');
end
$$;

grant execute on all functions in schema private to anon, authenticated, service_role;
grant execute on function
  public.sync_capabilities(),
  public.sync_change_summary(xid8),
  public.sync_changed_rows(text, xid8, uuid, integer),
  public.sync_deletions_since(xid8, bigint, integer)
to authenticated, service_role;
revoke execute on function public.trim_sync_deletions(), public.set_change_reads_enabled(boolean)
  from public, anon, authenticated;
grant execute on function public.trim_sync_deletions(), public.set_change_reads_enabled(boolean) to service_role;
