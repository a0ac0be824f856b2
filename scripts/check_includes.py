"""Compiles every project source on its own and every header alone, syntax only.

The unity batches of the other builds hide an include that a file misses whenever a neighbour of
its batch brings it; the release build of scripts/run.sh compiles file by file and then fails.

Usage: check_includes.py COMPILE_COMMANDS SOURCE_ROOT [--built-alone LIST] [-j N]
The sources listed in LIST, one path a line, were compiled one by one by another build and are
left out; the headers they include first count as checked. Exit code 0 when every file compiles alone, 1
otherwise (each failure printed with its first errors).
"""

import argparse
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

# Folders whose sources and headers are the project's own (fuzz targets need clang and are
# built by scripts/fuzz.sh alone).
CHECKED_ROOTS = ("devkit", "pelgar_core", "pelgar_server", "tests", "bench")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def syntax_only_args(command, source):
    """The compile command of `source`, turned into a syntax-only run without output file."""
    args = shlex.split(command)
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = a == "-o"
            continue
        if a == source or a.startswith("-Werror") or a.startswith("-g") or a.startswith("-O"):
            continue
        out.append(a)
    return out + ["-fsyntax-only"]


def first_include(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE_RE.match(line)
            if m:
                return m.group(1)
            if line.strip().startswith("#include"):
                return None
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("compile_commands")
    p.add_argument("root")
    p.add_argument("--built-alone")
    p.add_argument("-j", type=int, default=os.cpu_count() or 2)
    home_cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    p.add_argument("--cache", default=os.path.join(home_cache, "pelgar-include-check"))
    opts = p.parse_args()
    root = os.path.realpath(opts.root)
    with open(opts.compile_commands, encoding="utf-8") as f:
        entries = json.load(f)

    own = tuple(os.path.join(root, r) + os.sep for r in CHECKED_ROOTS)
    elsewhere = set()
    if opts.built_alone:
        with open(opts.built_alone, encoding="utf-8") as f:
            elsewhere = {os.path.realpath(l.strip()) for l in f if l.strip()}
    jobs = []  # (label, args, stdin text or None, cwd)
    flags_of = {}  # source -> (syntax-only args without the source, cwd)
    covered_headers = set()
    for e in entries:
        src = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if not src.startswith(own) or src in flags_of:
            continue
        cmd = e.get("command") or shlex.join(e["arguments"])
        flags_of[src] = (syntax_only_args(cmd, e["file"]), e["directory"])
        # A source whose first include is its own header checks that header alone already.
        inc = first_include(src)
        if inc:
            covered_headers.add(os.path.realpath(os.path.join(os.path.dirname(src), inc)))
        if src not in elsewhere:
            args, cwd = flags_of[src]
            jobs.append((os.path.relpath(src, root), args + [src], None, cwd))

    headers = []
    for r in CHECKED_ROOTS:
        for d, _, files in os.walk(os.path.join(root, r)):
            headers += [os.path.realpath(os.path.join(d, f)) for f in files if f.endswith(".h")]
    # Who includes whom, by name: header names are unique in the project.
    includers = {}
    for f in sorted(set(headers) | set(flags_of)):
        with open(f, encoding="utf-8", errors="replace") as text:
            for line in text:
                m = INCLUDE_RE.match(line)
                if m:
                    includers.setdefault(os.path.basename(m.group(1)), []).append(f)

    def flags_for(header):
        """The flags of a source that includes the header, directly or through other headers."""
        seen, todo = set(), [header]
        while todo:
            nxt = []
            for h in todo:
                for f in includers.get(os.path.basename(h), []):
                    if f in flags_of:
                        return flags_of[f]
                    if f not in seen:
                        seen.add(f)
                        nxt.append(f)
            todo = nxt
        return None

    unchecked = []
    for h in sorted(headers):
        if h in covered_headers:
            continue
        found = flags_for(h)
        if not found:
            unchecked.append(h)
            continue
        args, cwd = found
        # Included twice: a header without a guard fails too.
        text = '#include "%s"\n#include "%s"\n' % (h, h)
        jobs.append((os.path.relpath(h, root), args + ["-x", "c++", "-"], text, cwd))

    cache = opts.cache
    os.makedirs(cache, exist_ok=True)
    compiler = {}

    def run(job):
        label, args, text, cwd = job
        # A file whose preprocessed text and flags passed before passes again: preprocessing costs
        # a tenth of the check, so a run after a small change takes minutes, not tens of them.
        if args[0] not in compiler:
            compiler[args[0]] = subprocess.run([args[0], "--version"], capture_output=True, text=True).stdout
        pre = [a for a in args if a != "-fsyntax-only"] + ["-E", "-P"]
        r = subprocess.run(pre, input=text, cwd=cwd, capture_output=True, text=True)
        stamp = None
        if r.returncode == 0:
            h = hashlib.sha256()
            for part in (compiler[args[0]], "\0".join(args), r.stdout):
                h.update(part.replace(root, "<root>").encode())
                h.update(b"\1")
            stamp = os.path.join(cache, h.hexdigest())
            if os.path.exists(stamp):
                os.utime(stamp)
                return label, 0, ""
        r = subprocess.run(args, input=text, cwd=cwd, capture_output=True, text=True)
        if r.returncode == 0 and stamp:
            open(stamp, "w").close()
        return label, r.returncode, r.stderr

    failures = 0
    with ThreadPoolExecutor(max_workers=max(1, opts.j)) as pool:
        for label, code, err in pool.map(run, jobs):
            if code != 0:
                failures += 1
                errors = [l for l in err.splitlines() if "error" in l][:8]
                print("Does not compile on its own: %s" % label)
                for l in errors:
                    print("    " + l)
    for h in unchecked:
        print("Included by no source, so never compiled: %s" % os.path.relpath(h, root))
    # Stamps unused for a month belong to files long changed.
    now = time.time()
    for f in os.scandir(cache):
        if now - f.stat().st_mtime > 30 * 86400:
            os.unlink(f.path)
    print("Include check: %d files compiled alone, %d failed." % (len(jobs), failures))
    return 1 if failures or unchecked else 0


if __name__ == "__main__":
    sys.exit(main())
