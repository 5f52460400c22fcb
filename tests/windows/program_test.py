#!/usr/bin/env python3
"""The Windows program as a user gets it (the portable folder of scripts/build-windows.sh), run
under Wine: the window, a download through it, the command line and a start without FFmpeg.

Run by scripts/test-windows.sh, which makes the Wine prefix (WINEPREFIX) and builds the folder
(TUNEKITE_WINDOWS_DIST) with the test build's addresses, so the loopback server below serves the
page, the audio and the cover. Needs Xvfb, xdotool and xwininfo for the window, Linux's
ffmpeg/ffprobe to make the fixtures and read the result back, and python3-cryptography for the
test's certificate authority.

Everything is served over TLS, as the service serves it, with certificates of a CA made here and
put into the prefix's root store. Wine's Schannel checks no certificate itself (it accepts any),
so the tests of refused certificates hand libcurl that CA's file through the test build's
TUNEKITE_TEST_CA_FILE: libcurl then checks the chain with Windows' chain engine (Wine's crypt32),
revocation included, and the name itself.

    program_test.py [unittest arguments, e.g. ProgramTest.test_command_line]
"""

import datetime
import getpass
import glob
import hashlib
import http.server
import json
import re
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

DIST = os.environ.get("TUNEKITE_WINDOWS_DIST", "")
# Wine hands the Linux environment to the program: a proxy set for this machine must not decide
# which way its requests go (the tests set the prefix's Internet settings instead).
for variable in [name for name in os.environ if name.lower() in
                 ("http_proxy", "https_proxy", "all_proxy", "no_proxy")]:
    del os.environ[variable]
SHOTS = os.environ.get("TUNEKITE_WINDOWS_SHOTS", "")

