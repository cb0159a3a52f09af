#!/usr/bin/env python3
# Makes a Word document self-contained before LibreOffice opens it: whatever it would
# load from outside itself (linked pictures, OLE links, attached templates, framesets,
# INCLUDEPICTURE and INCLUDETEXT fields) is taken out, so no local file is read and no
# address is fetched. Hyperlinks stay: nothing follows them while converting.
# Arguments: source, cleaned copy. Prints one line per part left out.
import re
import sys
import zipfile

REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
# Relationship types that only name a place for the reader to go to.
KEPT_EXTERNAL = ("/hyperlink",)

RELATIONSHIP = re.compile(r"<(?:\w+:)?Relationship\b[^>]*?/>|<(?:\w+:)?Relationship\b[^>]*?>.*?</(?:\w+:)?Relationship>",
                          re.S)
INCLUDE_FIELD = re.compile(r"\b(INCLUDEPICTURE|INCLUDETEXT|LINK|DDEAUTO|DDE)\b", re.I)
# Attributes that load a picture or file by address without a relationship (VML).
DIRECT_ADDRESS = re.compile(r"\s(?:o:href|src|r:link)=\"[^\"]*\"")


def attr(element, name):
    m = re.search(r"\b%s=\"([^\"]*)\"" % name, element)
    return m.group(1) if m else ""


def clean_rels(text):
    """The relationships without the external ones; the ids removed and what they named."""
    removed = {}

    def drop(m):
        rel = m.group(0)
        if attr(rel, "TargetMode").lower() != "external":
            return rel
        kind = attr(rel, "Type")
        if kind.endswith(KEPT_EXTERNAL):
            return rel
        removed[attr(rel, "Id")] = (kind.rsplit("/", 1)[-1], attr(rel, "Target"))
        return ""

    return RELATIONSHIP.sub(drop, text), removed


def clean_part(text, ids):
    """A document part without references to removed relationships and without fields
    that include outside files."""
    notes = []
    if ids:
        # Any attribute of the relationships namespace naming a removed id.
        prefixes = set(re.findall(r"xmlns:(\w+)=\"%s\"" % re.escape(REL_NS), text)) or {"r"}
        for p in prefixes:
            text = re.sub(r"\s%s:\w+=\"(%s)\"" % (p, "|".join(re.escape(i) for i in ids)), "", text)
        # A template reference without its template.
        text = re.sub(r"<w:attachedTemplate\s*/>", "", text)

    def drop_address(m):
        notes.append("picture linked by address: " + m.group(0).split("=", 1)[1].strip('"'))
        return ""

    text = re.sub(r"<v:imagedata\b[^>]*>", lambda m: DIRECT_ADDRESS.sub(drop_address, m.group(0)), text)

    def neutral_instr(m):
        instr = m.group(2)
        if not INCLUDE_FIELD.search(instr):
            return m.group(0)
        notes.append("field: " + " ".join(instr.split()))
        return m.group(1) + m.group(3)

    # Complex fields: the instruction text; simple fields: the instruction attribute.
    text = re.sub(r"(<w:instrText\b[^>]*>)([^<]*)(</w:instrText>)", neutral_instr, text)
    text = re.sub(r"(<w:fldSimple\b[^>]*?\sw:instr=\")([^\"]*)(\")", neutral_instr, text)
    return text, notes


def clean(source, target):
    notes = []
    with zipfile.ZipFile(source) as zin:
        names = zin.namelist()
        parts = {n: zin.read(n) for n in names}
        infos = {i.filename: i for i in zin.infolist()}
    removed_by_part = {}
    for name in names:
        if name.endswith(".rels"):
            text, removed = clean_rels(parts[name].decode("utf-8"))
            if removed:
                parts[name] = text.encode("utf-8")
                folder, _, base = name.rpartition("_rels/")
                removed_by_part[folder + base[:-len(".rels")]] = removed
                for kind, target_ in removed.values():
                    notes.append("%s linked to %s" % (kind, target_))
    for name in names:
        if not name.endswith(".xml") or name.endswith(".rels"):
            continue
        raw = parts[name]
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            continue
        new, part_notes = clean_part(text, removed_by_part.get(name, {}))
        notes.extend(part_notes)
        if new != text:
            parts[name] = new.encode("utf-8")
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for name in names:
            info = infos[name]
            zout.writestr(zipfile.ZipInfo(name, info.date_time), parts[name], zipfile.ZIP_DEFLATED)
    return notes


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: docxclean.py source target\n")
        return 2
    try:
        for note in clean(sys.argv[1], sys.argv[2]):
            print(note)
    except (zipfile.BadZipFile, KeyError, OSError) as e:
        sys.stderr.write("%s is no Word document: %s\n" % (sys.argv[1], e))
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
