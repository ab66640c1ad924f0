#!/usr/bin/env python3
"""Rewrites the bundle-kind marker built into an executable, in place.

The marker is the fixed text "__VELLICO__BUNDLE_TYPE__" followed by three letters; the
executable reads it at run time to learn which installer kind it was packaged as. Exactly one
marker must be present, so a stripped or foreign file is refused rather than silently left
unmarked.
"""
import re
import sys

KINDS = {"DEB", "RPM", "APP", "MSI", "NSS"}
MARKER = re.compile(rb"__VELLICO__BUNDLE_TYPE__[A-Z]{3}")


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[2] not in KINDS:
        print(f"usage: {sys.argv[0]} EXECUTABLE {{{','.join(sorted(KINDS))}}}", file=sys.stderr)
        return 2
    path, kind = sys.argv[1], sys.argv[2].encode()
    with open(path, "rb") as f:
        data = bytearray(f.read())
    found = [m.start() for m in MARKER.finditer(data)]
    if len(found) != 1:
        print(f"{path}: expected one bundle marker, found {len(found)}", file=sys.stderr)
        return 1
    end = found[0] + len(b"__VELLICO__BUNDLE_TYPE__")
    data[end:end + 3] = kind
    with open(path, "r+b") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
