-- Server functions called by the clients (rest/v1/rpc/<name>). Each one that touches rows the
-- caller could not write directly is SECURITY DEFINER with a fixed search_path and checks the
-- caller itself. Error signals are part of the clients' contract: SQLSTATEs, message codes, hints.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The caller's user id; refuses anonymous calls.
create function private.require_user() returns uuid
language plpgsql stable
as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'must be authenticated' using errcode = '42501';
  end if;
  return uid;
end
$$;

-- ISO 8601 UTC text with milliseconds, as the clients read instants.
create function private.iso(p_at timestamptz) returns text
language sql immutable
as $$ select to_char(p_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') $$;

create function private.normalize_email(p_email text) returns text
language sql immutable
as $$ select lower(btrim(p_email)) $$;

create function private.is_valid_email(p_email text) returns boolean
language sql immutable
as $$ select coalesce(p_email ~ '^[^\s@]+@[^\s@]+\.[^\s@]+$', false) $$;

-- The caller's nutrition relation with a patient or invitee (pending or active), locked for the
-- change that follows; refuses anyone else.
create function private.own_nutrition_relation(p_client_id uuid) returns public.professional_clients
language plpgsql
as $$
declare
  relation public.professional_clients;
begin
  if p_client_id is null then
    raise exception 'p_client_id is required' using errcode = '22004';
  end if;
  select * into relation from public.professional_clients
   where professional_id = private.require_user() and client_id = p_client_id and service_type = 'nutrition'
   for update;
  if not found or relation.status = 'inactive' then
    raise exception 'not your patient' using errcode = '42501';
  end if;
  return relation;
end
$$;

-- The caller's active nutrition patient, locked: an invitation not yet accepted opens nothing of
-- the patient's profile.
create function private.own_active_patient(p_client_id uuid) returns public.professional_clients
language plpgsql
as $$
declare
  relation public.professional_clients := private.own_nutrition_relation(p_client_id);
begin
  if relation.status <> 'active' then
    raise exception 'not your active patient' using errcode = '42501';
  end if;
  return relation;
end
$$;

create function private.invite_url(p_token text) returns text
language sql stable
as $$
  select coalesce(nullif(current_setting('sapor.invite_base_url', true), ''), 'https://altaviasapor.com/invite/')
         || p_token
$$;

create function private.new_invite_token() returns text
language sql volatile
as $$ select translate(encode(extensions.gen_random_bytes(24), 'base64'), '+/', '-_') $$;

-- ---------------------------------------------------------------------------------------------
-- Patients

-- The invitations each professional made by address, for the rate limit of invite_client: its
-- answer tells whether an address has an account. A refused lookup raises, which rolls back
-- whatever it wrote, so only the invitations made are counted: each account found costs one.
create table private.invitation_log (
  professional_id uuid not null references public.profiles (id) on delete cascade,
  invited_at timestamptz not null default now()
);
create index invitation_log_professional_idx on private.invitation_log (professional_id, invited_at);

-- Refuses a professional's invitation beyond 20 an hour with the platform's rate-limit signal
-- (PT429, "retry after N seconds"), and forgets entries older than the hour.
create function private.check_invitation_rate(p_professional_id uuid) returns void
language plpgsql
as $$
declare
  per_hour constant integer := 20;
  oldest timestamptz;
begin
  perform pg_advisory_xact_lock(hashtext('invitation_rate:' || p_professional_id));
  delete from private.invitation_log
   where professional_id = p_professional_id and invited_at <= now() - interval '1 hour';
  select min(invited_at) into oldest
    from (select invited_at from private.invitation_log where professional_id = p_professional_id
           order by invited_at desc limit per_hour) recent
   having count(*) >= per_hour;
  if oldest is not null then
    raise exception 'RATE_LIMITED: too many invitations in the last hour'
      using errcode = 'PT429',
            hint = format('retry after %s seconds',
                          greatest(ceil(extract(epoch from oldest + interval '1 hour' - now())), 1));
  end if;
end
$$;

-- Links a registered patient (role client) to the calling nutritionist as a pending relation.
create function public.invite_client(p_client_email text)
returns table (relation_id uuid, client_id uuid, client_email text)
language plpgsql security definer set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
  caller uuid := private.require_user();
  v_email text := private.normalize_email(p_client_email);
  patient public.profiles;
  relation public.professional_clients;
begin
  if not exists (select 1 from public.profiles where id = caller and role = 'nutritionist') then
    raise exception 'only nutritionists invite patients' using errcode = '42501';
  end if;
  perform private.check_invitation_rate(caller);
  if not private.is_valid_email(v_email) then
    raise exception 'CLIENT_NOT_FOUND: no account has this address' using errcode = 'P0002';
  end if;
  select * into patient from public.profiles p where lower(p.email) = v_email and p.role = 'client' limit 1;
  if not found then
    raise exception 'CLIENT_NOT_FOUND: no account has this address' using errcode = 'P0002';
  end if;
  select * into relation from public.professional_clients pc
   where pc.professional_id = caller and pc.client_id = patient.id and pc.service_type = 'nutrition'
   for update;
  if found and relation.status in ('pending', 'active') then
    raise exception 'CLIENT_ALREADY_INVITED: this patient is already invited or active' using errcode = '23505';
  elsif found then
    update public.professional_clients
       set status = 'pending', invited_at = now(), accepted_at = null
     where id = relation.id;
  else
    insert into public.professional_clients (professional_id, client_id, service_type, status)
    values (caller, patient.id, 'nutrition', 'pending')
    returning * into relation;
  end if;
  insert into private.invitation_log (professional_id) values (caller);
  return query select relation.id, patient.id, v_email;
end
$$;

create function public.set_patient_goal(p_client_id uuid, p_goal text)
returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  relation public.professional_clients := private.own_nutrition_relation(p_client_id);
begin
  if p_goal is not null and p_goal not in ('lose', 'maintain', 'gain') then
    raise exception 'invalid patient goal: %', p_goal using errcode = '22023';
  end if;
  update public.professional_clients set goal = p_goal where id = relation.id;
end
$$;

create function public.set_patient_demographics(p_client_id uuid, p_sex text, p_birth_date date)
returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  perform private.own_active_patient(p_client_id);
  if p_sex is not null and p_sex not in ('male', 'female') then
    raise exception 'invalid sex: %', p_sex using errcode = '22023';
  end if;
  if p_birth_date is not null and (p_birth_date > current_date or p_birth_date < date '1900-01-01') then
    raise exception 'invalid birth date: %', p_birth_date using errcode = '22008';
  end if;
  update public.profiles set sex = p_sex, birth_date = p_birth_date, updated_at = now()
   where id = p_client_id;
end
$$;

create function public.set_patient_anthro_formula(p_client_id uuid, p_formula text)
returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  perform private.own_active_patient(p_client_id);
  if p_formula is not null and p_formula not in ('basic', 'kerr5', 'faulkner', 'yuhasz6', 'durnin_womersley',
                                                'jackson_pollock_3', 'jackson_pollock_7', 'parrillo') then
    raise exception 'invalid anthropometry formula: %', p_formula using errcode = '22023';
  end if;
  update public.profiles set default_anthro_formula = p_formula, updated_at = now() where id = p_client_id;
end
$$;

-- Ends the caller's nutrition relation with a patient and removes the plans assigned to them.
-- The patient's account, measurements and logs stay. Safe to replay: once the relation is gone
-- there is nothing left to do and the call succeeds without a change.
create function public.delete_nutrition_patient(p_client_id uuid)
returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  caller uuid := private.require_user();
  relation public.professional_clients;
begin
  if p_client_id is null then
    raise exception 'p_client_id is required' using errcode = '22004';
  end if;
  select * into relation from public.professional_clients
   where professional_id = caller and client_id = p_client_id and service_type = 'nutrition'
   for update;
  if not found then
    return;
  end if;
  if relation.gym_id is not null then
    raise exception 'GYM_MANAGED_PATIENT: a gym-managed patient is removed by the gym' using errcode = '42501';
  end if;
  delete from public.meal_plans where professional_id = caller and client_id = p_client_id;
  delete from public.professional_clients where id = relation.id;
end
$$;

-- The other professional's display name, only when the patient shares data with the caller and
-- that professional is one of the patient's active professionals.
create function public.cross_professional_name(p_professional_id uuid, p_client_id uuid)
returns text
language plpgsql stable security definer set search_path = pg_catalog, public
as $$
declare
  name text;
begin
  perform private.require_user();
  if p_professional_id is null or p_client_id is null then
    raise exception 'p_professional_id and p_client_id are required' using errcode = '22004';
  end if;
  if not private.patient_shares_with_caller(p_client_id) then
    raise exception 'this patient does not share data with you' using errcode = '42501';
  end if;
  if not exists (select 1 from public.professional_clients
                  where professional_id = p_professional_id and client_id = p_client_id and status = 'active') then
    raise exception 'not a professional of this patient' using errcode = '42501';
  end if;
  select full_name into name from public.profiles where id = p_professional_id;
  return name;
end
$$;

-- Sends the patient a reminder, at most once per 24 hours per patient and reason. Returns the
-- instant from which the next one is allowed; a refusal raises P0429 with that instant in details.
create function public.send_patient_reminder(p_client_id uuid, p_reason text)
returns text
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  caller uuid := private.require_user();
  last_sent timestamptz;
  sent timestamptz := now();
begin
  if p_reason is null or p_reason not in ('no_logs', 'plan_ending', 'measurement') then
    raise exception 'invalid reminder reason: %', coalesce(p_reason, 'null') using errcode = '22023';
  end if;
  if p_client_id is null then
    raise exception 'p_client_id is required' using errcode = '22004';
  end if;
  if not exists (select 1 from public.professional_clients
                  where professional_id = caller and client_id = p_client_id
                    and service_type = 'nutrition' and status = 'active') then
    raise exception 'not your active patient' using errcode = '42501';
  end if;
  -- Serialise reminders of one patient so two at once cannot both pass the limit.
  perform pg_advisory_xact_lock(hashtext('patient_reminder:' || caller || ':' || p_client_id || ':' || p_reason));
  select max(sent_at) into last_sent from public.patient_reminders
   where professional_id = caller and client_id = p_client_id and reason = p_reason;
  if last_sent is not null and last_sent > sent - interval '24 hours' then
    raise exception 'REMINDER_RATE_LIMITED: a reminder was sent less than 24 hours ago'
      using errcode = 'P0429', detail = private.iso(last_sent + interval '24 hours');
  end if;
  insert into public.patient_reminders (professional_id, client_id, reason, sent_at)
  values (caller, p_client_id, p_reason, sent);
  insert into public.notifications (profile_id, type, data)
  values (p_client_id, 'nutritionist_reminder',
          jsonb_build_object('reason', p_reason, 'professionalId', caller,
                             'professionalName', (select full_name from public.profiles where id = caller)));
  return private.iso(sent + interval '24 hours');
end
$$;

-- ---------------------------------------------------------------------------------------------
-- The caller's own account

create function public.merge_notification_prefs(p_patch jsonb)
returns jsonb
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  caller uuid := private.require_user();
  entry record;
  merged jsonb;
begin
  if p_patch is null or jsonb_typeof(p_patch) <> 'object' then
    raise exception 'p_patch must be an object of preference flags' using errcode = '22023';
  end if;
  for entry in select key, value from jsonb_each(p_patch) loop
    if entry.key not in ('email_marketing', 'email_meal_reminders', 'email_weekly_summary',
                         'push_meal_reminders', 'push_messages', 'patient_accepted_invite',
                         'patient_logged_meal', 'patient_missed_meals', 'patient_water_goal',
                         'weekly_nutrition_report') then
      raise exception 'unknown notification preference: %', entry.key using errcode = '22023';
    end if;
    if jsonb_typeof(entry.value) <> 'boolean' then
      raise exception 'notification preference % must be true or false', entry.key using errcode = '22023';
    end if;
  end loop;
  update public.profiles set notification_prefs = notification_prefs || p_patch, updated_at = now()
   where id = caller
   returning notification_prefs into merged;
  if merged is null then
    raise exception 'profile not found' using errcode = 'P0002';
  end if;
  return merged;
end
$$;

create function public.touch_last_seen()
returns void
language plpgsql security definer set search_path = pg_catalog, public
as $$
begin
  update public.profiles set last_seen_at = now() where id = private.require_user();
end
$$;

-- Removes the caller's account and, through the cascades, everything it owns. A sole owner of
-- a gym must hand it over or close it first.
create function public.delete_account()
returns void
language plpgsql security definer set search_path = pg_catalog, public, auth, storage
as $$
declare
  caller uuid := private.require_user();
begin
  if exists (select 1 from public.gym_owners o
              where o.profile_id = caller
                and not exists (select 1 from public.gym_owners other
                                 where other.gym_id = o.gym_id and other.profile_id <> caller)) then
    raise exception 'you are the only owner of one or more gyms: transfer or close them before deleting your account'
      using errcode = '23503';
  end if;
  delete from storage.objects where owner = caller;
  delete from auth.users where id = caller;
end
$$;

-- ---------------------------------------------------------------------------------------------
-- Invites by link and reminders of pending invitations. Errors carry one of the codes
-- ACCOUNT_EXISTS, INVALID_EMAIL, INVALID_SERVICE_TYPE, RESEND_TOO_SOON, INVITATION_NOT_FOUND,
-- INVITE_NOT_FOUND, INVITE_ALREADY_EXISTS, INVITE_EXPIRED, INVITE_ALREADY_USED in their message.

create function private.require_professional() returns uuid
language plpgsql stable security definer set search_path = pg_catalog, public
as $$
declare
  caller uuid := private.require_user();
begin
  if not exists (select 1 from public.profiles where id = caller and role in ('nutritionist', 'trainer')) then
    raise exception 'FORBIDDEN: only professionals invite' using errcode = '42501';
  end if;
  return caller;
end
$$;

create function private.check_invite_email(p_email text) returns text
language plpgsql stable security definer set search_path = pg_catalog, public
as $$
declare
  v_email text := private.normalize_email(p_email);
begin
  if not private.is_valid_email(v_email) then
    raise exception 'INVALID_EMAIL' using errcode = '22023';
  end if;
  if exists (select 1 from public.profiles p where lower(p.email) = v_email) then
    raise exception 'ACCOUNT_EXISTS: invite this person from the add screen' using errcode = '23505';
  end if;
  return v_email;
end
$$;

-- The caller's invite, locked; refuses unknown and other people's invites the same way.
create function private.own_open_invite(p_invite_id uuid) returns public.professional_invites
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites
   where id = p_invite_id and professional_id = private.require_professional()
   for update;
  if not found then
    raise exception 'INVITE_NOT_FOUND' using errcode = 'P0002';
  end if;
  if invite.claimed_at is not null then
    raise exception 'INVITE_ALREADY_USED' using errcode = '23505';
  end if;
  return invite;
end
$$;

-- Returns the caller's open invite for the address, renewed when it expired, or a new one.
create function public.create_professional_invite(p_email text, p_service_type text)
returns table (invite_id text, token text, url text, expires_at text)
language plpgsql security definer set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
  caller uuid := private.require_professional();
  v_email text := private.check_invite_email(p_email);
  invite public.professional_invites;
begin
  if p_service_type is null or p_service_type not in ('nutrition', 'training') then
    raise exception 'INVALID_SERVICE_TYPE' using errcode = '22023';
  end if;
  perform pg_advisory_xact_lock(hashtext('invite:' || caller || ':' || v_email || ':' || p_service_type));
  select * into invite from public.professional_invites i
   where i.professional_id = caller and lower(i.email) = v_email and i.service_type = p_service_type
     and i.claimed_at is null
   for update;
  if not found then
    insert into public.professional_invites (professional_id, email, service_type, token)
    values (caller, v_email, p_service_type, private.new_invite_token())
    returning * into invite;
  elsif invite.expires_at <= now() then
    update public.professional_invites
       set token = private.new_invite_token(), created_at = now(), expires_at = now() + interval '14 days',
           sent_at = null, send_count = 0
     where id = invite.id
    returning * into invite;
  end if;
  return query select invite.id::text, invite.token, private.invite_url(invite.token), private.iso(invite.expires_at);
end
$$;

-- Corrects the address of an open invite: a new token (the old link stops working), a new
-- validity and a fresh send count.
create function public.update_professional_invite_email(p_invite_id uuid, p_email text)
returns table (invite_id text, token text, url text, expires_at text)
language plpgsql security definer set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
  invite public.professional_invites := private.own_open_invite(p_invite_id);
  v_email text := private.check_invite_email(p_email);
begin
  if invite.expires_at <= now() then
    raise exception 'INVITE_EXPIRED' using errcode = '22023';
  end if;
  if exists (select 1 from public.professional_invites i
              where i.professional_id = invite.professional_id and lower(i.email) = v_email
                and i.service_type = invite.service_type and i.claimed_at is null and i.id <> invite.id) then
    raise exception 'INVITE_ALREADY_EXISTS' using errcode = '23505';
  end if;
  update public.professional_invites
     set email = v_email, token = private.new_invite_token(), expires_at = now() + interval '14 days',
         sent_at = null, send_count = 0
   where id = invite.id
  returning * into invite;
  return query select invite.id::text, invite.token, private.invite_url(invite.token), private.iso(invite.expires_at);
end
$$;

create function public.delete_professional_invite(p_invite_id uuid)
returns table (invite_id text)
language plpgsql security definer set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
  invite public.professional_invites := private.own_open_invite(p_invite_id);
begin
  delete from public.professional_invites where id = invite.id;
  return query select invite.id::text;
end
$$;

-- Reminds a patient of a pending invitation, at most once per 24 hours (PT429 with a
-- "retry after N seconds" hint otherwise).
create function public.resend_invitation(p_relation_id uuid)
returns table (relation_id text, invited_at text)
language plpgsql security definer set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
  caller uuid := private.require_user();
  relation public.professional_clients;
  wait_seconds bigint;
begin
  select * into relation from public.professional_clients pc
   where pc.id = p_relation_id and pc.professional_id = caller
   for update;
  if not found or relation.status <> 'pending' then
    raise exception 'INVITATION_NOT_FOUND' using errcode = 'P0002';
  end if;
  if relation.invited_at > now() - interval '24 hours' then
    wait_seconds := ceil(extract(epoch from relation.invited_at + interval '24 hours' - now()));
    raise exception 'RESEND_TOO_SOON'
      using errcode = 'PT429', hint = format('retry after %s seconds', greatest(wait_seconds, 1));
  end if;
  update public.professional_clients pc set invited_at = now() where pc.id = relation.id
  returning * into relation;
  insert into public.notifications (profile_id, type, data)
  values (relation.client_id, 'invitation_reminder',
          jsonb_build_object('relationId', relation.id, 'professionalId', caller,
                             'professionalName', (select full_name from public.profiles where id = caller)));
  return query select relation.id::text, private.iso(relation.invited_at);
end
$$;

-- Bookkeeping of the invite e-mail (the send-professional-invite function calls it before it
-- sends): at most 5 e-mails per invite, 5 minutes apart. Returns what the e-mail needs.
create function public.register_professional_invite_send(p_invite_id uuid)
returns table (invite_id text, email text, url text, send_count integer, professional_name text)
language plpgsql security definer set search_path = pg_catalog, public
as $$
#variable_conflict use_column
declare
  invite public.professional_invites := private.own_open_invite(p_invite_id);
  wait_seconds bigint;
begin
  if invite.expires_at <= now() then
    raise exception 'INVITE_EXPIRED' using errcode = '22023';
  end if;
  if invite.send_count >= 5 then
    raise exception 'INVITE_SEND_LIMIT' using errcode = 'PT429';
  end if;
  if invite.sent_at is not null and invite.sent_at > now() - interval '5 minutes' then
    wait_seconds := ceil(extract(epoch from invite.sent_at + interval '5 minutes' - now()));
    raise exception 'SEND_THROTTLED'
      using errcode = 'PT429', hint = format('retry after %s seconds', greatest(wait_seconds, 1));
  end if;
  update public.professional_invites i set sent_at = now(), send_count = i.send_count + 1
   where i.id = invite.id
  returning * into invite;
  return query select invite.id::text, invite.email, private.invite_url(invite.token), invite.send_count,
                      (select full_name from public.profiles where id = invite.professional_id);
end
$$;

-- An account that signs up with an invite token in its metadata is linked to the inviting
-- professional at once (an accepted relation).
create function private.claim_invite_on_sign_up() returns trigger
language plpgsql security definer set search_path = pg_catalog, public
as $$
declare
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites
   where token = new.raw_user_meta_data ->> 'invite_token'
     and claimed_at is null and expires_at > now()
   for update;
  if not found then
    return new;
  end if;
  update public.professional_invites set claimed_at = now(), claimed_by = new.id where id = invite.id;
  insert into public.professional_clients (professional_id, client_id, service_type, status, accepted_at)
  values (invite.professional_id, new.id, invite.service_type, 'active', now())
  on conflict (professional_id, client_id, service_type) do nothing;
  return new;
end
$$;
-- Named to fire after on_auth_user_created (triggers fire in name order): the profile exists.
create trigger on_auth_user_created_claim_invite after insert on auth.users
  for each row when (new.raw_user_meta_data ? 'invite_token')
  execute function private.claim_invite_on_sign_up();

-- ---------------------------------------------------------------------------------------------
grant execute on function
  public.invite_client(text),
  public.set_patient_goal(uuid, text),
  public.set_patient_demographics(uuid, text, date),
  public.set_patient_anthro_formula(uuid, text),
  public.delete_nutrition_patient(uuid),
  public.cross_professional_name(uuid, uuid),
  public.send_patient_reminder(uuid, text),
  public.merge_notification_prefs(jsonb),
  public.touch_last_seen(),
  public.delete_account(),
  public.create_professional_invite(text, text),
  public.update_professional_invite_email(uuid, text),
  public.delete_professional_invite(uuid),
  public.resend_invitation(uuid),
  public.register_professional_invite_send(uuid)
to authenticated, service_role;
