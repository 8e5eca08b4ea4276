-- Kestrane DX cluster: the table of spots that Kestrane reads and writes through the hosted
-- project's REST interface (resource /rest/v1/dx_spots).
--
-- Run it once as the project's owner (the SQL editor of the project, or psql). Running it
-- again leaves the table and its rows as they are and puts the rights back as written here.
--
-- The public (anonymous) role `anon`, whose publishable key is built into Kestrane, may only
-- read the spots and add new ones: no change, no deletion, and neither `id` nor `created_at`
-- can be chosen by a client. The signed-in role `authenticated` gets the same rights. A hosted
-- project has both roles; on a plain PostgreSQL server the script creates them.
-- `created_at` is a UTC time stamp; the REST interface writes it with the offset of the
-- database's time zone, which must stay UTC (the default of a hosted project).

begin;

-- The API roles, when the server does not have them yet (plain PostgreSQL): no login, no
-- rights but those given below.
do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'anon') then
        create role anon nologin noinherit;
    end if;
    if not exists (select 1 from pg_roles where rolname = 'authenticated') then
        create role authenticated nologin noinherit;
    end if;
end
$$;

grant usage on schema public to anon, authenticated;

create table if not exists public.dx_spots (
    -- Grows with each insertion; the panel reads the newest spots by it.
    id            bigint generated always as identity primary key,
    created_at    timestamptz not null default now(),
    -- The spotter and the station heard (or "QRV") must be given, and be more than blanks
    -- (the two checks named below).
    callsign_from text not null check (char_length(callsign_from) between 1 and 40),
    callsign_dx   text not null check (char_length(callsign_dx) between 1 and 40),
    prenom        text not null default '' check (char_length(prenom) <= 64),
    pays          text not null default '' check (char_length(pays) <= 64),
    drapeau       text not null default '' check (char_length(drapeau) <= 8),
    ville         text not null default '' check (char_length(ville) <= 100),
    locator       text not null default '' check (char_length(locator) <= 16),
    canal         text not null default '' check (char_length(canal) <= 8),
    frequence     text not null default '' check (char_length(frequence) <= 32),
    mode          text not null default '' check (char_length(mode) <= 16),
    signal        text not null default '' check (char_length(signal) <= 16),
    pwr           text not null default '' check (char_length(pwr) <= 16),
    -- Kestrane always sends null here.
    azimut        text check (char_length(azimut) <= 16),
    commentaire   text not null default '' check (char_length(commentaire) <= 500)
);

-- Blanks are spaces, tabs, line ends and the no-break space (chr(160)). Added by name, so a
-- table made by an earlier version of this script receives them too. Rows
-- stored before are left as they are (not valid: only new and changed rows are checked).
do $$
begin
    if not exists (select 1 from pg_constraint
                   where conrelid = 'public.dx_spots'::regclass and conname = 'dx_spots_callsign_from_not_blank') then
        alter table public.dx_spots add constraint dx_spots_callsign_from_not_blank
            check (callsign_from ~ ('[^[:space:]' || chr(160) || ']')) not valid;
    end if;
    if not exists (select 1 from pg_constraint
                   where conrelid = 'public.dx_spots'::regclass and conname = 'dx_spots_callsign_dx_not_blank') then
        alter table public.dx_spots add constraint dx_spots_callsign_dx_not_blank
            check (callsign_dx ~ ('[^[:space:]' || chr(160) || ']')) not valid;
    end if;
end
$$;

comment on table public.dx_spots is 'Kestrane DX cluster spots: public read and insert only.';

-- The panel's read, "order=id.desc&limit=50", is served by the primary key's index read
-- backwards: no other index is needed for it.

alter table public.dx_spots enable row level security;

-- Hosted projects grant every right on new tables to the API roles by default: take them all
-- back, then give only reading and adding, the latter without id and created_at.
revoke all on table public.dx_spots from public, anon, authenticated;
grant select on table public.dx_spots to anon, authenticated;
grant insert (callsign_from, callsign_dx, prenom, pays, drapeau, ville, locator, canal,
              frequence, mode, signal, pwr, azimut, commentaire)
    on table public.dx_spots to anon, authenticated;

-- The identity's sequence: nobody but the owner may move it.
do $$
declare
    seq text := pg_get_serial_sequence('public.dx_spots', 'id');
begin
    execute format('revoke all on sequence %s from public, anon, authenticated', seq);
end
$$;

drop policy if exists dx_spots_public_read on public.dx_spots;
create policy dx_spots_public_read on public.dx_spots
    for select to anon, authenticated
    using (true);

drop policy if exists dx_spots_public_insert on public.dx_spots;
create policy dx_spots_public_insert on public.dx_spots
    for insert to anon, authenticated
    with check (true);

-- No update or delete policy: with row-level security on, those are refused for every row
-- even if a right were granted again by mistake.

commit;
