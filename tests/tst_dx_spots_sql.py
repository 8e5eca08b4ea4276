#!/usr/bin/python3
"""The spot service's table (server/dx_spots.sql) on a real PostgreSQL server: what the
anonymous role may and may not do, the limits on its texts, and the index of the panel's read.

Exits with 77 (skipped) when PostgreSQL or its Python driver is not installed.
"""

import datetime
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers"))
import pg_server  # noqa: E402

SERVER = pg_server.PgServer()

SPOT = {
    "callsign_from": "14 FRS 128", "callsign_dx": "QRV", "prenom": "", "pays": "France", "drapeau": "FR",
    "ville": "Troyes", "locator": "JN28AH", "canal": "8", "frequence": "446.09375 MHz", "mode": "FM",
    "signal": "59", "pwr": "0.5w", "azimut": None, "commentaire": "QRV / appel DX PMR",
}
# The longest text each column takes.
LIMITS = {"callsign_from": 40, "callsign_dx": 40, "prenom": 64, "pays": 64, "drapeau": 8, "ville": 100,
          "locator": 16, "canal": 8, "frequence": 32, "mode": 16, "signal": 16, "pwr": 16, "azimut": 16,
          "commentaire": 500}


def insert_sql(keys):
    # Column names come from the fixed lists above, never from outside.
    return "INSERT INTO public.dx_spots (%s) VALUES (%s) RETURNING id, created_at" % (
        ", ".join(keys), ", ".join(["%s"] * len(keys)))


class DxSpotsTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        SERVER.load_spot_schema()
        # A second run changes nothing and does not fail.
        SERVER.load_spot_schema()

    def setUp(self):
        owner = SERVER.connect()
        with owner.cursor() as cur:
            cur.execute("TRUNCATE public.dx_spots RESTART IDENTITY")
        owner.close()
        self.conn = SERVER.connect(autocommit=False)
        self.cur = self.conn.cursor()
        self.cur.execute("SET ROLE anon")

    def tearDown(self):
        self.conn.rollback()
        self.conn.close()

    def assert_refused(self, statement, params=(), code=None):
        import psycopg2
        self.cur.execute("SAVEPOINT attempt")
        with self.assertRaises(psycopg2.Error) as caught:
            self.cur.execute(statement, params)
        self.cur.execute("ROLLBACK TO SAVEPOINT attempt")
        if code:
            codes = code if isinstance(code, tuple) else (code,)
            self.assertIn(caught.exception.pgcode, codes, caught.exception.pgerror)
        return caught.exception

    def insert(self, spot=SPOT):
        keys = list(spot)
        self.cur.execute(insert_sql(keys), [spot[k] for k in keys])
        return self.cur.fetchone()

    def test_anonymous_insert_and_read(self):
        before = datetime.datetime.now(datetime.timezone.utc)
        first_id, first_at = self.insert()
        second_id, _ = self.insert(dict(SPOT, callsign_dx="16 FRS 010"))
        self.assertGreater(second_id, first_id)
        # Set by the server, in UTC, at the insertion.
        self.assertEqual(first_at.utcoffset(), datetime.timedelta(0))
        self.assertLess(abs((first_at - before).total_seconds()), 60)
        self.cur.execute("SELECT callsign_dx, azimut FROM public.dx_spots ORDER BY id DESC LIMIT 50")
        self.assertEqual(self.cur.fetchall(), [("16 FRS 010", None), ("QRV", None)])
        # As the REST interface writes it: an ISO 8601 stamp with "+00:00".
        self.cur.execute("SELECT json_agg(t)::text FROM (SELECT created_at FROM public.dx_spots) t")
        self.assertRegex(self.cur.fetchone()[0], r'"created_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00"')

    def test_keys_left_out_take_their_defaults(self):
        self.insert({"callsign_from": "14 FRS 128", "callsign_dx": "QRV"})
        self.cur.execute("SELECT pays, commentaire, azimut FROM public.dx_spots")
        self.assertEqual(self.cur.fetchone(), ("", "", None))

    def test_no_update_no_delete(self):
        self.insert()
        for statement in ("UPDATE public.dx_spots SET commentaire = 'changé'",
                          "UPDATE public.dx_spots SET created_at = now() - interval '1 day'",
                          "DELETE FROM public.dx_spots",
                          "TRUNCATE public.dx_spots"):
            with self.subTest(statement=statement):
                self.assert_refused(statement, code="42501")
        self.cur.execute("SELECT count(*), min(commentaire) FROM public.dx_spots")
        self.assertEqual(self.cur.fetchone(), (1, SPOT["commentaire"]))

    def test_id_and_created_at_cannot_be_chosen(self):
        cases = [
            insert_sql(["id"] + list(SPOT)),
            insert_sql(["created_at"] + list(SPOT)),
            insert_sql(["id"] + list(SPOT)).replace(") VALUES", ") OVERRIDING SYSTEM VALUE VALUES"),
        ]
        values = [[999] + list(SPOT.values()), ["2020-01-01T00:00:00Z"] + list(SPOT.values()),
                  [999] + list(SPOT.values())]
        # Refused by the identity rule or by the missing column right, whichever comes first.
        for statement, params in zip(cases, values):
            with self.subTest(statement=statement):
                self.assert_refused(statement, params, code=("42501", "428C9"))
        # Nor can the id sequence be moved.
        self.cur.execute("SELECT pg_get_serial_sequence('public.dx_spots', 'id')")
        sequence = self.cur.fetchone()[0]
        self.assert_refused("SELECT setval(%s, 1000000)", (sequence,), code="42501")
        self.assert_refused("SELECT nextval(%s)", (sequence,), code="42501")
        self.cur.execute("SELECT count(*) FROM public.dx_spots")
        self.assertEqual(self.cur.fetchone()[0], 0)

    def test_over_long_texts_refused(self):
        for column, limit in LIMITS.items():
            with self.subTest(column=column):
                # At the limit: taken.
                self.cur.execute("SAVEPOINT fits")
                self.insert(dict(SPOT, **{column: "é" * limit}))
                self.cur.execute("ROLLBACK TO SAVEPOINT fits")
                # One character more: refused by the table's check.
                self.assert_refused(insert_sql(list(SPOT)),
                                    [("é" * (limit + 1)) if k == column else v for k, v in SPOT.items()],
                                    code="23514")

    def test_callsigns_required(self):
        for column in ("callsign_from", "callsign_dx"):
            with self.subTest(column=column):
                self.assert_refused(insert_sql(list(SPOT)), [("" if k == column else v) for k, v in SPOT.items()],
                                    code="23514")
                keys = [k for k in SPOT if k != column]
                self.assert_refused(insert_sql(keys), [SPOT[k] for k in keys], code="23502")
        # Blanks alone (spaces, tabs, line ends, no-break spaces) are no callsign; a callsign
        # with blanks around it is one.
        for column in ("callsign_from", "callsign_dx"):
            for blank in (" ", "   ", "\t \n", "\u00a0 "):
                with self.subTest(column=column, blank=repr(blank)):
                    self.assert_refused(insert_sql(list(SPOT)), [(blank if k == column else v) for k, v in SPOT.items()],
                                        code="23514")
        self.insert(dict(SPOT, callsign_from=" 14 FRS 128 ", callsign_dx="\tQRV"))

    def test_script_brings_an_earlier_table_up_to_date(self):
        # A table made by an earlier script, without the blank checks, and a row it took then.
        self.conn.rollback()
        owner = SERVER.connect()
        with owner.cursor() as cur:
            for column in ("callsign_from", "callsign_dx"):
                cur.execute("ALTER TABLE public.dx_spots DROP CONSTRAINT dx_spots_%s_not_blank" % column)
            cur.execute("INSERT INTO public.dx_spots (callsign_from, callsign_dx) VALUES ('  ', 'QRV')")
        owner.close()
        SERVER.load_spot_schema()
        self.cur.execute("SET ROLE anon")
        self.assert_refused(insert_sql(list(SPOT)), [(" " if k == "callsign_dx" else v) for k, v in SPOT.items()],
                            code="23514")
        self.cur.execute("SELECT count(*) FROM public.dx_spots WHERE callsign_from = '  '")
        self.assertEqual(self.cur.fetchone()[0], 1)

    def test_roles_made_by_the_script(self):
        # The server started without them (pg_server makes none): the script created both.
        self.cur.execute("SELECT rolname, rolcanlogin FROM pg_roles WHERE rolname IN ('anon', 'authenticated') "
                         "ORDER BY rolname")
        self.assertEqual(self.cur.fetchall(), [("anon", False), ("authenticated", False)])

    def test_signed_in_role_has_the_same_rights(self):
        self.cur.execute("RESET ROLE")
        self.cur.execute("SET ROLE authenticated")
        self.insert()
        self.assert_refused("DELETE FROM public.dx_spots", code="42501")

    def test_row_level_security_is_on(self):
        self.cur.execute("SELECT relrowsecurity FROM pg_class WHERE oid = 'public.dx_spots'::regclass")
        self.assertTrue(self.cur.fetchone()[0])
        self.cur.execute("SELECT policyname, cmd FROM pg_policies WHERE tablename = 'dx_spots' ORDER BY policyname")
        self.assertEqual(self.cur.fetchall(), [("dx_spots_public_insert", "INSERT"), ("dx_spots_public_read", "SELECT")])

    def test_panel_read_uses_an_index(self):
        self.cur.execute("RESET ROLE")
        self.cur.execute("INSERT INTO public.dx_spots (callsign_from, callsign_dx) "
                         "SELECT '14 FRS 128', 'R' || g FROM generate_series(1, 20000) g")
        self.cur.execute("ANALYZE public.dx_spots")
        self.cur.execute("SET ROLE anon")
        self.cur.execute("EXPLAIN SELECT * FROM public.dx_spots ORDER BY id DESC LIMIT 50")
        plan = "\n".join(row[0] for row in self.cur.fetchall())
        self.assertIn("Index Scan Backward using dx_spots_pkey", plan)
        self.assertNotIn("Sort", plan)


def main():
    try:
        SERVER.start()
    except pg_server.Unavailable as e:
        print("SKIP: %s" % e)
        return 77
    try:
        result = unittest.main(exit=False, verbosity=2).result
        return 0 if result.wasSuccessful() else 1
    finally:
        SERVER.stop()


if __name__ == "__main__":
    sys.exit(main())
