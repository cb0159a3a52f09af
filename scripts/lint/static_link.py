#!/usr/bin/env python3
"""The test command links its test programs and benchmarks against shared libraries; the
build of everything (scripts/build.sh) links the same programs against static ones. A
function or variable that a program (or a test fixture library it links) defines again,
beside a library it links, links there: the program's copy simply wins. Linked statically
the library's object holding the other copy comes along with whatever the program uses
of it, and the link fails on the duplicate. So does a symbol two of the libraries define.

Usage: static_link.py <build folder of a QV_SHARED_LIBS build>; prints each symbol a
program and a library it reaches (or two such libraries) both define, exits 1 if any.
"""
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# What every shared object defines for itself.
LINKER_OWN = {"_init", "_fini", "_edata", "_end", "__bss_start", "_start", "main"}


def strong_symbols(path, dynamic):
    args = ["nm", "--defined-only", "--extern-only"]
    if dynamic:
        args.append("-D")
    out = subprocess.run(args + [path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # Uppercase types are global definitions; weak (W, V), unique (u) and
        # indirect ones may be defined more than once.
        if len(parts) == 3 and parts[1] in "TDBRG" and parts[2] not in LINKER_OWN:
            names.add(parts[2])
    return names


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    return [line.split("[", 1)[1].split("]", 1)[0] for line in out.splitlines() if "(NEEDED)" in line]


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def main():
    bdir = sys.argv[1]
    libdir = os.path.join(bdir, "bin")
    libs = {n: os.path.join(libdir, n) for n in os.listdir(libdir) if n.endswith(".so")} if os.path.isdir(libdir) else {}
    lib_syms = {}
    lib_needed = {}

    def reach(names):
        seen = []
        todo = [n for n in names if n in libs]
        while todo:
            n = todo.pop()
            if n in seen:
                continue
            seen.append(n)
            if n not in lib_needed:
                lib_needed[n] = needed(libs[n])
            todo.extend(m for m in lib_needed[n] if m in libs)
        return sorted(seen)

    def syms(n):
        if n not in lib_syms:
            lib_syms[n] = strong_symbols(libs[n], True)
        return lib_syms[n]

    programs = []
    for folder in ("tests", "bench"):
        d = os.path.join(bdir, folder)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            if os.path.isfile(path) and os.access(path, os.X_OK) and is_elf(path):
                programs.append((folder, name, path))
    # A static library of the program (not a test fixture library) is linked into shared
    # libraries and programs alike here, and once in the static build: its symbols are no
    # shared library's own.
    archives = []
    for folder, dirs, files in os.walk(bdir):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        archives += [os.path.join(folder, n) for n in files
                     if n.endswith(".a") and not n.endswith("_testsupport.a")]
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        lib_syms.update(zip(libs, pool.map(lambda n: strong_symbols(libs[n], True), libs)))
        program_syms = list(pool.map(lambda p: strong_symbols(p[2], False), programs))
        shared_static = set().union(*pool.map(lambda a: strong_symbols(a, False), archives))
    for n in lib_syms:
        lib_syms[n] -= shared_static

    faults = []
    # Each pair of libraries is compared once, however many programs link both, and told
    # once.
    pairs = set()
    for (folder, name, path), own in zip(programs, program_syms):
        reached = reach(needed(path))
        if not reached:
            continue
        for b in reached:
            both = sorted(own & syms(b))
            if both:
                faults += [f"{folder}/{name}: {shown} is defined in {name} and in {b}" for shown in demangle(both)]
        pairs.update((a, b) for i, a in enumerate(reached) for b in reached[i + 1:])
    for a, b in sorted(pairs):
        both = sorted(syms(a) & syms(b))
        if both:
            faults += [f"{shown} is defined in {a} and in {b}" for shown in demangle(both)]
    for f in sorted(set(faults)):
        print(f)
    print(f"{len(programs)} programs: {len(set(faults))} symbols defined twice")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
