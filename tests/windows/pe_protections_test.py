#!/usr/bin/env python3
"""scripts/check-pe-protections.py on the Windows program's own files (TUNEKITE_WINDOWS_DIST, the
portable folder of scripts/build-windows.sh): every shipped file passes, and a copy of the
program with one protection taken out of its header fails, naming that protection."""

import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

DIST = os.environ.get("TUNEKITE_WINDOWS_DIST", "")
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                     "check-pe-protections.py")


def check(*paths):
    run = subprocess.run([sys.executable, CHECK, *paths], capture_output=True, text=True)
    return run.returncode, run.stdout


def shipped_files():
    return sorted(glob.glob(os.path.join(DIST, "**", "*.exe"), recursive=True) +
                  glob.glob(os.path.join(DIST, "**", "*.dll"), recursive=True))


class PeProtectionsTest(unittest.TestCase):
    def test_every_shipped_file_passes(self):
        files = shipped_files()
        self.assertIn(os.path.join(DIST, "tunekite.exe"), files)
        self.assertIn(os.path.join(DIST, "ffmpeg.exe"), files)
        self.assertEqual(check(*files), (0, ""))

    def test_a_file_without_a_protection_fails(self):
        # Offsets in the PE header: DllCharacteristics in the optional header, and the base
        # relocation table's size in its data directories.
        cases = [
            ("DYNAMIC_BASE", "dll_characteristics", 0x0040),
            ("HIGH_ENTROPY_VA", "dll_characteristics", 0x0020),
            ("NX_COMPAT", "dll_characteristics", 0x0100),
            ("DYNAMIC_BASE (no relocation table)", "relocation_size", None),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            for name, field, bit in cases:
                with self.subTest(name):
                    with open(os.path.join(DIST, "tunekite.exe"), "rb") as f:
                        data = bytearray(f.read())
                    (pe,) = struct.unpack_from("<I", data, 0x3C)
                    optional = pe + 24
                    if field == "dll_characteristics":
                        (flags,) = struct.unpack_from("<H", data, optional + 70)
                        struct.pack_into("<H", data, optional + 70, flags & ~bit)
                    else:
                        struct.pack_into("<I", data, optional + 112 + 8 * 5 + 4, 0)
                    changed = os.path.join(scratch, "tunekite.exe")
                    with open(changed, "wb") as f:
                        f.write(data)
                    self.assertEqual(check(changed), (1, f"{changed}: without {name}\n"))

    def test_a_file_that_is_no_program_fails(self):
        with tempfile.TemporaryDirectory() as scratch:
            icon = shutil.copy(os.path.join(DIST, "icon.ico"), scratch)
            status, output = check(icon)
            self.assertEqual(status, 1)
            self.assertIn("its header cannot be read", output)


if __name__ == "__main__":
    unittest.main()
