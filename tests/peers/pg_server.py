"""A throw-away PostgreSQL server for the tests, holding the spot service's table.

The server lives in a fresh temporary folder, listens only on a Unix socket in that folder
(no network port), and is stopped and removed by stop(). PostgreSQL refuses to run as root:
when the tests run as root, initdb and pg_ctl run as the `postgres` user.

    server = PgServer()
    server.start()            # raises Unavailable when PostgreSQL or psycopg2 is missing
    server.load_spot_schema()
    conn = server.connect()
    ...
    server.stop()
"""

import glob
import os
import pwd
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.normpath(os.path.join(HERE, "..", "..", "server", "dx_spots.sql"))
PORT = 5432  # only names the socket file inside the private folder


class Unavailable(Exception):
    """PostgreSQL or its Python driver is not installed; the reason is the message."""


def _bin_dir():
    candidates = sorted(glob.glob("/usr/lib/postgresql/*/bin"),
                        key=lambda p: int(p.split("/")[-2]) if p.split("/")[-2].isdigit() else 0)
    for d in reversed(candidates):
        if os.path.exists(os.path.join(d, "initdb")):
            return d
    found = shutil.which("initdb")
    if found:
        return os.path.dirname(found)
    raise Unavailable("PostgreSQL server binaries (initdb, pg_ctl) not found; install the postgresql package")


class PgServer:
    def __init__(self):
        self.folder = None
        self.data = None
        self.running = False
        self._as_postgres = os.geteuid() == 0

    def _run(self, args):
        if self._as_postgres:
            args = ["runuser", "-u", "postgres", "--"] + args
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise RuntimeError("%s failed:\n%s" % (" ".join(args), result.stdout))
        return result.stdout

    def start(self):
        try:
            import psycopg2  # noqa: F401
        except ImportError:
            raise Unavailable("the Python PostgreSQL driver is missing; install python3-psycopg2")
        bindir = _bin_dir()
        if self._as_postgres:
            try:
                owner = pwd.getpwnam("postgres")
            except KeyError:
                raise Unavailable("running as root and there is no postgres user to run the server as")
        self.folder = tempfile.mkdtemp(prefix="kestrane-pg-")
        if self._as_postgres:
            os.chown(self.folder, owner.pw_uid, owner.pw_gid)
        os.chmod(self.folder, 0o700)
        self.data = os.path.join(self.folder, "data")
        self._run([os.path.join(bindir, "initdb"), "-D", self.data, "-A", "trust", "-U", "postgres",
                   "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"])
        options = ("-c listen_addresses='' -c unix_socket_directories='%s' -c port=%d -c fsync=off "
                   "-c synchronous_commit=off -c full_page_writes=off -c timezone=UTC "
                   "-c shared_buffers=16MB -c max_connections=30" % (self.folder, PORT))
        self._run([os.path.join(bindir, "pg_ctl"), "-D", self.data, "-l", os.path.join(self.folder, "server.log"),
                   "-w", "-t", "120", "-o", options, "start"])
        self.running = True
        self._bindir = bindir

    def connect(self, autocommit=True):
        import psycopg2
        conn = psycopg2.connect(host=self.folder, port=PORT, user="postgres", dbname="postgres")
        conn.autocommit = autocommit
        return conn

    def load_spot_schema(self):
        """Runs the script as the owner, on the server as it is: the script makes its own roles."""
        conn = self.connect()
        try:
            with conn.cursor() as cur:
                with open(SCHEMA, encoding="utf-8") as f:
                    cur.execute(f.read())
        finally:
            conn.close()

    def stop(self):
        if self.running:
            try:
                self._run([os.path.join(self._bindir, "pg_ctl"), "-D", self.data, "-m", "immediate", "-w", "stop"])
            except RuntimeError:
                pass
            self.running = False
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
