#!/usr/bin/env python3
"""kestrane --version / --help answer on the terminal, with no display at hand.

The program is started with QT_QPA_PLATFORM=xcb and no DISPLAY: had it created its window
application object, Qt would abort for want of an X server.

    check_command_line.py <path to kestrane>
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


def run(*args, home=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "xcb"
    env["LC_ALL"] = "C.UTF-8"
    if home:
        env["HOME"] = home
    return subprocess.run([PROGRAM, *args], env=env, capture_output=True, timeout=30)


class CommandLine(unittest.TestCase):
    VERSION_TEXT = "Kestrane 2.2\n© Tarvelis Créations. Tous droits réservés.\n"

    def test_version(self):
        # Both spellings, and with one of Qt's own window options beside it.
        for args in (["--version"], ["-v"], ["-platform", "offscreen", "--version"], ["--style", "Fusion", "-v"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout.decode("utf-8"), self.VERSION_TEXT)
                self.assertEqual(r.stderr, b"")

    def test_help(self):
        for args in (["--help"], ["-h"], ["-?"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                out = r.stdout.decode("utf-8")
                # Usage names the program as it was started.
                self.assertTrue(out.startswith(f"Utilisation : {PROGRAM} [options]\n"), out)
                self.assertIn("Carnet de trafic PMR446", out)
                self.assertIn("Options :", out)
                self.assertRegex(out, r"-v, --version +Affiche la version de Kestrane et quitte\.")
                self.assertRegex(out, r"-h, --help, -\? +Affiche cette aide et quitte\.")
                # Qt's window options are accepted but not advertised.
                self.assertNotIn("platform", out)
                self.assertNotIn("stylesheet", out)

    def test_unknown_option_is_refused_without_a_window(self):
        for args, shown in ((["--bogus"], "Option inconnue : bogus."),
                            (["--version", "--frequence=446"], "Option inconnue : frequence."),
                            (["-platform"], "Valeur manquante après -platform.")):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = r.stderr.decode("utf-8")
                self.assertIn(shown, err)
                self.assertIn("Essayez « kestrane --help » pour la liste des options.", err)


class Transfers(unittest.TestCase):
    """--export and --import work on the configured data folder, without a window."""

    FOREIGN = (b"Another log\n<ADIF_VER:5>3.1.4<EOH>\n"
               b"<CALL:4>F1AA<QSO_DATE:8>20250101<TIME_ON:4>0900<NAME:11>C\xc3\xa9dric No\xc3\xabl<MY_RIG:3>PMR<EOR>\n"
               b"<CALL:4>F1BB<QSO_DATE:8>20250601<TIME_ON:6>100000<GRIDSQUARE:6>JN28AH<MY_RIG:3>PMR<EOR>\n")

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = self.tmp.name
        self.data = os.path.join(self.home, "donnees")
        os.makedirs(self.data)
        with open(os.path.join(self.home, ".kestrane_config.json"), "w", encoding="utf-8") as f:
            json.dump({"data_dir": self.data, "my_call": "F4TST", "qra_locator": "JN18EU"}, f)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, content=None):
        p = os.path.join(self.home, name)
        if content is not None:
            with open(p, "wb") as f:
                f.write(content)
        return p

    def test_import_then_export_in_every_format(self):
        r = run("--import", self.path("autre.adi", self.FOREIGN), home=self.home)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode("utf-8")
        self.assertIn("QSO dans le fichier : 2 ; déjà présents : 0 ; importés : 2", out)
        self.assertIn("Champs ignorés : MY_RIG ×2", out)
        for name in ("journal.adi", "journal.adx", "journal.csv"):
            with self.subTest(name=name):
                r = run("--export", self.path(name), home=self.home)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertIn("2 QSO exportés dans", r.stdout.decode("utf-8"))
        with open(self.path("journal.adi"), "rb") as f:
            adi = f.read()
        self.assertIn(b"<NAME:11>Cedric Noel ", adi)
        self.assertIn(b"<STATION_CALLSIGN:5>F4TST ", adi)
        # The same QSOs again: nothing new.
        r = run("--import", self.path("journal.adx"), home=self.home)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("déjà présents : 2 ; importés : 0", r.stdout.decode("utf-8"))

    def test_failures_say_why_in_french(self):
        damaged = self.path("abime.adi", b"<CALL:4>F1AA<EOR><CALL:40>F1BB<EOR>")
        cases = (
            (["--import", damaged], 1, "Fichier refusé : le champ CALL dépasse la fin du fichier (enregistrement 2). "
                                       "Aucun QSO n'a été importé."),
            (["--export", self.path("journal.txt")], 2, "Format inconnu"),
            (["--export", os.path.join(self.home, "absent", "journal.adi")], 1, "Impossible d'exporter le journal QSO"),
            (["--import", self.path("absent.csv")], 1, "Impossible de lire"),
        )
        for args, status, shown in cases:
            with self.subTest(args=args):
                r = run(*args, home=self.home)
                self.assertEqual(r.returncode, status, r.stderr.decode())
                self.assertIn(shown, r.stderr.decode("utf-8"))
        # Never started: no data folder yet.
        empty_home = self.path("vide")
        os.makedirs(empty_home)
        r = run("--import", self.path("journal.csv"), home=empty_home)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Kestrane n'est pas encore configuré", r.stderr.decode("utf-8"))


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
