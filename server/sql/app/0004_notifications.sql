-- Notifications of patient activity for professionals. Triggers write an accepted invitation, a
-- logged meal and a met water goal; a scheduler calls the functions for missed meals and the
-- weekly report. Every kind honours the recipient's notification_prefs, and every new row is
-- announced to the realtime layer.

-- Whether the profile wants notifications of this kind (its stored flag, else the default).
create function private.wants_notification(p_profile_id uuid, p_kind text) returns boolean
language sql stable security definer set search_path = pg_catalog, public
as $$
  select coalesce(
    (select case when jsonb_typeof(notification_prefs -> p_kind) = 'boolean'
                 then (notification_prefs ->> p_kind)::boolean end
       from public.profiles where id = p_profile_id),
    p_kind <> 'patient_logged_meal')
$$;

create function private.display_name(p_profile_id uuid) returns text
language sql stable security definer set search_path = pg_catalog, public
as $$ select coalesce(nullif(btrim(full_name), ''), email) from public.profiles where id = p_profile_id $$;

create function private.notify(p_profile_id uuid, p_kind text, p_data jsonb) returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  if private.wants_notification(p_profile_id, p_kind) then
    insert into public.notifications (profile_id, type, data) values (p_profile_id, p_kind, p_data);
  end if;
end
$$;

-- Realtime: the gateway listens on this channel and broadcasts to "user:" + user_id.
create function private.announce_notification() returns trigger
language plpgsql
as $$
begin
  perform pg_notify('realtime:notifications', json_build_object(
    'id', new.id, 'user_id', new.profile_id, 'type', new.type, 'data', new.data,
    'created_at', private.iso(new.created_at))::text);
  return new;
end
$$;
create trigger notifications_announce after insert on public.notifications
  for each row execute function private.announce_notification();

-- A relation turned active: the patient accepted the invitation.
create function private.on_relation_accepted() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  if new.status = 'active' and (tg_op = 'INSERT' or old.status is distinct from 'active') then
    perform private.notify(new.professional_id, 'patient_accepted_invite', jsonb_build_object(
      'patientName', private.display_name(new.client_id), 'clientId', new.client_id, 'relationId', new.id));
  end if;
  return null;
end
$$;
create trigger professional_clients_accepted after insert or update of status on public.professional_clients
  for each row execute function private.on_relation_accepted();

-- A logged meal, for every nutritionist actively following the patient.
create function private.on_food_logged() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  relation record;
begin
  for relation in select professional_id from public.professional_clients
                   where client_id = new.client_id and service_type = 'nutrition' and status = 'active' loop
    perform private.notify(relation.professional_id, 'patient_logged_meal', jsonb_build_object(
      'patientName', private.display_name(new.client_id), 'mealType', new.meal_type,
      'clientId', new.client_id, 'foodLogId', new.id));
  end loop;
  return null;
end
$$;
create trigger food_logs_notify after insert on public.food_logs
  for each row execute function private.on_food_logged();

-- A drink that brings the day's total to the target of the nutritionist's active plan, once a day.
create function private.on_water_logged() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  day date := coalesce(new.logged_date, (new.logged_at at time zone 'UTC')::date);
  total double precision;
  relation record;
begin
  if new.deleted_at is not null then
    return null;
  end if;
  select coalesce(sum(amount_ml), 0) into total from public.water_logs
   where client_id = new.client_id and deleted_at is null
     and coalesce(logged_date, (logged_at at time zone 'UTC')::date) = day;
  for relation in
    select pc.professional_id,
           (select mp.water_target_ml from public.meal_plans mp
             where mp.professional_id = pc.professional_id and mp.client_id = pc.client_id and mp.is_active
               and mp.water_target_ml is not null
             order by mp.updated_at desc limit 1) as target
      from public.professional_clients pc
     where pc.client_id = new.client_id and pc.service_type = 'nutrition' and pc.status = 'active' loop
    if relation.target is not null and total >= relation.target and total - new.amount_ml < relation.target
       and not exists (select 1 from public.notifications n
                        where n.profile_id = relation.professional_id and n.type = 'patient_water_goal'
                          and n.data ->> 'clientId' = new.client_id::text and n.data ->> 'date' = day::text) then
      perform private.notify(relation.professional_id, 'patient_water_goal', jsonb_build_object(
        'patientName', private.display_name(new.client_id), 'clientId', new.client_id,
        'date', day, 'totalMl', total, 'targetMl', relation.target));
    end if;
  end loop;
  return null;
end
$$;
create trigger water_logs_notify after insert on public.water_logs
  for each row execute function private.on_water_logged();

-- Scheduler: active patients without a food log for p_days days or more (counted from their
-- acceptance when they never logged), at most one notice per patient and day. Returns how many
-- notifications were written.
create function public.notify_missed_meals(p_days integer default 3)
returns integer
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  quiet record;
  written integer := 0;
begin
  if p_days is null or p_days < 1 then
    raise exception 'p_days must be at least 1' using errcode = '22023';
  end if;
  for quiet in
    select pc.professional_id, pc.client_id,
           current_date - coalesce((select max(coalesce(fl.logged_date, fl.logged_at::date))
                                      from public.food_logs fl where fl.client_id = pc.client_id),
                                   coalesce(pc.accepted_at, pc.invited_at)::date) as days
      from public.professional_clients pc
     where pc.service_type = 'nutrition' and pc.status = 'active' loop
    if quiet.days >= p_days and private.wants_notification(quiet.professional_id, 'patient_missed_meals')
       and not exists (select 1 from public.notifications n
                        where n.profile_id = quiet.professional_id and n.type = 'patient_missed_meals'
                          and n.data ->> 'clientId' = quiet.client_id::text
                          and n.created_at > now() - interval '24 hours') then
      insert into public.notifications (profile_id, type, data)
      values (quiet.professional_id, 'patient_missed_meals', jsonb_build_object(
        'patientName', private.display_name(quiet.client_id), 'clientId', quiet.client_id, 'days', quiet.days));
      written := written + 1;
    end if;
  end loop;
  return written;
end
$$;

-- Scheduler: the weekly report for every nutritionist with active patients, at most one per
-- six days. Returns how many notifications were written.
create function public.send_weekly_nutrition_reports()
returns integer
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  nutritionist record;
  written integer := 0;
begin
  for nutritionist in
    select pc.professional_id, count(*) as active_patients,
           count(*) filter (where exists (select 1 from public.food_logs fl
                                           where fl.client_id = pc.client_id
                                             and fl.logged_date > current_date - 7)) as patients_logged
      from public.professional_clients pc
     where pc.service_type = 'nutrition' and pc.status = 'active'
     group by pc.professional_id loop
    if private.wants_notification(nutritionist.professional_id, 'weekly_nutrition_report')
       and not exists (select 1 from public.notifications n
                        where n.profile_id = nutritionist.professional_id and n.type = 'weekly_nutrition_report'
                          and n.created_at > now() - interval '6 days') then
      insert into public.notifications (profile_id, type, data)
      values (nutritionist.professional_id, 'weekly_nutrition_report', jsonb_build_object(
        'weekStart', current_date - 6, 'weekEnd', current_date,
        'activePatients', nutritionist.active_patients, 'patientsLogged', nutritionist.patients_logged));
      written := written + 1;
    end if;
  end loop;
  return written;
end
$$;

revoke execute on function public.notify_missed_meals(integer), public.send_weekly_nutrition_reports()
  from public, anon, authenticated;
grant execute on function public.notify_missed_meals(integer), public.send_weekly_nutrition_reports()
  to service_role;
