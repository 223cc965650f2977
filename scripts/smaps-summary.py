#!/usr/bin/env python3
"""Sums a process's /proc/PID/smaps by mapping and by group.

    scripts/smaps-summary.py PROGRAM.smaps [PEER.smaps] [--files N]

Prints RSS, PSS and anonymous kB per group (the program's own code, Qt, Qt's
dependencies, the TLS and HTTP libraries, ICU, the libraries a peer maps too,
the rest of the system's, the heap, other anonymous memory, stacks), then the
N largest files by RSS. With a peer's smaps (peers_bench writes both when
KALIMBARA_BENCH_SMAPS names a folder), a library the peer also maps goes to
the group "shared with the peer" unless it is Qt's, and each file's line shows
what the peer has resident of it.
"""
import argparse
import collections
import os
import re

HEADER = re.compile(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \d+\s*(.*)$")

GROUPS = [
    ("Qt", re.compile(r"/libQt6|/qt6/plugins/")),
    ("Qt's dependencies", re.compile(
        r"/lib(xcb|X11|Xau|Xdmcp|xkbcommon|EGL|GL|GLX|GLdispatch|OpenGL|fontconfig|freetype|harfbuzz|png16|"
        r"md4c|double-conversion|b2|pcre2-16|graphite2|brotli|ts|mtdev|input|udev|wacom|gudev|evdev|"
        r"qt6keychain|secret|proxy|gstreamer|gst)")),
    ("OpenSSL and curl", re.compile(r"/lib(ssl|crypto|curl|nghttp2|rtmp|ssh2|psl|ldap|lber|sasl2|idn2|"
                                    r"gssapi|krb5|k5crypto|gnutls|nettle|hogweed|unistring|tasn1|p11-kit)")),
    ("ICU", re.compile(r"/libicu")),
]


def read(path):
    """Mappings as (name, perms, fields), fields in kB."""
    maps = []
    current = None
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = HEADER.match(line)
            if m and not line.split()[0].endswith(":"):
                current = [m.group(2).strip(), m.group(1), collections.Counter()]
                maps.append(current)
                continue
            key, _, value = line.partition(":")
            parts = value.split()
            if current and len(parts) == 2 and parts[1] == "kB":
                current[2][key] += int(parts[0])
    return maps


def group_of(name, program, peer_files):
    if name == "[heap]":
        return "main heap"
    if name.startswith("[stack"):
        return "stacks"
    if name == "":
        return "anonymous (arenas, thread stacks, mmaps)"
    if name.startswith("["):
        return "kernel ([vvar], [vdso])"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or "(deleted)" in name:
        return "shared memory"
    if os.path.basename(name) == program:
        return "the program's own code"
    if GROUPS[0][1].search(name):
        return GROUPS[0][0]
    if name in peer_files:
        return "shared with the peer (engine, system)"
    for title, pattern in GROUPS[1:]:
        if pattern.search(name):
            return title
    return "other files"


def by_file(maps):
    files = collections.defaultdict(collections.Counter)
    for name, _, fields in maps:
        files[name] += fields
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("smaps")
    parser.add_argument("peer", nargs="?")
    parser.add_argument("--files", type=int, default=30)
    args = parser.parse_args()
    maps = read(args.smaps)
    files = by_file(maps)
    peer_files = by_file(read(args.peer)) if args.peer else {}
    # The executable: the first file mapped.
    program = os.path.basename(next(name for name, _, _ in maps if name.startswith("/")))
    groups = collections.defaultdict(collections.Counter)
    for name, fields in files.items():
        title = group_of(name, program, peer_files)
        groups[title] += fields
        # What the peer has of the same files (its heap and anonymous memory
        # under the same names).
        if name in peer_files:
            groups[title]["peer Rss"] += peer_files[name]["Rss"]
            groups[title]["peer Anonymous"] += peer_files[name]["Anonymous"]
    cols = ["Rss", "Pss", "Anonymous"]
    heads = ["RSS", "PSS", "anon"]
    if args.peer:
        cols += ["peer Rss", "peer Anonymous"]
        heads += ["peer RSS", "peer anon"]
    print(f"{'group':45s} " + " ".join(f"{h:>9s}" for h in heads) + "  kB")
    total = collections.Counter()
    for title, fields in sorted(groups.items(), key=lambda item: -item[1]["Rss"]):
        total += fields
        print(f"{title:45s} " + " ".join(f"{fields[c]:9d}" for c in cols))
    print(f"{'total':45s} " + " ".join(f"{total[c]:9d}" for c in cols))
    print()
    peer_title = "peer RSS" if args.peer else ""
    print(f"{'file':60s} {'RSS':>8s} {'anon':>8s} {peer_title:>9s} {'peer anon' if args.peer else '':>9s}")
    for name, fields in sorted(files.items(), key=lambda item: -item[1]["Rss"])[: args.files]:
        peer, peer_anon = ("", "")
        if args.peer:
            peer, peer_anon = (str(peer_files[name]["Rss"]), str(peer_files[name]["Anonymous"])) if name in peer_files else ("-", "-")
        print(f"{(name or '(anonymous)')[-60:]:60s} {fields['Rss']:8d} {fields['Anonymous']:8d} {peer:>9s} {peer_anon:>9s}")


if __name__ == "__main__":
    main()
