#!/usr/bin/env python3
"""The Debian package as a user gets it.

Builds kestrane_<version>_<arch>.deb with CPack into a temporary folder, checks its file list
and control fields, validates the menu entry, the software-centre metadata and the package
(lintian), then unpacks it into a temporary folder -- never into the system -- and starts the
unpacked program on a private virtual X server (Xvfb) with a fresh home folder:

  * with no settings file it opens its first-run dialog, carrying its icon;
  * with a complete settings file it needs no dialog, seeds its directory from the installed
    share/kestrane (a row added to the unpacked seed proves the file was read from there, not
    from the copy built into the program) and shows its main window, carrying its icon.

The windows are observed from outside with xwininfo and xprop; nothing in the program is
there for the test.

    check_package.py --build-dir <build>
"""
import argparse
import os
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
VERSION = "2.2"
DESKTOP_ID = "fr.tarvelis_creations.kestrane"
MAIN_TITLE = "Kestrane - Version 2.2"
SETUP_TITLE = "Installation - Kestrane"
MAINTAINER = "Tarvelis Créations <support@tarvelis-creations.fr>"
MARKER_ROW = "9990987;14frs987;Paquet;Installé;Troyes;10 - Aube;France;JN28AH"
MARKER_CALL = "14 FRS 987"
# Nothing leaves the machine while the program runs: every service points at a closed port.
CLOSED = "http://127.0.0.1:9"
SERVICE_ENV = {
    "KESTRANE_SUPABASE_BASE_URL": CLOSED + "/rest/v1",
    "KESTRANE_GEOCODING_BASE": CLOSED,
    "KESTRANE_TILE_BASE": CLOSED,
    "KESTRANE_TILE_TEMPLATE": CLOSED + "/{z}/{x}/{y}.png",
    "KESTRANE_CDN_BASE": CLOSED,
}


