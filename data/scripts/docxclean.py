#!/usr/bin/env python3
# Makes a Word document self-contained before LibreOffice opens it: whatever it would
# load from outside itself (linked pictures, OLE links, attached templates, framesets,
# INCLUDEPICTURE and INCLUDETEXT fields, and embedded documents, which would bring their
# own links) is taken out, so no local file is read and no
# address is fetched. Hyperlinks stay: nothing follows them while converting.
# The parts are read with an XML parser (no DTD, no entity) after a bounded inflation,
# and the cleaned copy is checked once more; a letter that still loads anything from
# outside, or that inflates too far, is refused.
# LibreOffice knows a picture by its first bytes, not its name, and inflates a gzip
# picture itself: parts are judged by their content likewise, a gzip part is inflated
# within the same bounds, and a picture of a kind read here as neither XML nor a plain
# raster or metafile is refused, since it could not be checked.
# Arguments: source, cleaned copy. Prints one line per item left out; a refusal is one
# line on standard error and exit status 4.
import base64
import gzip
import re
import sys
import urllib.parse
import zipfile
import zlib
from xml.dom import expatbuilder
from xml.parsers import expat

REL_NS = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "http://purl.oclc.org/ooxml/officeDocument/relationships")
W_NS = ("http://schemas.openxmlformats.org/wordprocessingml/2006/main",
        "http://purl.oclc.org/ooxml/wordprocessingml/main")
OFFICE_NS = "urn:schemas-microsoft-com:office:office"
VML_NS = ("urn:schemas-microsoft-com:vml", OFFICE_NS, "urn:schemas-microsoft-com:office:word",
          "urn:schemas-microsoft-com:office:excel", "urn:schemas-microsoft-com:office:powerpoint")
SVG_NS = "http://www.w3.org/2000/svg"

# Inflation bounds: a part, the whole letter, and inflated to compressed size (for
# parts big enough to matter).
MAX_PART = 64 << 20
MAX_TOTAL = 256 << 20
MAX_RATIO = 100
RATIO_FROM = 1 << 20
MAX_ENTRIES = 10000
# Elements over all parts: each costs the parser's tree about a kilobyte.
MAX_ELEMENTS = 1000000

# Fields that load a file or an address, or talk to another program.
def field_name(instr):
    """The field's name, upper case: the letters that open its instruction. Word reads the
    name up to the first other character, so INCLUDETEXT"file" is an INCLUDETEXT field."""
    text = instr.lstrip()
    end = 0
    while end < len(text) and text[end].isascii() and text[end].isalpha():
        end += 1
    return text[:end].upper()


INCLUDING_FIELDS = {"INCLUDEPICTURE", "INCLUDETEXT", "INCLUDE", "LINK", "DDE", "DDEAUTO", "IMPORT", "DATABASE", "RD"}
# Elements that exist only for their reference to an outside target.
REFERENCE_ONLY = {"attachedTemplate", "subDoc", "altChunk", "externalData", "headerReference", "footerReference"}
# Attributes of VML and SVG elements that name a picture or file by address.
ADDRESS_ATTRIBUTES = {"href", "src", "althref"}
SCHEME = re.compile(r"^\s*[A-Za-z][A-Za-z0-9+.\-]*:")
GZIP = b"\x1f\x8b"
# First bytes of pictures that name nothing outside themselves: PNG, JPEG, GIF, BMP,
# TIFF, JPEG XR, WMF (placeable and plain) and WebP; EMF is known by its signature at 40.
PLAIN_PICTURES = (b"\x89PNG\r\n\x1a\n", b"\xff\xd8\xff", b"GIF87a", b"GIF89a", b"BM", b"II*\x00", b"MM\x00*", b"II\xbc",
                  b"\xd7\xcd\xc6\x9a", b"\x01\x00\x09\x00", b"\x02\x00\x09\x00")
# Relationships to embedded objects: LibreOffice reads them as objects, not as pictures.
OBJECT_TYPES = ("/oleobject", "/package")
# Relationships to documents or objects embedded whole.
EMBEDDED_TYPES = ("/afchunk",) + OBJECT_TYPES


class Refused(Exception):
    """The letter cannot be made self-contained; the text says why."""


