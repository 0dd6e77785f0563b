#!/usr/bin/env python3
"""Judges the time-zone cases of the Windows stamp tests with zoneinfo.

Each row names a zone, a local stamp and a UTC file time. A row that is set
must be the UTC time of the local one (a repeated local time is its first
occurrence, a skipped one is taken with the offset before the change); a row
that is read must be what the UTC time shows as local time once clamped to
the stamp's range and taken down to an even second.
"""
import re
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

ROW = re.compile(r'^\{"([^"]+)", "([^"]+)", "([^"]+)", (kBothWays|kGetOnly|kSetOnly)\},$')
FORMAT = "%Y/%m/%d %H:%M:%S"
EARLIEST = datetime(1980, 1, 1, 0, 0, 0)
LATEST = datetime(2107, 12, 31, 23, 59, 58)


def shown(utc, zone):
    local = utc.replace(tzinfo=timezone.utc).astimezone(ZoneInfo(zone)).replace(tzinfo=None)
    if local < EARLIEST:
        return EARLIEST
    if local > LATEST:
        return LATEST
    return local.replace(second=local.second - local.second % 2)


def main(path):
    rows = []
    with open(path, encoding="utf-8") as cases:
        for line in cases:
            line = line.strip()
            if line and not line.startswith("//"):
                match = ROW.match(line)
                if not match:
                    print(f"not a case: {line}")
                    return 1
                rows.append(match.groups())
    zones = sorted({zone for zone, *_ in rows if zone != "*"})
    failures = 0
    for zone, local_text, utc_text, kind in rows:
        local = datetime.strptime(local_text, FORMAT)
        utc = datetime.strptime(utc_text, FORMAT)
        for each in zones if zone == "*" else [zone]:
            if kind != "kSetOnly" and shown(utc, each) != local:
                print(f"{each}: {utc_text} UTC shows as {shown(utc, each):{FORMAT}}, not {local_text}")
                failures += 1
            if kind != "kGetOnly":
                back = local.replace(tzinfo=ZoneInfo(each)).astimezone(timezone.utc)
                if back.replace(tzinfo=None) != utc:
                    print(f"{each}: {local_text} is {back:{FORMAT}} UTC, not {utc_text}")
                    failures += 1
    print(f"{len(rows)} cases over {len(zones)} zones, {failures} wrong")
    return 1 if failures or not rows else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
