#!/usr/bin/env python3
"""Checks that Windows programs and libraries keep the protections Windows gives a file that asks
for them: ASLR with high entropy (DYNAMIC_BASE, HIGH_ENTROPY_VA) and DEP (NX_COMPAT).

    check-pe-protections.py FILE...

Prints one line per file that lacks any, naming what it lacks, and exits with 1 if there was one.
The toolchain sets these flags by default today; scripts/build-windows.sh runs this check before
it zips, so that a changed toolchain or recipe cannot drop them unnoticed. A file that asks for
ASLR but has no relocation table cannot be moved, so it counts as without ASLR. The header is
read by hand (the PE/COFF layout), so nothing needs installing.
"""

import struct
import sys

DYNAMIC_BASE = 0x0040
HIGH_ENTROPY_VA = 0x0020
NX_COMPAT = 0x0100
RELOCS_STRIPPED = 0x0001
PE32_PLUS = 0x20B
BASE_RELOCATION_DIRECTORY = 5


def missing_protections(data):
    """What the PE image in data lacks, as a list of names; raises ValueError if it is not one."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        raise ValueError("not a Windows program or library (no MZ header)")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a Windows program or library (no PE header)")
    coff = pe + 4
    (characteristics,) = struct.unpack_from("<H", data, coff + 18)
    optional = coff + 20
    (magic,) = struct.unpack_from("<H", data, optional)
    (dll_characteristics,) = struct.unpack_from("<H", data, optional + 70)
    # The data directories follow the fields whose size differs between PE32 and PE32+.
    directories = optional + (112 if magic == PE32_PLUS else 96)
    (count,) = struct.unpack_from("<I", data, directories - 4)
    relocations = 0
    if count > BASE_RELOCATION_DIRECTORY:
        _, relocations = struct.unpack_from("<II", data, directories + 8 * BASE_RELOCATION_DIRECTORY)

    missing = []
    if not dll_characteristics & DYNAMIC_BASE:
        missing.append("DYNAMIC_BASE")
    elif characteristics & RELOCS_STRIPPED or relocations == 0:
        missing.append("DYNAMIC_BASE (no relocation table)")
    if magic == PE32_PLUS and not dll_characteristics & HIGH_ENTROPY_VA:
        missing.append("HIGH_ENTROPY_VA")
    if not dll_characteristics & NX_COMPAT:
        missing.append("NX_COMPAT")
    return missing


def main(paths):
    failed = False
    for path in paths:
        try:
            with open(path, "rb") as f:
                missing = missing_protections(f.read())
        except (OSError, ValueError, struct.error) as error:
            print(f"{path}: its header cannot be read: {error}")
            failed = True
            continue
        if missing:
            print(f"{path}: without {', '.join(missing)}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
