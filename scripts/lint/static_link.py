#!/usr/bin/env python3
"""The test command links its test programs and benchmarks against shared libraries; the
build of everything (scripts/build.sh) links the same programs against static ones. A
function or variable that a program (or a test fixture library it links) defines again,
beside a library it links, links there: the program's copy simply wins. Linked statically
the library's object holding the other copy comes along with whatever the program uses
of it, and the link fails on the duplicate. So does a symbol two of the libraries define.

A function defined inline, or a template's, in a library's source only (declared in a
header without its body) links here and fails there: this build, unoptimised, emits the
library's copy (weak) because that source calls it; the optimised build inlines those
calls and emits none, so a program or library that calls it from elsewhere finds nothing.
Here that shows as a call from outside that a library answers with a weak definition only.

A library that calls into an outside library it does not link (zlib, say) links here, as
a shared library may leave symbols for whatever the program loads, and runs, as another
library it loads happens to load that one. Linked statically nothing brings it in: each
symbol a library leaves undefined must be defined by a library it names itself.

Usage: static_link.py <build folder of a QV_SHARED_LIBS build> [<source folder>]; prints
each symbol a program and a library it reaches (or two such libraries) both define, and
each one a program or library takes from another's weak definition alone, and each one a
library leaves undefined that none of the libraries it links defines, exits 1 if any.
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# What every shared object defines for itself.
LINKER_OWN = {"_init", "_fini", "_edata", "_end", "__bss_start", "_start", "main"}


# The standard library's own (std::, __gnu_cxx::): a library of the program may carry a
# weak copy of one that the program then binds to, but libstdc++ defines them all.
STANDARD = re.compile(r"^_ZN?[rVKRO]*(?:S[tabsiod]|9__gnu_cxx)")


def symbols(path, dynamic):
    """The global symbols <path> defines (strong), defines weak, and takes from elsewhere
    (called: unversioned, as the program's own libraries version nothing; not weak; not the
    compiler's runtime's or the standard library's)."""
    args = ["nm", "--extern-only"] + (["-D"] if dynamic else []) + [path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    strong, weak, called, defined, undefined = set(), set(), set(), set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] not in "Uw":
            defined.add(parts[2].split("@")[0])
        elif len(parts) == 2 and parts[0] == "U":
            undefined.add(parts[1].split("@")[0])
        # Uppercase types are global definitions; weak (W, V), unique (u) and
        # indirect ones may be defined more than once.
        if len(parts) == 3 and parts[1] in "TDBRG" and parts[2] not in LINKER_OWN:
            strong.add(parts[2])
        elif len(parts) == 3 and parts[1] in "WVu":
            weak.add(parts[2])
        elif (len(parts) == 2 and parts[0] == "U" and "@" not in parts[1]
              and not parts[1].startswith("__") and not STANDARD.match(parts[1])):
            called.add(parts[1])
    return strong, weak, called, defined, undefined


# What a sanitized library leaves for the program's runtime to define.
RUNTIME = re.compile(r"^__(asan|ubsan|lsan|tsan|msan|sanitizer|sancov)_")


def system_libraries():
    """The loader's cache: library name (libz.so.1) to its file."""
    out = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines()[1:]:
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and "x86-64" in m.group(2):
            found.setdefault(m.group(1), m.group(3))
    return found


# Templates a source instantiates explicitly ("template class TUpdateMap<...>;"): their
# members are weak definitions every other source is meant to call.
INSTANTIATION = re.compile(r"^\s*template\s+(?:class|struct)\s+(?:[\w:]*::)?(\w+)\s*<"
                           r"|^\s*template\s+[^<;]*?(\w+)\s*<[^;]*\)\s*(?:const\s*)?;")


def instantiated_templates(top):
    names = set()
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in ("build", "node_modules", ".git", "server")
                   and not d.startswith("build")]
        for name in files:
            if name.endswith((".cpp", ".cc")):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INSTANTIATION.match(line)
                        if m:
                            names.add(m.group(1) or m.group(2))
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