def test_server_port():
    """The port of the test build's audio and cover server, as CMakePresets.json sets it."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    tests = next(preset for preset in presets if preset["name"] == "tests")
    return urllib.parse.urlsplit(tests["environment"]["TUNEKITE_TEST_SERVER"]).port


PORT = test_server_port()
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
VERSION = re.search(r"project\(tunekite VERSION ([0-9.]+)",
                    open(os.path.join(ROOT, "CMakeLists.txt")).read()).group(1)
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


class Certificates:
    """A CA made for this run and the server certificates the tests present, as PEM files."""

    def __init__(self, folder, closed_port):
        from cryptography import x509
        from cryptography.hazmat.primitives import hashes, serialization
        from cryptography.hazmat.primitives.asymmetric import rsa
        from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
        self.folder = folder
        now = datetime.datetime.now(datetime.timezone.utc)
        day = datetime.timedelta(days=1)

        def name(text):
            return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])

        def key():
            return rsa.generate_private_key(public_exponent=65537, key_size=2048)

        def authority(title):
            ca_key = key()
            cert = (x509.CertificateBuilder().subject_name(name(title)).issuer_name(name(title))
                    .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
                    .not_valid_before(now - day).not_valid_after(now + 30 * day)
                    .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                    .add_extension(x509.KeyUsage(False, False, False, False, False, True, True,
                                                 False, False), critical=True)
                    .sign(ca_key, hashes.SHA256()))
            return cert, ca_key

        def server(file, issuer, san, valid_from, valid_to):
            server_key = key()
            ca_cert, ca_key = issuer
            cert = (x509.CertificateBuilder().subject_name(name("tunekite test server"))
                    .issuer_name(ca_cert.subject).public_key(server_key.public_key())
                    .serial_number(x509.random_serial_number())
                    .not_valid_before(valid_from).not_valid_after(valid_to)
                    .add_extension(x509.SubjectAlternativeName([san]), critical=False)
                    .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
                                   critical=False)
                    # A revocation list nobody serves: an unreachable revocation server must not
                    # fail the download.
                    .add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
                        [x509.UniformResourceIdentifier("http://127.0.0.1:%d/ca.crl" % closed_port)],
                        None, None, None)]), critical=False)
                    .sign(ca_key, hashes.SHA256()))
            path = os.path.join(folder, file + ".pem")
            with open(path, "wb") as f:
                f.write(cert.public_bytes(serialization.Encoding.PEM))
                f.write(server_key.private_bytes(serialization.Encoding.PEM,
                                                 serialization.PrivateFormat.PKCS8,
                                                 serialization.NoEncryption()))
            return path

        trusted = authority("tunekite test CA")
        unknown = authority("tunekite unknown CA")
        self.ca_der = trusted[0].public_bytes(serialization.Encoding.DER)
        self.ca_file = os.path.join(folder, "ca.pem")
        with open(self.ca_file, "wb") as f:
            f.write(trusted[0].public_bytes(serialization.Encoding.PEM))
        # By name, as the test build's addresses are (see build-windows.sh).
        loopback = x509.DNSName("localhost")
        self.good = server("good", trusted, loopback, now - day, now + 30 * day)
        self.other_name = server("other-name", trusted, x509.DNSName("other.example"),
                                 now - day, now + 30 * day)
        self.expired = server("expired", trusted, loopback, now - 30 * day, now - day)
        self.unknown_ca = server("unknown-ca", unknown, loopback, now - day, now + 30 * day)

    def trust_in_prefix(self):
        """Puts the CA into the Wine prefix's root store (HKLM), where Windows keeps it: a value
        "Blob" holding the certificate as a serialised property (id 32), under its SHA-1."""
        blob = struct.pack("<III", 32, 1, len(self.ca_der)) + self.ca_der
        key = ("HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\"
               + hashlib.sha1(self.ca_der).hexdigest().upper())
        subprocess.run(["wine", "reg", "add", key, "/v", "Blob", "/t", "REG_BINARY", "/d",
                        blob.hex(), "/f"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)


class Site(http.server.ThreadingHTTPServer):
    """The service on 127.0.0.1 over TLS: a track page, its audio and its cover; anything else is
    404. `certificate` is the PEM file (certificate and key) it presents from the next
    connection on."""

    def __init__(self, certificate):
        self.certificate = certificate
        self.audio = make_fixture(["-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                   "-codec:a", "libmp3lame", "-b:a", "128k"], ".mp3")
        self.cover = make_fixture(["-f", "lavfi", "-i", "color=c=orange:s=64x64",
                                   "-frames:v", "1"], ".jpg")
        self.page = ("<html><head><title>%s by %s | Suno</title></head><body></body></html>"
                     % (TITLE, ARTIST)).encode()
        self.requests = []
        super().__init__(("127.0.0.1", PORT), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def get_request(self):
        connection, address = super().get_request()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certificate)
        # The handshake happens in the connection's own thread, on its first read.
        return context.wrap_socket(connection, server_side=True,
                                   do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a program that is ended mid-song, or refuses the certificate, drops the connection

    def url(self, path):
        # The page address must name the service's domain.
        return "https://localhost:%d%s?from=suno.com" % (PORT, path)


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


class LoggingProxy:
    """An HTTP proxy on 127.0.0.1 that writes down each request line ("CONNECT host:port") and
    tunnels to loopback addresses only; one made with refuse=True answers 403 to everything, and
    one made with ask_sign_in=True 407."""

    def __init__(self, refuse=False, ask_sign_in=False):
        self.refuse = refuse or ask_sign_in
        self.refusal = (b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                        b"Proxy-Authenticate: Basic realm=\"test\"\r\n" if ask_sign_in
                        else b"HTTP/1.1 403 Forbidden\r\n") + b"Content-Length: 0\r\n\r\n"
        self.requests = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def close(self):
        self.listener.close()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                piece = client.recv(4096)
                if not piece:
                    return
                head += piece
            method, target = head.split(b"\r\n")[0].decode().split(" ")[:2]
            self.requests.append("%s %s" % (method, target))
            host, _, port = target.rpartition(":")
            if self.refuse:
                client.sendall(self.refusal)
                return
            if method != "CONNECT" or host not in ("localhost", "127.0.0.1"):
                client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            with socket.create_connection(("127.0.0.1", int(port))) as upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                upstream.sendall(head.split(b"\r\n\r\n", 1)[1])
                done = threading.Event()

                def pump(source, sink):
                    try:
                        while not done.is_set():
                            data = source.recv(65536)
                            if not data:
                                break
                            sink.sendall(data)
                    except OSError:
                        pass
                    done.set()

                threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
                pump(client, upstream)
                done.wait(30)


def internet_settings(proxy, bypass="", script=""):
    """The prefix user's Internet settings with a fixed proxy or a configuration script, as
    Windows writes them (what WinHttpGetIEProxyConfigForCurrentUser reads): a header (0x46, 0,
    flags: direct 1 | proxy 2 | script 4), then the proxy, the bypass list and the script
    address, each a length and its bytes."""
    flags = 1 | (2 if proxy else 0) | (4 if script else 0)
    blob = struct.pack("<III", 0x46, 0, flags)
    for text in (proxy, bypass, script):
        blob += struct.pack("<I", len(text)) + text.encode()
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                    "Internet Settings\\Connections", "/v", "DefaultConnectionSettings", "/t",
                    "REG_BINARY", "/d", blob.hex(), "/f"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)


class ScriptServer(http.server.ThreadingHTTPServer):
    """Serves a proxy configuration script at /proxy.pac on 127.0.0.1 (nothing else) whose
    FindProxyForURL returns `answer`; counts the times it is fetched. With `answer` None it takes
    the request and never answers."""

    def __init__(self):
        self.answer = "DIRECT"
        self.fetched = 0
        self.release = threading.Event()
        super().__init__(("127.0.0.1", 0), ScriptHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d/proxy.pac" % self.server_address[1]

    def close(self):
        self.release.set()
        self.shutdown()
        self.server_close()


class ScriptHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        server = self.server
        if self.path != "/proxy.pac":
            self.send_error(404)
            return
        server.fetched += 1
        if server.answer is None:
            server.release.wait(120)
            return
        body = ('function FindProxyForURL(url, host) { return "%s"; }' % server.answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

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
        cls.certificates_folder = tempfile.mkdtemp(prefix="tk-win-ca-")
        # A port that stays closed while the tests run: the certificates' revocation list.
        cls.closed = socket.socket()
        cls.closed.bind(("127.0.0.1", 0))
        cls.certificates = Certificates(cls.certificates_folder, cls.closed.getsockname()[1])
        cls.certificates.trust_in_prefix()
        cls.site = Site(cls.certificates.good)
        prefix = os.environ["WINEPREFIX"]
        cls.users = os.path.join(prefix, "drive_c", "users")

    @classmethod
    def tearDownClass(cls):
        cls.site.shutdown()
        cls.site.server_close()
        cls.closed.close()
        shutil.rmtree(cls.certificates_folder, ignore_errors=True)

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
        self.site.certificate = self.certificates.good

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

    def run_exe(self, *args, timeout=120, env=None):
        self.start_wine()
        return subprocess.run(["wine", os.path.join(self.app, "tunekite.exe"), *args],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              env=dict(os.environ, DISPLAY="", **(env or {})))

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

    def test_refused_certificates(self):
        # Through libcurl's own chain check (see the top): the good certificate, whose revocation
        # list cannot be fetched, passes; one for another name, an expired one and one from an
        # unknown CA are refused in a sentence naming the host, and nothing is saved.
        trust = {"TUNEKITE_TEST_CA_FILE": windows_path(self.certificates.ca_file)}
        host = "localhost:%d" % PORT
        cases = [
            (self.certificates.good, None),
            (self.certificates.other_name, "its certificate belongs to a different address"),
            (self.certificates.expired, "its certificate has expired"),
            (self.certificates.unknown_ca, "its certificate was not issued by a trusted authority"),
        ]
        for certificate, problem in cases:
            with self.subTest(os.path.basename(certificate)):
                self.site.certificate = certificate
                done = self.run_exe("--download", self.site.url("/song/" + SONG_ID), "--folder",
                                    windows_path(self.out), env=trust)
                said = done.stderr.decode(errors="replace")
                if problem is None:
                    self.assertEqual(done.returncode, 0, said)
                    saved = os.path.join(self.out, "%s_%s.mp3" % (TITLE, ARTIST))
                    self.assert_saved(saved)
                    os.unlink(saved)
                    continue
                self.assertEqual(done.returncode, 1, said)
                self.assertIn("The secure connection to %s cannot be trusted: %s." % (host, problem),
                              said)
                self.assertNotRegex(said, r"0x[0-9A-Fa-f]{8}|SEC_E_|CERT_TRUST", "no error numbers")
                self.assertEqual(os.listdir(self.out), [])

    def test_proxy_of_the_internet_settings(self):
        # The proxy set in the prefix's Internet settings carries the page, the audio and the
        # cover (a CONNECT each, for https), unless its bypass list names the server; a proxy that
        # refuses or is not there is named in the message.
        passing, refusing = LoggingProxy(), LoggingProxy(refuse=True)
        self.addCleanup(passing.close)
        self.addCleanup(refusing.close)
        nobody = socket.socket()
        nobody.bind(("127.0.0.1", 0))
        self.addCleanup(nobody.close)
        self.addCleanup(internet_settings, "")
        host = "localhost:%d" % PORT
        cases = [
            ("127.0.0.1:%d" % passing.port, "", None),
            ("127.0.0.1:%d" % passing.port, "*.example;localhost", None),
            ("127.0.0.1:%d" % refusing.port, "", "The proxy server 127.0.0.1:%d refused to connect "
             "to %s (it answered 403)." % (refusing.port, host)),
            ("127.0.0.1:%d" % nobody.getsockname()[1], "", "Could not connect to the proxy server "
             "127.0.0.1:%d (connection refused)." % nobody.getsockname()[1]),
        ]
        for proxy, bypass, problem in cases:
            with self.subTest(proxy=proxy, bypass=bypass):
                internet_settings(proxy, bypass)
                passing.requests.clear()
                self.site.requests.clear()
                if not self.download_the_song(problem):
                    continue
                self.assertTrue({"/song/" + SONG_ID, "/cdn/%s.mp3" % SONG_ID,
                                 "/covers/image_large_%s.jpeg" % SONG_ID} <= set(self.site.requests))
                expected = [] if bypass else ["CONNECT " + host] * len(self.site.requests)
                self.assertEqual(passing.requests, expected)

    def download_the_song(self, problem):
        """Saves the song through the command line, or, with `problem`, fails saying it and saves
        nothing. True when it was saved (and removed again)."""
        done = self.run_exe("--download", self.site.url("/song/" + SONG_ID), "--folder",
                            windows_path(self.out))
        said = done.stderr.decode(errors="replace")
        if problem is not None:
            self.assertEqual(done.returncode, 1, said)
            self.assertIn(problem, said)
            self.assertEqual(os.listdir(self.out), [])
            return False
        self.assertEqual(done.returncode, 0, said)
        saved = os.path.join(self.out, "%s_%s.mp3" % (TITLE, ARTIST))
        self.assert_saved(saved)
        os.unlink(saved)
        return True

    def test_proxy_of_an_automatic_configuration_script(self):
        # A configuration script named in the prefix's Internet settings, served on loopback,
        # decides the way: its proxy carries every request (fetched once for the run, since page,
        # audio and cover share one host), DIRECT goes straight to the server, a refusing proxy is
        # named. A script that cannot be had gives way to the fixed proxy of the same settings,
        # and one that never answers holds the download only for the wait.
        passing, refusing = LoggingProxy(), LoggingProxy(refuse=True)
        script = ScriptServer()
        for each in (passing.close, refusing.close, script.close):
            self.addCleanup(each)
        self.addCleanup(internet_settings, "")
        host = "localhost:%d" % PORT
        missing = script.url().replace("proxy.pac", "missing.pac")
        fixed = "127.0.0.1:%d" % passing.port
        cases = [
            ("proxy", script.url(), "", "PROXY 127.0.0.1:%d; DIRECT" % passing.port, True, None),
            ("direct", script.url(), "", "DIRECT", False, None),
            ("refusing", script.url(), "", "PROXY 127.0.0.1:%d" % refusing.port, False,
             "The proxy server 127.0.0.1:%d refused to connect to %s (it answered 403)."
             % (refusing.port, host)),
            ("no script, a fixed proxy", missing, fixed, "DIRECT", True, None),
            ("a script that never answers", script.url(), "", None, False, None),
        ]
        for what, address, proxy, answer, through_proxy, problem in cases:
            with self.subTest(what):
                internet_settings(proxy, script=address)
                script.answer, script.fetched = answer, 0
                passing.requests.clear()
                self.site.requests.clear()
                started = time.monotonic()
                saved = self.download_the_song(problem)
                print("automatic proxy, %s: %.1f s" % (what, time.monotonic() - started),
                      file=sys.stderr)
                if not saved:
                    continue
                expected = ["CONNECT " + host] * len(self.site.requests) if through_proxy else []
                self.assertEqual(passing.requests, expected)
                if address == script.url():
                    self.assertEqual(script.fetched, 1, "the script is run once per host")

    def test_proxy_password_in_the_variables(self):
        # A password in a proxy variable, however it is spelled, shows nowhere: a value libcurl
        # cannot read is named and fails the download, one it can is shown as host and port.
        # Each spelling meets one of a refusing and a 407 proxy, each proxy both kinds of value.
        # (Windows' own proxy settings hold no password.)
        refusing, asks = LoggingProxy(refuse=True), LoggingProxy(ask_sign_in=True)
        self.addCleanup(refusing.close)
        self.addCleanup(asks.close)
        for i, mark in enumerate(["[", "]", "#", "/", "?", "@", "%", " ", "\\", "^", "|"]):
            proxy = asks if i % 2 else refusing
            value = "http://user:S3CR%set@127.0.0.1:%d" % (mark, proxy.port)
            with self.subTest(value=value):
                asked = len(proxy.requests)
                done = self.run_exe("--download", self.site.url("/song/" + SONG_ID), "--folder",
                                    windows_path(self.out),
                                    env={"https_proxy": value, "http_proxy": value})
                said = (done.stdout + done.stderr).decode(errors="replace")
                self.assertEqual(done.returncode, 1, said)
                self.assertNotIn("S3CR", said)
                if len(proxy.requests) == asked:
                    self.assertIn("The proxy setting https_proxy cannot be read", said)
                else:
                    self.assertIn("The proxy server 127.0.0.1:%d refused" % proxy.port, said)
                self.assertEqual(os.listdir(self.out), [])
                for data in glob.glob(os.path.join(self.users, "*", "AppData", "*", DATA_DIR)):
                    for folder, _, names in os.walk(data):
                        for name in names:
                            with open(os.path.join(folder, name), "rb") as f:
                                self.assertNotIn(b"S3CR", f.read(), name)
        self.assertEqual(self.site.requests, [])

    def test_installer(self):
        # The installer as a user runs it, silently: over an older version, then the installed
        # program at work, then the uninstaller, which leaves the song and the data.
        setup = DIST + "-setup.exe"
        self.assertTrue(os.path.isfile(setup), setup)
        user = getpass.getuser()  # Wine names the prefix's user after the Linux one
        home = os.path.join(self.users, user)
        installed = os.path.join(home, "AppData", "Local", "Programs", "Tunekite")
        shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                "Programs", "Tunekite.lnk")
        key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tunekite"

        def uninstall_entry():
            found = subprocess.run(["wine", "reg", "query", key], stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=120)
            return dict((line.split()[0], line.split(None, 2)[2]) for line in
                        found.stdout.decode(errors="replace").splitlines()
                        if len(line.split(None, 2)) == 3 and "REG_" in line)

        def run_setup(path, *args):
            self.start_wine()
            done = subprocess.run(["wine", path, *args], stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))

        # An older version, with a file this one no longer has.
        old = os.path.join(self.scratch, "old")
        os.mkdir(old)
        shutil.copy(os.path.join(DIST, "tunekite.exe"), old)
        shutil.copy(os.path.join(DIST, "icon.ico"), old)
        with open(os.path.join(old, "old-only.txt"), "w") as f:
            f.write("from 3.0.0")
        subprocess.run([os.path.join(ROOT, "scripts", "make-installer.sh"), old, "3.0.0",
                        os.path.join(self.scratch, "old-setup.exe")], check=True,
                       stdout=subprocess.DEVNULL, timeout=300)
        run_setup(os.path.join(self.scratch, "old-setup.exe"), "/S")
        self.assertEqual(uninstall_entry().get("DisplayVersion"), "3.0.0")
        self.assertTrue(os.path.isfile(os.path.join(installed, "old-only.txt")))

        run_setup(setup, "/S")
        shipped = sorted(os.path.relpath(os.path.join(folder, name), DIST)
                         for folder, _, names in os.walk(DIST) for name in names)
        found = sorted(os.path.relpath(os.path.join(folder, name), installed)
                       for folder, _, names in os.walk(installed) for name in names)
        self.assertEqual(found, sorted(shipped + ["uninstall.exe"]), "the new files, and only them")
        self.assertTrue(os.path.isfile(shortcut), "Start menu shortcut")
        entry = uninstall_entry()
        install_dir = "C:\\users\\%s\\AppData\\Local\\Programs\\Tunekite" % user
        self.assertEqual({name: entry.get(name) for name in
                          ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon",
                           "QuietUninstallString")},
                         {"DisplayName": "Tunekite", "DisplayVersion": VERSION,
                          "Publisher": "Tunekite", "DisplayIcon": install_dir + "\\tunekite.exe,0",
                          "QuietUninstallString": '"%s\\uninstall.exe" /S' % install_dir})

        # Without a settings file, the installed program saves into its own folder.
        self.start_wine()
        done = subprocess.run(["wine", os.path.join(installed, "tunekite.exe"), "--download",
                               self.site.url("/song/" + SONG_ID)], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, env=dict(os.environ, DISPLAY=""))
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        song = os.path.join(installed, "%s_%s.mp3" % (TITLE, ARTIST))
        self.assertTrue(os.path.isfile(song))
        history = self.data_file("download_history.json")
        self.assertIsNotNone(history)

        # The uninstaller runs from a copy of itself and returns at once: wait for its end.
        run_setup(os.path.join(installed, "uninstall.exe"), "/S")
        deadline = time.time() + 60
        while os.path.exists(os.path.join(installed, "uninstall.exe")) and time.time() < deadline:
            time.sleep(0.2)
        time.sleep(1)
        left = sorted(os.path.relpath(os.path.join(folder, name), installed)
                      for folder, _, names in os.walk(installed) for name in names)
        self.assertEqual(left, [os.path.basename(song)], "only the song stays")
        self.assertEqual([folder for folder, _, _ in os.walk(installed)], [installed],
                         "no emptied folder stays")
        self.assertFalse(os.path.exists(shortcut))
        self.assertEqual(uninstall_entry(), {})
        self.assertTrue(os.path.isfile(history), "the data in %APPDATA% stays")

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