class _SafeBuilder(expatbuilder.ExpatBuilderNS):
    # A document type declaration could declare entities; none is needed in a letter.
    def install(self, parser):
        super().install(parser)
        parser.SetParamEntityParsing(expat.XML_PARAM_ENTITY_PARSING_NEVER)
        parser.StartDoctypeDeclHandler = self._refuse_dtd
        parser.EntityDeclHandler = self._refuse_dtd
        parser.UnparsedEntityDeclHandler = self._refuse_dtd
        parser.ExternalEntityRefHandler = self._refuse_dtd

    @staticmethod
    def _refuse_dtd(*_):
        raise Refused("it declares a document type or entities")


def count_elements(name, data):
    """The part's elements, counted by a pass that keeps nothing."""
    counter = expat.ParserCreate()
    count = [0]

    def start(*_):
        count[0] += 1

    counter.StartElementHandler = start
    counter.StartDoctypeDeclHandler = _SafeBuilder._refuse_dtd
    counter.EntityDeclHandler = _SafeBuilder._refuse_dtd
    try:
        counter.Parse(data, True)
    except Refused as e:
        raise Refused("its part %s: %s" % (name, e)) from None
    except expat.ExpatError as e:
        raise Refused("its part %s is no well-formed XML (%s)" % (name, e)) from None
    return count[0]


def parse(name, data):
    try:
        return _SafeBuilder().parseString(data)
    except Refused as e:
        raise Refused("its part %s: %s" % (name, e)) from None
    except expat.ExpatError as e:
        raise Refused("its part %s is no well-formed XML (%s)" % (name, e)) from None


def looks_like_xml(data):
    if data.startswith((b"\xff\xfe", b"\xfe\xff", b"\x00<", b"<\x00")):
        return True
    return data.lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"<")


def is_plain_picture(data):
    return (data.startswith(PLAIN_PICTURES) or (data[:4] == b"\x01\0\0\0" and data[40:44] == b" EMF")
            or (data[:4] == b"RIFF" and data[8:12] == b"WEBP"))


def inflated(name, data):
    """A gzip part's content, inflated no further than a part may be."""
    stream, chunks, size = zlib.decompressobj(wbits=31), [], 0
    try:
        while data:
            chunk = stream.decompress(data, 1 << 20)
            size += len(chunk)
            if size > MAX_PART:
                raise Refused("its part %s would inflate beyond %d MB" % (name, MAX_PART >> 20))
            chunks.append(chunk)
            data = stream.unconsumed_tail
            if stream.eof:
                break
    except zlib.error as e:
        raise Refused("its part %s cannot be inflated (%s)" % (name, e)) from None
    if not stream.eof or stream.unused_data:
        raise Refused("its part %s is no single whole gzip stream" % name)
    return b"".join(chunks)


def data_picture(address):
    """The bytes a data: address holds, or None when it cannot be read."""
    meta, comma, payload = address.strip()[5:].partition(",")
    if not comma:
        return None
    try:
        if meta.strip().lower().endswith(";base64"):
            return base64.b64decode("".join(payload.split()))
        return urllib.parse.unquote_to_bytes(payload)
    except ValueError:
        return None


def read_parts(zin):
    """Every part's bytes, inflated no further than the bounds allow."""
    infos = zin.infolist()
    if len(infos) > MAX_ENTRIES:
        raise Refused("it holds more than %d parts" % MAX_ENTRIES)
    seen = set()
    for info in infos:
        key = info.filename.lower()
        if key in seen:
            raise Refused("it holds the part %s twice" % info.filename)
        seen.add(key)
    # What the directory declares is checked before anything is inflated ...
    declared = 0
    for info in infos:
        check_size(info, info.file_size)
        declared += info.file_size
        if declared > MAX_TOTAL:
            raise Refused("it would inflate beyond %d MB" % (MAX_TOTAL >> 20))
    # ... and what inflating gives, as it comes.
    parts, total = {}, 0
    for info in infos:
        chunks, size = [], 0
        try:
            with zin.open(info) as f:
                while True:
                    chunk = f.read(1 << 20)
                    if not chunk:
                        break
                    size += len(chunk)
                    total += len(chunk)
                    check_size(info, size)
                    if total > MAX_TOTAL:
                        raise Refused("it would inflate beyond %d MB" % (MAX_TOTAL >> 20))
                    chunks.append(chunk)
        except (RuntimeError, NotImplementedError, EOFError, zipfile.BadZipFile) as e:
            raise Refused("its part %s cannot be read (%s)" % (info.filename, e)) from None
        parts[info.filename] = b"".join(chunks)
    return parts


