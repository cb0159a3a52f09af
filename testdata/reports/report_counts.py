#!/usr/bin/env python3
"""What the reports over a fixture of make_event300.py must show, worked out on their own:
prints lines "KEY<TAB>VALUE", read by the report tests.

    seated      guests with a seat
    guests      all guests
    group NAME  guests of the group
    table R T   guests seated at table T of room R
    order       guest numbers by surname (the guest list's order)"""
import collections
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]
    guests = [l.split("\t") for l in lines if l]
    groups = collections.Counter(g[3] for g in guests)
    tables = collections.Counter((g[4], g[5]) for g in guests if g[6])
    print("guests\t%d" % len(guests))
    print("seated\t%d" % sum(1 for g in guests if g[6]))
    for name, n in sorted(groups.items()):
        print("group %s\t%d" % (name, n))
    for (room, table), n in sorted(tables.items(), key=lambda k: (int(k[0][0]), int(k[0][1]))):
        print("table %s %s\t%d" % (room, table, n))
    print("order\t" + ",".join(g[0] for g in sorted(guests, key=lambda g: g[2])))


if __name__ == "__main__":
    main()
