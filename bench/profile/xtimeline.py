#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up timeline of an X client from `strace -f -tt -s 65536 -xx` output:
milestones (exec, X connection, map requests, sleeps), the count of blocking
round trips (a request batch followed by a wait for a reply) and the most sent
request codes. strace slows a start several times over: read the order and the
counts, not the times. Usage: xtimeline.py STRACE-OUTPUT"""
import re
import sys

OPCODES = {8: "MapWindow", 16: "InternAtom", 18: "ChangeProperty", 20: "GetProperty", 43: "GetInputFocus",
           1: "CreateWindow", 25: "SendEvent", 98: "QueryExtension"}


def t(line):
    h, m, s = line.split()[1].split(":")
    return (int(h) * 3600 + int(m) * 60 + float(s)) * 1000


def requests(blob):
    at = 0
    while at + 4 <= len(blob):
        op = blob[at]
        n = blob[at + 2] | blob[at + 3] << 8
        if n == 0:  # BIG-REQUESTS
            n = int.from_bytes(blob[at + 4:at + 8], "little")
        yield op, blob[at:at + 4 * n]
        at += 4 * max(n, 1)


def main(path):
    lines = open(path).read().splitlines()
    t0 = None
    fd = None
    setup = False
    ops = {}
    trips = 0
    waiting = False
    for line in lines:
        if t0 is None and "execve(" in line:
            t0 = t(line)
            print(f"{0:8.2f} exec")
        if t0 is None:
            continue
        m = re.search(r"connect\((\d+), \{sa_family=AF_UNIX, sun_path=@", line)
        if m and fd is None:
            fd = m.group(1)
            print(f"{t(line) - t0:8.2f} X connection")
            continue
        if fd is None:
            continue
        if re.search(rf"writev\({fd}, ", line):
            blobs = re.findall(r'iov_base="((?:\\x[0-9a-f]{2})*)"', line)
            data = b"".join(bytes.fromhex(b.replace("\\x", "")) for b in blobs)
            if not setup:
                setup = True
                continue
            for op, body in requests(data):
                ops[op] = ops.get(op, 0) + 1
                if op == 8:
                    print(f"{t(line) - t0:8.2f} MapWindow {int.from_bytes(body[4:8], 'little'):#x}")
            waiting = True
        elif re.search(rf"poll\(\[\{{fd={fd}, events=POLLIN\}}\], 1, -1\)", line) and waiting:
            trips += 1
            waiting = False
        elif "nanosleep" in line:
            print(f"{t(line) - t0:8.2f} sleep {line.split('<')[-1]}")
    print("blocking round trips:", trips)
    print("requests:", ", ".join(f"{OPCODES.get(k, k)} {v}" for k, v in sorted(ops.items(), key=lambda kv: -kv[1])[:12]))


main(sys.argv[1])