def check_size(info, size):
    if size > MAX_PART:
        raise Refused("its part %s would inflate beyond %d MB" % (info.filename, MAX_PART >> 20))
    if size > RATIO_FROM and size > MAX_RATIO * max(info.compress_size, 1):
        raise Refused("its part %s would inflate more than %d times" % (info.filename, MAX_RATIO))


def attr(element, local):
    """An attribute without namespace, by local name."""
    for a in element.attributes.values():
        if not a.namespaceURI and a.localName == local:
            return a.value
    return ""


def is_external(mode, target):
    mode = mode.strip().lower()
    if mode not in ("", "internal"):
        return True
    t = target.strip()
    return bool(SCHEME.match(t)) or t.startswith(("//", "\\\\"))


def source_of(rels_name):
    """The part a relationships part belongs to ("" for the package)."""
    folder, _, base = rels_name.rpartition("_rels/")
    return (folder + base[:-len(".rels")]).lower()


def references(doc):
    """(element, attribute, relationship id) of every attribute naming a relationship."""
    for el in doc.getElementsByTagName("*"):
        for a in list(el.attributes.values()):
            if a.namespaceURI in REL_NS or (a.namespaceURI == OFFICE_NS and a.localName == "relid"):
                yield el, a, a.value.strip()


def normalized(part):
    """A part name as the package resolves it: "." and ".." steps taken, case folded."""
    out = []
    for step in part.replace("\\", "/").split("/"):
        if step == "..":
            if out:
                out.pop()
        elif step not in ("", "."):
            out.append(step)
    return "/".join(out).lower()


def target_part(rels_name, target):
    """The part, normalized, that an internal relationship of the given part points to."""
    target = target.strip()
    if target.startswith("/"):
        return normalized(target)
    folder = source_of(rels_name).rpartition("/")[0]
    return normalized("/".join(p for p in (folder, target) if p))


def is_w(el, local):
    return el.namespaceURI in W_NS and el.localName == local