def sh(*cmd, check=True, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed ({r.returncode}):\n{r.stdout}\n{r.stderr}")
    return r


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class VirtualScreen:
    """A private Xvfb on a free display number."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)

    def windows(self):
        """(id, title) of every named window."""
        out = sh("xwininfo", "-root", "-tree", env={"DISPLAY": self.display}, check=False).stdout
        return re.findall(r'^\s+(0x[0-9a-f]+) "([^"]*)"', out, re.M)

    def wait_for_window(self, title, proc, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for wid, name in self.windows():
                if name == title:
                    return wid
            if proc.poll() is not None:
                raise AssertionError(f"the program ended ({proc.returncode}) before showing '{title}'")
            time.sleep(0.3)
        raise AssertionError(f"no window '{title}' within {seconds} s; windows: {self.windows()}")

    def icon_sizes(self, wid):
        """Sizes of the images in a window's _NET_WM_ICON."""
        out = sh("xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON",
                 env={"DISPLAY": self.display}).stdout
        values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
        sizes, i = [], 0
        while i + 1 < len(values):
            w, h = values[i], values[i + 1]
            sizes.append((w, h))
            i += 2 + w * h
        return sizes

    def property(self, wid, name):
        return sh("xprop", "-id", wid, name, env={"DISPLAY": self.display}).stdout.strip()


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kestrane-package-")
        arch = sh("dpkg", "--print-architecture").stdout.strip()
        started = time.monotonic()
        sh("cpack", "-G", "DEB", "-B", os.path.join(cls.tmp, "out"),
           "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake"), cwd=ARGS.build_dir)
        print(f"cpack: {time.monotonic() - started:.1f} s", file=sys.stderr)
        cls.deb = os.path.join(cls.tmp, "out", f"kestrane_{VERSION}_{arch}.deb")
        cls.arch = arch
        assert os.path.isfile(cls.deb), os.listdir(os.path.join(cls.tmp, "out"))
        cls.root = os.path.join(cls.tmp, "root")
        sh("dpkg-deb", "-x", cls.deb, cls.root)
        cls.program = os.path.join(cls.root, "usr", "bin", "kestrane")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- what the package holds --------------------------------------------------------------

    def test_contents(self):
        listing = sh("dpkg-deb", "-c", self.deb).stdout.splitlines()
        entries = {}
        for line in listing:
            parts = line.split(None, 5)
            path = parts[5].split(" -> ")[0].lstrip(".")
            entries[path.rstrip("/") or "/"] = (parts[0], parts[1])
        expected_files = {
            "/usr/bin/kestrane": "-rwxr-xr-x",
            "/usr/share/kestrane/indicatifs_frs_division14.csv": "-rw-r--r--",
            f"/usr/share/applications/{DESKTOP_ID}.desktop": "-rw-r--r--",
            f"/usr/share/metainfo/{DESKTOP_ID}.metainfo.xml": "-rw-r--r--",
            "/usr/share/icons/hicolor/scalable/apps/kestrane.svg": "-rw-r--r--",
            "/usr/share/icons/hicolor/48x48/apps/kestrane.png": "-rw-r--r--",
            "/usr/share/icons/hicolor/128x128/apps/kestrane.png": "-rw-r--r--",
            "/usr/share/icons/hicolor/256x256/apps/kestrane.png": "-rw-r--r--",
            "/usr/share/doc/kestrane/copyright": "-rw-r--r--",
            "/usr/share/doc/kestrane/changelog.gz": "-rw-r--r--",
            "/usr/share/man/man1/kestrane.1.gz": "-rw-r--r--",
        }
        for path, mode in expected_files.items():
            with self.subTest(path=path):
                self.assertIn(path, entries)
                self.assertEqual(entries[path], (mode, "root/root"))
        # Nothing but those files and their folders, all owned by root and world-readable.
        files = {p for p, (mode, _) in entries.items() if not mode.startswith("d")}
        self.assertEqual(files, set(expected_files))
        for path, (mode, owner) in entries.items():
            if mode.startswith("d"):
                with self.subTest(folder=path):
                    self.assertEqual((mode, owner), ("drwxr-xr-x", "root/root"))
        # The binary is stripped, the icons have the size their folder says.
        self.assertIn("stripped", sh("file", "-b", self.program).stdout.replace("not stripped", "NOT"))
        for size in (48, 128, 256):
            with self.subTest(icon=size):
                self.assertEqual(png_size(os.path.join(
                    self.root, f"usr/share/icons/hicolor/{size}x{size}/apps/kestrane.png")), (size, size))
        with open(os.path.join(self.root, "usr/share/doc/kestrane/copyright"), encoding="utf-8") as f:
            self.assertIn("© Tarvelis Créations. Tous droits réservés.", f.read())

    def test_control_fields(self):
        def field(name):
            return sh("dpkg-deb", "-f", self.deb, name).stdout.rstrip("\n")

        self.assertEqual(field("Package"), "kestrane")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Architecture"), self.arch)
        self.assertEqual(field("Maintainer"), MAINTAINER)
        self.assertEqual(field("Section"), "hamradio")
        self.assertEqual(field("Priority"), "optional")
        self.assertEqual(field("Homepage"), "https://www.tarvelis-creations.fr/kestrane")
        # Computed from the libraries the binary links to, plus the run-time SQL driver and
        # libcurl, which the support mail loads when it sends.
        depends = {re.split(r"[ (]", d.strip())[0] for d in field("Depends").split(",")}
        for package in ("libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                        "libqt6network6", "libqt6sql6", "libqt6sql6-sqlite", "libcurl4"):
            with self.subTest(depends=package):
                self.assertIn(package, depends)
        self.assertRegex(field("Depends"), r"libqt6core6 \(>= 6[.\d]*\)")
        self.assertEqual(field("Recommends"), "xdg-utils, qt6-translations-l10n")
        description = field("Description").splitlines()
        self.assertEqual(description[0], "carnet de trafic PMR446 - PMR446 radio logbook")
        self.assertTrue(description[1].startswith(" Kestrane tient le journal des contacts (QSO)"), description)
        body = "\n".join(description[1:])
        self.assertIn("\n .\n Kestrane keeps the contact (QSO) log", body)
        installed_size = int(field("Installed-Size"))
        self.assertGreater(installed_size, 100)

    def test_validators(self):
        desktop = os.path.join(self.root, f"usr/share/applications/{DESKTOP_ID}.desktop")
        r = sh("desktop-file-validate", desktop, check=False)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        with open(desktop, encoding="utf-8") as f:
            entry = f.read()
        for line in ("Name=Kestrane", "Exec=kestrane", "Icon=kestrane", "Categories=Network;HamRadio;",
                     "GenericName=Carnet de trafic PMR446"):
            with self.subTest(line=line):
                self.assertIn(line + "\n", entry)

        metainfo = os.path.join(self.root, f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml")
        r = sh("appstreamcli", "validate", "--no-net", "--pedantic", metainfo, check=False)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^[EWI]:", r.stdout)
        with open(metainfo, encoding="utf-8") as f:
            xml = f.read()
        self.assertIn('<release version="2.2"', xml)
        self.assertRegex(xml, r"<screenshot type=\"default\">\s*<caption>")
        self.assertIn(f"<launchable type=\"desktop-id\">{DESKTOP_ID}.desktop</launchable>", xml)

    def test_lintian_finds_no_error(self):
        started = time.monotonic()
        r = sh("lintian", "--fail-on", "error", "--allow-root", "--tag-display-limit", "0", self.deb, check=False)
        print(f"lintian: {time.monotonic() - started:.1f} s\n{r.stdout}", file=sys.stderr)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotRegex(r.stdout, r"(?m)^E:")

    # ---- the unpacked program ------------------------------------------------------------------

    def start(self, screen, home, cwd, *args, platform="xcb"):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("KESTRANE_", "QT_", "WAYLAND"))}
        env.update(SERVICE_ENV)
        env.update({"HOME": home, "DISPLAY": screen.display, "QT_QPA_PLATFORM": platform, "LC_ALL": "C.UTF-8",
                    "XDG_RUNTIME_DIR": home, "XDG_CONFIG_HOME": os.path.join(home, ".config")})
        with open(os.path.join(cwd, "stderr.txt"), "wb") as err:
            return subprocess.Popen([self.program, *args], cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=err)

    @staticmethod
    def stderr_of(cwd):
        with open(os.path.join(cwd, "stderr.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()

    def test_unpacked_version(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["QT_QPA_PLATFORM"] = "xcb"
        r = sh(self.program, "--version", env=env)
        self.assertEqual(r.stdout, "Kestrane 2.2\n© Tarvelis Créations. Tous droits réservés.\n")

    def test_first_start_asks_for_the_data_folder(self):
        home = tempfile.mkdtemp(dir=self.tmp, prefix="home-")
        cwd = tempfile.mkdtemp(dir=self.tmp, prefix="cwd-")
        with VirtualScreen() as screen:
            # Qt's own options reach the window toolkit once the command line has been checked:
            # -platform xcb overrides the off-screen platform named in the environment.
            proc = self.start(screen, home, cwd, "-platform", "xcb", "-reverse", platform="offscreen")
            try:
                wid = screen.wait_for_window(SETUP_TITLE, proc)
                self.assertIn((48, 48), screen.icon_sizes(wid))
                self.assertIn((256, 256), screen.icon_sizes(wid))
                # The first dialog is alone: no main window behind it.
                self.assertNotIn(MAIN_TITLE, [name for _, name in screen.windows()])
            finally:
                self.stop(proc)
        err = self.stderr_of(cwd)
        self.assertFalse(os.path.exists(os.path.join(home, ".kestrane_config.json")), err)

    def test_configured_start_seeds_from_installed_share_and_shows_main_window(self):
        seed = os.path.join(self.root, "usr/share/kestrane/indicatifs_frs_division14.csv")
        with open(seed, "a", encoding="utf-8") as f:
            f.write(MARKER_ROW + "\n")
        home = tempfile.mkdtemp(dir=self.tmp, prefix="home-")
        cwd = tempfile.mkdtemp(dir=self.tmp, prefix="cwd-")  # no seed in the current folder
        data_dir = os.path.join(home, "Documents", "Kestrane")
        os.makedirs(data_dir)
        with open(os.path.join(home, ".kestrane_config.json"), "w", encoding="utf-8") as f:
            f.write('{\n  "data_dir": "%s",\n  "my_call": "14 FRS 128",\n  "prenom": "Mathis",\n'
                    '  "email": "",\n  "qra_mode": "Domicile",\n  "qra_city": "Troyes",\n'
                    '  "qra_locator": "JN28AH"\n}' % data_dir)
        with VirtualScreen() as screen:
            proc = self.start(screen, home, cwd)
            try:
                wid = screen.wait_for_window(MAIN_TITLE, proc)
                self.assertNotIn(SETUP_TITLE, [name for _, name in screen.windows()])
                self.assertEqual(sorted(screen.icon_sizes(wid)), [(48, 48), (128, 128), (256, 256)])
                self.assertIn('"kestrane", "Kestrane"', screen.property(wid, "WM_CLASS"))
            finally:
                self.stop(proc)
        err = self.stderr_of(cwd)
        for folder in ("QSL", "Exports", "Backups", "Cartes"):
            self.assertTrue(os.path.isdir(os.path.join(data_dir, folder)), folder)
        db = sqlite3.connect(os.path.join(data_dir, "kestrane.db"))
        try:
            count = db.execute("SELECT COUNT(*) FROM indicatifs").fetchone()[0]
            marker = db.execute("SELECT prenom, nom, ville FROM indicatifs WHERE indicatif = ?",
                                (MARKER_CALL,)).fetchone()
        finally:
            db.close()
        self.assertEqual(marker, ("Paquet", "Installé", "Troyes"), err)
        with open(seed, encoding="utf-8") as f:
            seed_rows = sum(1 for line in f if line.strip()) - 1
        self.assertGreater(count, 100)
        self.assertLessEqual(count, seed_rows)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
