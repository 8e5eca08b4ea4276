#!/usr/bin/env python3
"""kestrane --version / --help answer on the terminal, with no display at hand.

The program is started with QT_QPA_PLATFORM=xcb and no DISPLAY: had it created its window
application object, Qt would abort for want of an X server.

    check_command_line.py <path to kestrane>
"""
import os
import subprocess
import sys
import unittest

PROGRAM = None


def run(*args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "xcb"
    env["LC_ALL"] = "C.UTF-8"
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


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main(verbosity=2)
