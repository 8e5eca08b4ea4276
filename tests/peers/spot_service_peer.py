#!/usr/bin/python3
"""A stand-in for the hosted spot service, for the tests.

Usage: spot_service_peer.py KEY [--no-db]

Starts a private PostgreSQL server holding the table of server/dx_spots.sql (see pg_server.py)
and answers on 127.0.0.1, on a free port, the REST conventions the client uses on
/rest/v1/dx_spots: GET with `select`, `order` and `limit`; POST of a JSON object or list,
with `Prefer: return=representation` answered by the stored rows. Every REST statement runs
as the anonymous role (SET ROLE anon), so the table's rights and checks are the real ones.
Requests whose `apikey` or `Authorization: Bearer` is not KEY get 401, other paths 404.

The first output line is a JSON object {"port": N, "db": true|false, "why": "..."}; "db" is
false when PostgreSQL could not be started ("why" says why) or --no-db was given, and the
REST resource then answers 503 (canned answers still work). Then, for every request, one line
{"type": "request", "method", "path", "headers", "body_b64"} is printed before the answer.

Commands, one JSON object a line on standard input, each answered by a line
{"type": "reply", "id": ..., "ok": true|false, "result"|"error": ...}:

  {"cmd": "sql", "sql": "...", "params": [...]}  runs a statement as the owner; rows as lists
  {"cmd": "reset"}                                empties the table and restarts its ids
  {"cmd": "canned", "status": 200, "body_b64": "...", "content_type": "...",
   "stall": false}                                answers every request with these bytes
                                                  (with "stall", sends half the body and
                                                  never the rest)
  {"cmd": "live"}                                 back to answering from the database
  {"cmd": "delay", "ms": N}                       waits N ms before each answer

The peer stops its database and exits when its standard input closes or on SIGTERM.
"""

import base64
import json
import os
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pg_server  # noqa: E402

KEY = sys.argv[1] if len(sys.argv) > 1 else "test-key"
RESOURCE = "/rest/v1/dx_spots"
_print_lock = threading.Lock()
_state_lock = threading.Lock()
_state = {"canned": None, "delay_ms": 0}
_stopping = threading.Event()
PG = pg_server.PgServer()
DB_OK = False
COLUMNS = []


def emit(obj):
    with _print_lock:
        sys.stdout.write(json.dumps(obj, ensure_ascii=True, default=str) + "\n")
        sys.stdout.flush()