class Letter:
    def __init__(self, parts):
        self.parts = parts
        names = list(parts)
        if "[content_types].xml" not in {n.lower() for n in names}:
            raise Refused("it is no Word document (no [Content_Types].xml)")
        if any(n.lower() in ("mimetype", "meta-inf/manifest.xml") for n in names):
            raise Refused("it is no Word document (it is an OpenDocument package)")
        # What each part holds, by its content: gzip parts inflated.
        self.gzipped, content, total = set(), {}, 0
        for n in names:
            content[n] = parts[n]
            if parts[n].startswith(GZIP):
                self.gzipped.add(n)
                content[n] = inflated(n, parts[n])
                total += len(content[n])
                if total > MAX_TOTAL:
                    raise Refused("it would inflate beyond %d MB" % (MAX_TOTAL >> 20))
        xml = [n for n in names if looks_like_xml(content[n])]
        if sum(count_elements(n, content[n]) for n in xml) > MAX_ELEMENTS:
            raise Refused("it holds more than %d XML elements" % MAX_ELEMENTS)
        self.docs = {n: parse(n, content[n]) for n in xml}
        self.by_lower = {n.lower(): n for n in self.docs}
        self.changed = set()
        self.removed = set()  # parts left out of the copy, normalized
        pictures = self.pictures()
        for n in names:
            if n in self.docs or not content[n]:
                continue
            if n in self.gzipped and not is_plain_picture(content[n]):
                raise Refused("its part %s is compressed content of a kind that cannot be checked" % n)
            if normalized(n) in pictures and not is_plain_picture(content[n]):
                raise Refused("its part %s is a picture of a kind that cannot be checked" % n)

    def pictures(self):
        """The parts LibreOffice would read as pictures, normalized: the targets of picture
        relationships and of those a drawing or VML shape uses, pictures by content type,
        and media."""
        found = set()
        used = {}
        for name, doc in self.docs.items():
            if name.lower().endswith(".rels"):
                continue
            for el, a, rid in references(doc):
                if a.localName == "embed" or el.namespaceURI in VML_NS:
                    used.setdefault(name.lower(), set()).add(rid)
        for name, rels in self.docs.items():
            if not name.lower().endswith(".rels"):
                continue
            ids = used.get(source_of(name), set())
            for rel in rels.getElementsByTagName("*"):
                if rel.localName != "Relationship" or is_external(attr(rel, "TargetMode"), attr(rel, "Target")):
                    continue
                kind = attr(rel, "Type").strip().lower()
                if kind.endswith(OBJECT_TYPES):
                    continue
                if kind.endswith("/image") or attr(rel, "Id").strip() in ids:
                    found.add(target_part(name, attr(rel, "Target")))
        images = set()
        for name, doc in self.docs.items():
            if name.lower() != "[content_types].xml":
                continue
            for el in doc.getElementsByTagName("*"):
                if not attr(el, "ContentType").strip().lower().startswith("image/"):
                    continue
                if el.localName == "Default":
                    images.add("." + attr(el, "Extension").strip().lower())
                elif el.localName == "Override":
                    found.add(normalized(attr(el, "PartName")))
        for name in self.parts:
            if name.lower().endswith(tuple(images)) or "/media/" in "/" + normalized(name):
                found.add(normalized(name))
        return found

    def visit(self, fix):
        """What the letter would load from outside: taken out when fix is set."""
        items = []
        for name, doc in self.docs.items():
            if name.lower().endswith(".rels"):
                items += self.relationships(name, doc, fix)
        for name, doc in self.docs.items():
            items += self.addresses(name, doc, fix)
            items += self.fields(name, doc, fix)
        items += self.chunks(fix)
        return items

    def chunks(self, fix):
        """Documents and objects embedded whole (altChunk, OLE objects): LibreOffice imports
        them with every link they hold, even where it shows only an object's picture, and this
        cleaner does not look inside them, so they go with their parts. An object's own
        picture stays in its place."""
        items = []
        for name, doc in self.docs.items():
            if name.lower().endswith(".rels"):
                continue
            for el in list(doc.getElementsByTagName("*")):
                if is_w(el, "altChunk"):
                    items.append("embedded document left out")
                    if fix and el.parentNode is not None:
                        el.parentNode.removeChild(el)
                        self.changed.add(name)
        for name, rels in self.docs.items():
            if not name.lower().endswith(".rels"):
                continue
            source_name = self.by_lower.get(source_of(name))
            users = {}
            if source_name:
                for el, _, rid in references(self.docs[source_name]):
                    users.setdefault(rid, []).append(el)
            for rel in list(rels.getElementsByTagName("*")):
                kind = attr(rel, "Type").strip().lower()
                if rel.localName != "Relationship" or not kind.endswith(EMBEDDED_TYPES):
                    continue
                what = "embedded document" if kind.endswith("/afchunk") else "embedded object"
                target = attr(rel, "Target").strip()
                if not fix:
                    items.append("%s %s" % (what, target))
                    continue
                rel.parentNode.removeChild(rel)
                self.changed.add(name)
                if not is_external(attr(rel, "TargetMode"), target):
                    self.removed.add(target_part(name, target))
                for el in users.get(attr(rel, "Id").strip(), []):
                    if el.parentNode is not None:
                        items.append(what + " left out")
                        el.parentNode.removeChild(el)
                        self.changed.add(source_name)
        if fix and self.removed:
            for name, doc in self.docs.items():
                if name.lower() != "[content_types].xml":
                    continue
                for el in list(doc.getElementsByTagName("*")):
                    if el.localName == "Override" and normalized(attr(el, "PartName").lstrip("/")) in self.removed:
                        el.parentNode.removeChild(el)
                        self.changed.add(name)
        return items

    def relationships(self, name, rels, fix):
        items = []
        source_name = self.by_lower.get(source_of(name))
        source = self.docs.get(source_name) if source_name else None
        users = {}
        if source is not None:
            for el, a, rid in references(source):
                users.setdefault(rid, []).append((el, a))
        for rel in list(rels.getElementsByTagName("*")):
            if rel.localName != "Relationship":
                continue
            kind, target, rid = attr(rel, "Type"), attr(rel, "Target"), attr(rel, "Id").strip()
            if not is_external(attr(rel, "TargetMode"), target):
                continue
            used = users.get(rid, [])
            hyperlink = kind.strip().endswith("/hyperlink")
            if hyperlink and used and all(is_w(el, "hyperlink") for el, _ in used):
                continue
            # An unused hyperlink shows nothing: it goes without a word.
            if used or not hyperlink or not fix:
                items.append("%s linked to %s" % (kind.rsplit("/", 1)[-1], target))
            if fix:
                rel.parentNode.removeChild(rel)
                self.changed.add(name)
                for el, a in used:
                    if el.localName in REFERENCE_ONLY and el.parentNode is not None:
                        el.parentNode.removeChild(el)
                    elif el.hasAttributeNS(a.namespaceURI, a.localName):
                        el.removeAttributeNode(a)
                    self.changed.add(source_name)
        return items

    def addresses(self, name, doc, fix):
        """Pictures and files named by address, in any namespace or none: LibreOffice reads
        an SVG or VML picture whatever its namespace. A data: address stays when it holds a
        plain picture; one holding SVG or gzip could name a file in turn."""
        items = []
        for el in doc.getElementsByTagName("*"):
            for a in list(el.attributes.values()):
                if a.localName not in ADDRESS_ATTRIBUTES:
                    continue
                value = a.value.strip()
                if not value or value.startswith("#"):
                    continue
                if value[:5].lower() == "data:" and is_plain_picture(data_picture(value) or b""):
                    continue
                items.append("picture linked by address: " + value)
                if fix:
                    el.removeAttributeNode(a)
                    self.changed.add(name)
        return items

    def fields(self, name, doc, fix):
        """Complex fields (their instruction may be split over several runs) and simple ones."""
        items = []

        def finish(texts):
            instr = "".join(t.data for el in texts for t in el.childNodes if t.nodeType == t.TEXT_NODE)
            words = instr.split()
            if field_name(instr) not in INCLUDING_FIELDS:
                return
            items.append("field: " + " ".join(words))
            if fix:
                for el in texts:
                    for child in list(el.childNodes):
                        el.removeChild(child)
                self.changed.add(name)

        open_fields = []  # instruction texts of each field whose instruction is still being read
        for el in doc.getElementsByTagName("*"):
            if el.namespaceURI not in W_NS:
                continue
            if el.localName == "fldChar":
                kind = el.getAttributeNS(el.namespaceURI, "fldCharType")
                if kind == "begin":
                    open_fields.append([])
                elif kind in ("separate", "end") and open_fields:
                    finish(open_fields.pop())
            elif el.localName in ("instrText", "delInstrText"):
                if open_fields:
                    open_fields[-1].append(el)
                else:
                    finish([el])
            elif el.localName == "fldSimple":
                instr = el.getAttributeNS(el.namespaceURI, "instr")
                words = instr.split()
                if field_name(instr) in INCLUDING_FIELDS:
                    items.append("field: " + " ".join(words))
                    if fix:
                        el.setAttributeNS(el.namespaceURI, el.getAttributeNodeNS(el.namespaceURI, "instr").name, "")
                        self.changed.add(name)
        for texts in open_fields:
            finish(texts)
        return items

    def serialized(self, name):
        if name not in self.changed:
            return self.parts[name]
        doc = self.docs[name]
        xml = doc.toxml(encoding="UTF-8", standalone=getattr(doc, "standalone", None) or None)
        return gzip.compress(xml, mtime=0) if name in self.gzipped else xml