def undefined_outside(libs, lib_all, lib_needed, reach):
    """Symbols a library of the program leaves undefined that neither it, nor a library of
    the program it reaches, nor an outside library one of those names directly defines:
    the outside libraries' own dependencies are not on a static program's link line."""
    system = system_libraries()
    outside = {}
    for n in libs:
        lib_needed.setdefault(n, needed(libs[n]))
    names = {m for n in libs for m in lib_needed[n] if m not in libs}
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        found = [m for m in sorted(names) if m in system]
        outside.update(zip(found, pool.map(lambda m: symbols(system[m], True)[3], found)))
    faults = []
    for n in sorted(libs):
        reached = reach([n])
        defined = set().union(*(lib_all[m][3] for m in reached))
        for m in reached:
            for o in lib_needed[m]:
                defined |= outside.get(o, set())
        missing = sorted(s for s in lib_all[n][4] - defined if not RUNTIME.match(s))
        faults += [f"{shown} is used by {n}, but no library it links defines it: link the one "
                   "that does (the static build of everything fails there)" for shown in demangle(missing)]
    return faults


def main():
    bdir = sys.argv[1]
    top = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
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
            lib_syms[n] = symbols(libs[n], True)[0]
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
        # The tests' scratch files are no libraries (an image test writes alpha planes as .a).
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "scratch")]
        archives += [os.path.join(folder, n) for n in files
                     if n.endswith(".a") and not n.endswith("_testsupport.a")]
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        lib_all = dict(zip(libs, pool.map(lambda n: symbols(libs[n], True), libs)))
        program_all = list(pool.map(lambda p: symbols(p[2], False), programs))
        shared_static = set().union(*(s[0] for s in pool.map(lambda a: symbols(a, False), archives)))
    lib_syms.update((n, s[0]) for n, s in lib_all.items())
    lib_weak = {n: s[1] for n, s in lib_all.items()}
    lib_calls = {n: s[2] for n, s in lib_all.items()}
    unlinked = undefined_outside(libs, lib_all, lib_needed, reach)
    program_syms = [s[0] for s in program_all]
    program_calls = [s[2] for s in program_all]
    all_strong = set().union(*lib_syms.values()) if lib_syms else set()
    for n in lib_syms:
        lib_syms[n] -= shared_static

    faults = []
    # Each pair of libraries is compared once, however many programs link both, and told
    # once.
    pairs = set()
    weak_only = {}

    def takes_weak(who, calls, reached):
        for b in reached:
            for sym in calls & lib_weak[b]:
                if sym not in all_strong:
                    weak_only.setdefault(sym, set()).add((who, b))

    for n in libs:
        takes_weak(n, lib_calls[n], [m for m in reach(lib_needed.get(n) or needed(libs[n])) if m != n])
    for (folder, name, path), own, calls in zip(programs, program_syms, program_calls):
        reached = reach(needed(path))
        if not reached:
            continue
        takes_weak(f"{folder}/{name}", calls, reached)
        for b in reached:
            both = sorted(own & syms(b))
            if both:
                faults += [f"{folder}/{name}: {shown} is defined in {name} and in {b}" for shown in demangle(both)]
        pairs.update((a, b) for i, a in enumerate(reached) for b in reached[i + 1:])
    for a, b in sorted(pairs):
        both = sorted(syms(a) & syms(b))
        if both:
            faults += [f"{shown} is defined in {a} and in {b}" for shown in demangle(both)]
    explicit = instantiated_templates(top)
    inline_only = []
    names = sorted(weak_only)
    for sym, shown in zip(names, demangle(names)):
        if any(f"{t}<" in shown for t in explicit):
            continue
        who, b = sorted(weak_only[sym])[0]
        inline_only.append(f"{shown} is called from {who} but {b} defines it only as inline or "
                           "template code in a source: define it in a header, or not inline")
    for f in sorted(set(faults)) + inline_only + unlinked:
        print(f)
    print(f"{len(programs)} programs: {len(set(faults))} symbols defined twice, "
          f"{len(inline_only)} taken from inline code of another library, "
          f"{len(unlinked)} taken from a library not linked")
    return 1 if faults or inline_only or unlinked else 0


if __name__ == "__main__":
    sys.exit(main())