def sql_module():
    from psycopg2 import sql
    return sql


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _answer(self, status, body=b"", content_type="application/json; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _error(self, status, code, message):
        body = json.dumps({"code": code, "details": None, "hint": None, "message": message}).encode()
        self._answer(status, body)

    def _handle(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        emit({"type": "request", "method": method, "path": self.path,
              "headers": dict(self.headers.items()), "body_b64": base64.b64encode(body).decode()})
        with _state_lock:
            canned = _state["canned"]
            delay = _state["delay_ms"]
        if delay:
            time.sleep(delay / 1000.0)
        if canned is not None:
            return self._canned(canned)
        if self.headers.get("apikey") != KEY or self.headers.get("Authorization") != "Bearer " + KEY:
            return self._answer(401, json.dumps({"message": "Invalid API key",
                                                 "hint": "Double check your Supabase `anon` key."}).encode())
        url = urlsplit(self.path)
        if url.path != RESOURCE:
            return self._error(404, "PGRST205", "Could not find the table in the schema cache")
        if not DB_OK:
            return self._error(503, "PGRST000", "Database unavailable")
        try:
            if method == "GET":
                return self._read(url.query)
            if method == "POST":
                return self._insert(body)
            return self._error(405, "PGRST117", "Unsupported HTTP method: " + method)
        except ClientError as e:
            return self._error(400, e.code, str(e))

    def _canned(self, canned):
        data = base64.b64decode(canned.get("body_b64", ""))
        self.send_response(int(canned.get("status", 200)))
        self.send_header("Content-Type", canned.get("content_type", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if canned.get("stall"):
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            while not _stopping.wait(0.2):
                pass
            return
        self.wfile.write(data)

    def _read(self, query):
        sql = sql_module()
        select, order, limit, offset = "*", [], None, None
        for name, value in parse_qsl(query, keep_blank_values=True):
            if name == "select":
                select = value
            elif name == "order":
                for term in value.split(","):
                    parts = term.split(".")
                    column = parts[0]
                    direction = parts[1] if len(parts) > 1 else "asc"
                    if column not in COLUMNS or direction not in ("asc", "desc"):
                        raise ClientError("PGRST100", "failed to parse order (%s)" % term)
                    order.append(sql.SQL("{} {}").format(sql.Identifier(column), sql.SQL(direction.upper())))
            elif name in ("limit", "offset"):
                if not value.isdigit():
                    raise ClientError("PGRST100", "%s must be a whole number" % name)
                if name == "limit":
                    limit = int(value)
                else:
                    offset = int(value)
            else:
                raise ClientError("PGRST100", "unsupported query parameter (%s)" % name)
        if select == "*":
            columns = sql.SQL("*")
        else:
            names = [c.strip() for c in select.split(",")]
            if not names or any(c not in COLUMNS for c in names):
                raise ClientError("PGRST100", "failed to parse select (%s)" % select)
            columns = sql.SQL(", ").join(sql.Identifier(c) for c in names)
        statement = sql.SQL("SELECT {} FROM public.dx_spots").format(columns)
        if order:
            statement += sql.SQL(" ORDER BY ") + sql.SQL(", ").join(order)
        if limit is not None:
            statement += sql.SQL(" LIMIT {}").format(sql.Literal(limit))
        if offset is not None:
            statement += sql.SQL(" OFFSET {}").format(sql.Literal(offset))
        wrapped = sql.SQL("SELECT coalesce(json_agg(t), '[]'::json)::text FROM ({}) t").format(statement)
        status, body = run_as_anon(wrapped, ())
        self._answer(status, body)

    def _insert(self, body):
        sql = sql_module()
        try:
            payload = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise ClientError("PGRST102", "Empty or invalid json (%s)" % e)
        rows = payload if isinstance(payload, list) else [payload]
        if not rows or not all(isinstance(r, dict) for r in rows):
            raise ClientError("PGRST102", "All object keys must match")
        keys = []
        for r in rows:
            for k in r:
                if k not in keys:
                    keys.append(k)
        unknown = [k for k in keys if k not in COLUMNS]
        if unknown:
            raise ClientError("PGRST204", "Could not find the '%s' column of 'dx_spots'" % unknown[0])
        names = sql.SQL(", ").join(sql.Identifier(k) for k in keys)
        statement = sql.SQL(
            "WITH inserted AS (INSERT INTO public.dx_spots ({names}) "
            "SELECT {names} FROM json_populate_recordset(NULL::public.dx_spots, %s::json) RETURNING *) "
            "SELECT coalesce(json_agg(inserted), '[]'::json)::text FROM inserted").format(names=names)
        status, answer = run_as_anon(statement, (json.dumps(rows),))
        if status != 200:
            return self._answer(status, answer)
        prefer = self.headers.get("Prefer", "")
        if "return=representation" in prefer:
            return self._answer(201, answer)
        self._answer(201, b"", "text/plain")

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def do_PATCH(self):
        self._handle("PATCH")

    def do_DELETE(self):
        self._handle("DELETE")


class ClientError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


# PostgreSQL error classes as the REST layer answers them.
STATUS_BY_CODE = {"42501": 401, "23505": 409, "23503": 409, "23514": 400, "23502": 400,
                  "22001": 400, "22P02": 400, "42703": 400, "428C9": 400}


def run_as_anon(statement, params):
    import psycopg2
    conn = PG.connect(autocommit=False)
    try:
        with conn.cursor() as cur:
            cur.execute("SET LOCAL ROLE anon")
            cur.execute(statement, params)
            text = cur.fetchone()[0]
        conn.commit()
        return 200, text.encode("utf-8")
    except psycopg2.Error as e:
        conn.rollback()
        status = STATUS_BY_CODE.get(e.pgcode or "", 400)
        diag = e.diag
        body = json.dumps({"code": e.pgcode, "details": diag.message_detail, "hint": diag.message_hint,
                           "message": diag.message_primary or str(e)}).encode()
        return status, body
    finally:
        conn.close()


def run_command(command):
    cmd = command.get("cmd")
    if cmd == "canned":
        with _state_lock:
            _state["canned"] = command
        return None
    if cmd == "live":
        with _state_lock:
            _state["canned"] = None
        return None
    if cmd == "delay":
        with _state_lock:
            _state["delay_ms"] = int(command.get("ms", 0))
        return None
    if not DB_OK:
        raise RuntimeError("no database: " + WHY)
    conn = PG.connect()
    try:
        with conn.cursor() as cur:
            if cmd == "reset":
                cur.execute("TRUNCATE public.dx_spots RESTART IDENTITY")
                return None
            if cmd == "sql":
                cur.execute(command["sql"], command.get("params") or None)
                return cur.fetchall() if cur.description else None
        raise RuntimeError("unknown command " + repr(cmd))
    finally:
        conn.close()


def serve_commands():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        command = {}
        try:
            command = json.loads(line)
            emit({"type": "reply", "id": command.get("id"), "ok": True, "result": run_command(command)})
        except Exception as e:  # every failure goes back to the test
            emit({"type": "reply", "id": command.get("id"), "ok": False, "error": str(e)})
    _stopping.set()


WHY = ""


def main():
    global DB_OK, WHY, COLUMNS
    signal.signal(signal.SIGTERM, lambda *a: _stopping.set())
    try:
        if "--no-db" in sys.argv[2:]:
            raise pg_server.Unavailable("started with --no-db")
        PG.start()
        PG.load_spot_schema()
        conn = PG.connect()
        with conn.cursor() as cur:
            cur.execute("SELECT column_name FROM information_schema.columns "
                        "WHERE table_schema = 'public' AND table_name = 'dx_spots' ORDER BY ordinal_position")
            COLUMNS = [r[0] for r in cur.fetchall()]
        conn.close()
        DB_OK = True
    except pg_server.Unavailable as e:
        WHY = str(e)
    except Exception as e:
        WHY = "PostgreSQL could not be started: %s" % e
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    emit({"port": server.server_address[1], "db": DB_OK, "why": WHY})
    threading.Thread(target=serve_commands, daemon=True).start()
    try:
        while not _stopping.wait(0.2):
            pass
    finally:
        server.shutdown()
        PG.stop()


if __name__ == "__main__":
    main()