def read_letter(source):
    try:
        with zipfile.ZipFile(source) as zin:
            return Letter(read_parts(zin)), [(i.filename, i.date_time) for i in zin.infolist()]
    except zipfile.BadZipFile as e:
        raise Refused("it is no Word document (%s)" % e) from None


def clean(source, target):
    """Writes the self-contained copy; returns the items left out. Raises Refused."""
    letter, entries = read_letter(source)
    notes = letter.visit(fix=True)
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as zout:
        for name, date_time in entries:
            if normalized(name) in letter.removed:
                continue
            zout.writestr(zipfile.ZipInfo(name, date_time), letter.serialized(name), zipfile.ZIP_DEFLATED)
    # The copy as written, read once more: nothing may be left that loads from outside.
    left = read_letter(target)[0].visit(fix=False)
    if left:
        raise Refused("it still loads from outside after cleaning: " + "; ".join(left))
    return notes


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: docxclean.py source target\n")
        return 2
    try:
        for note in clean(sys.argv[1], sys.argv[2]):
            print(note)
    except Refused as e:
        sys.stderr.write("%s is refused: %s\n" % (sys.argv[1], e))
        return 4
    except OSError as e:
        sys.stderr.write("%s cannot be read: %s\n" % (sys.argv[1], e))
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
