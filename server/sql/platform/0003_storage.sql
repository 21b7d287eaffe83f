-- Storage: buckets and the objects' metadata. The bytes live in files under the gateway's data
-- folder (<data-dir>/storage/<bucket>/<name>); these rows decide who may read and write them.
create schema if not exists storage;
grant usage on schema storage to anon, authenticated, service_role;

create table storage.buckets (
  id text primary key,
  name text not null unique,
  public boolean not null default false,
  file_size_limit bigint,
  allowed_mime_types text[],
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets (id),
  name text not null,
  owner uuid,
  metadata jsonb not null default '{}'::jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (bucket_id, name),
  -- Object names are relative paths: no empty, "." or ".." segments, no leading slash.
  constraint objects_name_is_relative_path check (
    name <> '' and name !~ '(^|/)\.{1,2}(/|$)' and name !~ '(^/|//|\\)'
  )
);

-- Path segments of an object name without the file name: 'u1/avatar.png' gives {u1}.
create function storage.foldername(name text) returns text[]
language sql immutable
as $$
  select (string_to_array(name, '/'))[1:greatest(array_length(string_to_array(name, '/'), 1) - 1, 0)]
$$;

create function storage.filename(name text) returns text
language sql immutable
as $$
  select (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)]
$$;

grant execute on function storage.foldername(text), storage.filename(text) to anon, authenticated, service_role;

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;

grant select on storage.buckets to anon, authenticated;
grant select on storage.objects to anon;
grant select, insert, update, delete on storage.objects to authenticated;
grant all on storage.buckets, storage.objects to service_role;

create policy buckets_readable on storage.buckets for select using (true);

create policy objects_public_read on storage.objects for select
  using (exists (select 1 from storage.buckets b where b.id = bucket_id and b.public));

create policy objects_owner_read on storage.objects for select to authenticated
  using (owner = auth.uid());

-- In the avatars bucket a user writes only under the folder named by their own id.
create policy avatars_insert_own_folder on storage.objects for insert to authenticated
  with check (bucket_id = 'avatars' and owner = auth.uid()
              and (storage.foldername(name))[1] = auth.uid()::text);

create policy avatars_update_own_folder on storage.objects for update to authenticated
  using (bucket_id = 'avatars' and (storage.foldername(name))[1] = auth.uid()::text)
  with check (bucket_id = 'avatars' and owner = auth.uid()
              and (storage.foldername(name))[1] = auth.uid()::text);

create policy avatars_delete_own_folder on storage.objects for delete to authenticated
  using (bucket_id = 'avatars' and (storage.foldername(name))[1] = auth.uid()::text);

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('avatars', 'avatars', true, 2 * 1024 * 1024, array['image/png', 'image/jpeg', 'image/webp']);
