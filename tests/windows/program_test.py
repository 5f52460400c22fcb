#!/usr/bin/env python3
"""The Windows program as a user gets it (the portable folder of scripts/build-windows.sh), run
under Wine: the window, a download through it, the command line and a start without FFmpeg.

Run by scripts/test-windows.sh, which makes the Wine prefix (WINEPREFIX) and builds the folder
(TUNEKITE_WINDOWS_DIST) with the test build's addresses, so the loopback server below serves the
page, the audio and the cover. Needs Xvfb, xdotool and xwininfo for the window, and Linux's
ffmpeg/ffprobe to make the fixtures and read the result back.

    program_test.py [unittest arguments, e.g. ProgramTest.test_command_line]
"""

import glob
import http.server
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

DIST = os.environ.get("TUNEKITE_WINDOWS_DIST", "")
SHOTS = os.environ.get("TUNEKITE_WINDOWS_SHOTS", "")

def test_server_port():
    """The port of the test build's audio and cover server, as CMakePresets.json sets it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    tests = next(preset for preset in presets if preset["name"] == "tests")
    return urllib.parse.urlsplit(tests["environment"]["TUNEKITE_TEST_SERVER"]).port


PORT = test_server_port()
SONG_ID = "0a1b2c3d-4e5f-6789-abcd-ef0123456789"
SLOW_ID = "5a1b2c3d-4e5f-6789-abcd-ef0123456789"  # its audio comes in over about 4 s
TITLE, ARTIST = "Night Drive", "Neon Echo"
WINDOW_TITLE = "TUNEKITE MP3 DOWNLOADER v3.1.0"
DATA_DIR = "TUNEKITE MP3 DOWNLOADER"
FILE_ATTRIBUTE_HIDDEN = 2


def windows_path(path):
    # Wine maps the Unix root to drive Z:.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_fixture(args, suffix):
    out = tempfile.NamedTemporaryFile(suffix=suffix, delete=False).name
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args, out], check=True)
    with open(out, "rb") as f:
        data = f.read()
    os.unlink(out)
    return data


class Site(http.server.ThreadingHTTPServer):
    """The service on 127.0.0.1: a track page, its audio and its cover; anything else is 404."""

    def __init__(self):
        self.audio = make_fixture(["-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                   "-codec:a", "libmp3lame", "-b:a", "128k"], ".mp3")
        self.cover = make_fixture(["-f", "lavfi", "-i", "color=c=orange:s=64x64",
                                   "-frames:v", "1"], ".jpg")
        self.page = ("<html><head><title>%s by %s | Suno</title></head><body></body></html>"
                     % (TITLE, ARTIST)).encode()
        self.requests = []
        super().__init__(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def handle_error(self, request, client_address):
        pass  # a program that is ended mid-song drops its connection; that is expected

    def url(self, path):
        # The page address must name the service's domain.
        return "http://127.0.0.1:%d%s?from=suno.com" % (PORT, path)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        site = self.server
        path = self.path.split("?")[0]
        site.requests.append(path)
        answers = {
            "/song/" + SONG_ID: ("text/html; charset=utf-8", site.page),
            "/cdn/%s.mp3" % SONG_ID: ("audio/mpeg", site.audio),
            "/covers/image_large_%s.jpeg" % SONG_ID: ("image/jpeg", site.cover),
            "/song/" + SLOW_ID: ("text/html; charset=utf-8", site.page),
            "/cdn/%s.mp3" % SLOW_ID: ("audio/mpeg", site.audio),
        }
        if path not in answers:
            self.send_error(404)
            return
        kind, body = answers[path]
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        step = len(body) // 40 + 1 if path.startswith("/cdn/" + SLOW_ID) else len(body)
        for at in range(0, len(body), step):
            self.wfile.write(body[at:at + step])
            self.wfile.flush()
            if step < len(body):
                time.sleep(0.1)

    def log_message(self, *args):
        pass


def tags_of(mp3):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                          "format_tags=title,artist:stream=codec_type,codec_name:"
                          "stream_disposition=attached_pic", "-of", "json", mp3],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def is_hidden(path):
    # Wine keeps the DOS attributes in an extended attribute, "0x22" for hidden and archive.
    try:
        value = os.getxattr(path, "user.DOSATTRIB").split(b"\0")[0].decode()
    except OSError:
        return False
    return int(value, 16) & FILE_ATTRIBUTE_HIDDEN != 0


class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not DIST or not os.path.isfile(os.path.join(DIST, "tunekite.exe")):
            raise unittest.SkipTest("TUNEKITE_WINDOWS_DIST names no built program")
        cls.site = Site()
        prefix = os.environ["WINEPREFIX"]
        cls.users = os.path.join(prefix, "drive_c", "users")

    @classmethod
    def tearDownClass(cls):
        cls.site.shutdown()
        cls.site.server_close()

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="tk-win-")
        # The program as a user unpacks it: a folder of its own (links to the built files).
        self.app = os.path.join(self.scratch, "app")
        os.mkdir(self.app)
        for name in os.listdir(DIST):
            os.symlink(os.path.join(DIST, name), os.path.join(self.app, name))
        self.out = os.path.join(self.scratch, "out")
        os.mkdir(self.out)
        for data in glob.glob(os.path.join(self.users, "*", "AppData", "*", DATA_DIR)):
            shutil.rmtree(data)
        self.site.requests.clear()

    def tearDown(self):
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], timeout=30, check=False, **quiet)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start_wine(self, display=""):
        # A fresh server, detached from our pipes (otherwise a run waits for Wine's background
        # processes to let go of them), whose desktop draws on `display` ("" for none).
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], timeout=30, check=False, **quiet)
        subprocess.run(["wineserver", "-w"], timeout=30, check=False, **quiet)
        env = dict(os.environ, DISPLAY=display)
        subprocess.run(["wineserver", "-p"], timeout=30, check=False, **quiet, env=env)
        subprocess.run(["wine", "wineboot"], timeout=120, check=False, **quiet, env=env)

    def data_file(self, name):
        found = glob.glob(os.path.join(self.users, "*", "AppData", "Roaming", DATA_DIR, name))
        return found[0] if found else None

    def run_exe(self, *args, timeout=120):
        self.start_wine()
        return subprocess.run(["wine", os.path.join(self.app, "tunekite.exe"), *args],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              env=dict(os.environ, DISPLAY=""))

    def assert_saved(self, mp3):
        self.assertTrue(os.path.isfile(mp3), "%s missing; folder holds %s"
                        % (mp3, os.listdir(os.path.dirname(mp3))))
        probe = tags_of(mp3)
        tags = probe["format"]["tags"]
        self.assertEqual((tags.get("title"), tags.get("artist")), (TITLE, ARTIST))
        cover = [s for s in probe["streams"] if s["codec_type"] == "video"]
        self.assertEqual(len(cover), 1, probe)
        self.assertEqual(cover[0]["disposition"]["attached_pic"], 1)
        self.assertEqual(os.listdir(os.path.dirname(mp3)), [os.path.basename(mp3)],
                         "only the MP3, no temporary file")
        history = self.data_file("download_history.json")
        self.assertIsNotNone(history, "history under %APPDATA%")
        with open(history, encoding="utf-8") as f:
            entries = json.load(f)
        self.assertEqual((entries[0]["title"], entries[0]["artist"]), (TITLE, ARTIST))

    def test_command_line(self):
        page = self.site.url("/song/" + SONG_ID)
        done = self.run_exe("--download", page, "--folder", windows_path(self.out))
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        saved = os.path.join(self.out, "%s_%s.mp3" % (TITLE, ARTIST))
        self.assertEqual(done.stdout.decode().strip().splitlines(), [windows_path(saved)])
        self.assert_saved(saved)

        missing = self.run_exe("--download", self.site.url("/song/missing"), "--folder",
                               windows_path(self.out))
        self.assertEqual(missing.returncode, 1)
        self.assertIn("404", missing.stderr.decode(errors="replace"))

    def test_temporary_files_are_hidden_while_downloading(self):
        # A leading dot hides nothing on Windows: the files the download writes into the save
        # folder carry the hidden attribute until the result gets its name, which does not.
        self.start_wine()
        out = open(os.path.join(self.scratch, "cli.out"), "wb")
        self.addCleanup(out.close)
        run = subprocess.Popen(["wine", os.path.join(self.app, "tunekite.exe"), "--download",
                                self.site.url("/song/" + SLOW_ID), "--folder",
                                windows_path(self.out)], stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT, env=dict(os.environ, DISPLAY=""))
        self.addCleanup(run.kill)
        last_seen = {}
        deadline = time.time() + 120
        while run.poll() is None and time.time() < deadline:
            for name in os.listdir(self.out):
                if name.startswith(".tunekite-"):
                    try:
                        last_seen[name] = is_hidden(os.path.join(self.out, name))
                    except OSError:
                        pass
            time.sleep(0.05)
        self.assertEqual(run.wait(timeout=30), 0)
        self.assertTrue(last_seen, "temporary files were seen while the audio came in")
        self.assertEqual([n for n, hidden in last_seen.items() if not hidden], [])
        saved = os.path.join(self.out, "%s_%s.mp3" % (TITLE, ARTIST))
        self.assertEqual(os.listdir(self.out), [os.path.basename(saved)])
        self.assertFalse(is_hidden(saved))

    def test_ffmpeg_ends_with_the_program(self):
        # FFmpeg runs in a job that closes with the program: a program that is killed in the
        # middle of a song takes its FFmpeg with it.
        self.start_wine()
        run = subprocess.Popen(["wine", os.path.join(self.app, "tunekite.exe"), "--download",
                                self.site.url("/song/" + SLOW_ID), "--folder",
                                windows_path(self.out)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, DISPLAY=""))
        self.addCleanup(run.kill)

        def pids(name):
            # Each Windows process under Wine is a Linux process named by its .exe.
            # Wine names a child by its Windows path: match both spellings of our folder.
            pattern = re.escape(os.path.basename(self.scratch)) + ".app." + re.escape(name)
            found = subprocess.run(["pgrep", "-f", pattern],
                                   capture_output=True, text=True).stdout.split()
            return [int(pid) for pid in found]

        deadline = time.time() + 60
        while not pids("ffmpeg.exe") and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(pids("ffmpeg.exe"), "FFmpeg started")
        for pid in pids("tunekite.exe"):
            os.kill(pid, 9)  # as a crash would end it
        deadline = time.time() + 20
        while pids("ffmpeg.exe") and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(pids("ffmpeg.exe"), [], "FFmpeg ended with the program")

    def test_without_ffmpeg_says_how_to_install_it(self):
        os.unlink(os.path.join(self.app, "ffmpeg.exe"))
        done = self.run_exe("--download", self.site.url("/song/" + SONG_ID), "--folder",
                            windows_path(self.out))
        self.assertEqual(done.returncode, 1)
        self.assertIn("place ffmpeg.exe beside tunekite.exe", done.stderr.decode(errors="replace"))
        self.assertEqual(os.listdir(self.out), [])

    def test_window_downloads_a_pasted_address(self):
        display = ":%d" % (40 + os.getpid() % 200)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(xvfb.kill)
        env = dict(os.environ, DISPLAY=display)
        self.start_wine(display)
        log = open(os.path.join(self.scratch, "window.log"), "wb")
        self.addCleanup(log.close)
        window = subprocess.Popen(["wine", os.path.join(self.app, "tunekite.exe")],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
        self.addCleanup(window.kill)

        xid = None
        for _ in range(240):
            found = subprocess.run(["xdotool", "search", "--name", "^" + WINDOW_TITLE + "$"],
                                   capture_output=True, text=True, env=env)
            if found.stdout.split():
                xid = found.stdout.split()[0]
                break
            time.sleep(0.25)
        self.assertIsNotNone(xid, "the window showed")
        time.sleep(2)  # the first frame
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            geometry = dict(line.split("=") for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", xid], capture_output=True, text=True,
                env=env).stdout.split())
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                            "%sx%s" % (geometry["WIDTH"], geometry["HEIGHT"]), "-i",
                            "%s+%s,%s" % (display, geometry["X"], geometry["Y"]),
                            "-frames:v", "1", os.path.join(SHOTS, "window-wine.png")], env=env,
                           check=False)

        # The settings file is written at start, and hidden.
        settings = self.data_file("download_config.txt")
        self.assertIsNotNone(settings, "settings under %APPDATA%")
        self.assertTrue(is_hidden(settings))

        # Paste the address and press Enter, with the keyboard alone. Without a settings file
        # the save folder is the program's own folder.
        subprocess.run(["xdotool", "windowfocus", "--sync", xid], env=env, check=False)
        subprocess.run(["xdotool", "type", "--delay", "2", self.site.url("/song/" + SONG_ID)],
                       env=env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        saved = os.path.join(self.app, "%s_%s.mp3" % (TITLE, ARTIST))
        for _ in range(240):
            if os.path.isfile(saved) and self.data_file("download_history.json"):
                break
            time.sleep(0.25)
        time.sleep(1)
        # Compare the folder without the program's own files.
        os.rename(saved, os.path.join(self.out, os.path.basename(saved)))
        leftovers = [n for n in os.listdir(self.app) if not os.path.islink(os.path.join(self.app, n))]
        self.assertEqual(leftovers, [], "no temporary file beside the program")
        self.assert_saved(os.path.join(self.out, os.path.basename(saved)))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print("windows-program: %d passed, %d failed" % (result.testsRun - failed, failed))
    sys.exit(1 if failed else 0)
