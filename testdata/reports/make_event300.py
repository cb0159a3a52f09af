#!/usr/bin/env python3
"""Writes the report fixture event as tab-separated rows (to stdout or the file given):

    GUESTNO  FIRSTNAME  SURNAME  GROUP  ROOM  TABLE  SEAT

300 guests in 14 groups, seated at the tables of three rooms (ROOM/TABLE/SEAT 1-based,
empty for the unseated). The first line names the rooms' tables as ROOM=TABLES:SEATS.
Surnames are unique and plain ASCII letters, so every collation orders them alike; first
names include text beyond Windows-1252."""
import sys

ROOMS = [(12, 10), (10, 8), (8, 12)]          # tables, seats per table
GUESTS = 300
FIRST = ["Anna", "Bruno", "\u0141ucja", "\u5f20\u4f1f", "\u03a9mega", "Zo\u00eb", "Mar\u00eda",
         "\u017baneta", "Ivo", "\u674e\u5a1c", "\u0160\u00e1rka", "Olaf", "\u0393i\u00e1nnis", "Tom"]
SYLL = ["ka", "lo", "mi", "ra", "ten", "vo", "san", "del"]
GROUPS = ["Family", "Friends", "Colleagues", "Neighbours", "Band", "Choir", "Team",
          "Club", "School", "Staff", "Press", "Guests", "Vendors", "Hosts"]


def rows():
    seed = 12345

    def rnd(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) % 2147483648
        return (seed >> 8) % n

    seats = [(r + 1, t + 1, s + 1) for r, (tables, per) in enumerate(ROOMS)
             for t in range(tables) for s in range(per)]
    # Every eleventh seat stays empty: some guests remain unseated.
    free = [p for i, p in enumerate(seats) if i % 11 != 5]
    order = list(range(GUESTS))
    for i in range(GUESTS - 1, 0, -1):
        j = rnd(i + 1)
        order[i], order[j] = order[j], order[i]
    out = []
    for n in range(GUESTS):
        k = order[n] * 7 % 512
        surname = (SYLL[k % 8] + SYLL[k // 8 % 8] + SYLL[k // 64]).capitalize()
        seat = free[n] if n < len(free) else ("", "", "")
        out.append([str(n + 1), FIRST[rnd(len(FIRST))], surname, GROUPS[rnd(len(GROUPS))],
                    *map(str, seat)])
    return out


def main():
    head = "\t".join("%d=%d:%d" % (r + 1, t, s) for r, (t, s) in enumerate(ROOMS))
    text = head + "\n" + "".join("\t".join(r) + "\n" for r in rows())
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
