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
# LibreOffice reads XML in UTF-8, UTF-16 and UTF-32 of either byte order, with or
# without a mark: every XML part is read here in the same way and written back in
# UTF-8 from what was read, so LibreOffice sees only what was checked. A part that is
# neither XML nor a picture nor an embedded font is left out with whatever uses it;
# so is an embedded document, known by the element that uses it or by its content,
# whatever its relationship says it is.
# Arguments: source, cleaned copy. Prints one line per item left out; a refusal is one
# line on standard error and exit status 4.
import base64
import gzip
import re
import sys
import urllib.parse
import zipfile
import zlib
from xml.dom import expatbuilder, xmlbuilder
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
# Elements, attributes and comments over all parts: each is a node of the parser's tree
# and costs it about a kilobyte.
MAX_NODES = 1000000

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
# Elements that embed the part their relationship names, whatever its type.
EMBEDDING = {"altChunk": "embedded document", "subDoc": "embedded document", "objectEmbed": "embedded object",
             "objectLink": "embedded object", "control": "embedded object"}
FONT_ELEMENTS = {"embedRegular", "embedBold", "embedItalic", "embedBoldItalic"}
# First bytes of documents LibreOffice could import: zip packages, OLE compound files,
# RTF, MIME (MHT) and HTML.
DOCUMENTS = (b"PK\x03\x04", b"PK\x05\x06", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", b"{\\rt")


class Refused(Exception):
    """The letter cannot be made self-contained; the text says why."""


class _SafeBuilder(expatbuilder.ExpatBuilderNS):
    # A CDATA section is text like any other to LibreOffice: read as one with the text
    # around it, every check sees it (a field's instruction, say).
    def __init__(self):
        options = xmlbuilder.Options()
        options.cdata_sections = False
        super().__init__(options)

    # The text comes decoded and in UTF-8 whatever its declaration says.
    def createParser(self):
        parser = expat.ParserCreate("UTF-8", " ")
        parser.namespace_prefixes = True
        return parser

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


def count_nodes(name, data):
    """The part's elements, attributes, comments and processing instructions, counted by a
    pass that keeps nothing."""
    counter = expat.ParserCreate("UTF-8")
    counter.ordered_attributes = True
    count = [0]

    def start(_, attributes):
        count[0] += 1 + len(attributes) // 2

    def other(*_):
        count[0] += 1

    counter.StartElementHandler = start
    counter.CommentHandler = other
    counter.ProcessingInstructionHandler = other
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


# Byte order marks, the four-byte ones first (FF FE 00 00 also opens UTF-16LE).
MARKS = ((b"\x00\x00\xfe\xff", "utf-32-be"), (b"\xff\xfe\x00\x00", "utf-32-le"), (b"\xef\xbb\xbf", "utf-8"),
         (b"\xfe\xff", "utf-16-be"), (b"\xff\xfe", "utf-16-le"))
# Without a mark, the encoding shows in how the first "<" is written.
OPENINGS = ((b"\x00\x00\x00<", "utf-32-be"), (b"<\x00\x00\x00", "utf-32-le"), (b"\x00<", "utf-16-be"),
            (b"<\x00", "utf-16-le"))
DECLARED = re.compile(r"""^<\?xml\s[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9._\-]+)["']""")
XML_NAMES = (".xml", ".rels", ".vml")


def xml_text(name, data):
    """The part as UTF-8 text when it is XML in an encoding LibreOffice reads, else None."""
    codec, body = None, data
    for mark, c in MARKS:
        if data.startswith(mark):
            codec, body = c, data[len(mark):]
            break
    else:
        for opening, c in OPENINGS:
            if data.startswith(opening):
                codec = c
                break
    if codec is None:
        if not data.lstrip(b" \t\r\n").startswith(b"<"):
            return None
        codec = "utf-8"
        declared = DECLARED.match(data[:200].decode("latin-1"))
        if declared and not declared.group(1).lower().replace("_", "-").startswith(("utf-8", "utf8", "utf-16",
                                                                                        "utf-32", "ucs-", "us-ascii")):
            codec = declared.group(1)
    try:
        text = body.decode(codec)
    except LookupError:
        raise Refused("its part %s is in an encoding that is not read here (%s)" % (name, codec)) from None
    except UnicodeDecodeError as e:
        raise Refused("its part %s is no well-formed %s text (%s)" % (name, codec.upper(), e.reason)) from None
    if not text.lstrip(" \t\r\n").startswith("<"):
        return None
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        raise Refused("its part %s holds text that is no character" % name) from None


def is_document(data):
    head = data[:1024].lstrip(b"\xef\xbb\xbf \t\r\n")
    return head.startswith(DOCUMENTS) or head.lower().startswith((b"mime-version:", b"<!doctype html", b"<html"))


def embedding(el):
    """What an element embeds whole, or None."""
    if el.namespaceURI in W_NS and el.localName in EMBEDDING:
        return EMBEDDING[el.localName]
    if el.namespaceURI == OFFICE_NS and el.localName == "OLEObject":
        return "embedded object"
    return None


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
        yield from references_of(el)


def references_of(el):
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
        texts = {}
        for n in names:
            text = xml_text(n, content[n])
            if text is not None:
                texts[n] = text
        if sum(count_nodes(n, t) for n, t in texts.items()) > MAX_NODES:
            raise Refused("it holds more than %d XML elements, attributes and comments" % MAX_NODES)
        self.docs = {n: parse(n, t) for n, t in texts.items()}
        self.by_lower = {n.lower(): n for n in self.docs}
        self.changed = set()
        self.removed = set()  # parts left out of the copy, normalized
        pictures, fonts = self.pictures(), self.fonts()
        # Parts read as nothing LibreOffice may safely load, normalized: what they are.
        self.unread = {}
        for n in names:
            if n in self.docs or not content[n]:
                continue
            if n in self.gzipped and not is_plain_picture(content[n]):
                raise Refused("its part %s is compressed content of a kind that cannot be checked" % n)
            if normalized(n) in pictures and not is_plain_picture(content[n]):
                raise Refused("its part %s is a picture of a kind that cannot be checked" % n)
            if is_plain_picture(content[n]) or normalized(n) in fonts:
                continue
            if n.lower().endswith(XML_NAMES):
                raise Refused("its part %s is neither XML in an encoding read here nor a picture" % n)
            self.unread[normalized(n)] = "embedded document" if is_document(content[n]) else "unreadable part"
        for n, doc in self.docs.items():
            if doc.documentElement.localName.lower() == "html":
                self.unread[normalized(n)] = "embedded document"

    def links(self):
        """(relationships part, relationship, the part it belongs to, its target part or None
        when external, the elements of that part that use it) for every relationship."""
        found = []
        for name, rels in self.docs.items():
            if not name.lower().endswith(".rels"):
                continue
            source_name = self.by_lower.get(source_of(name))
            users = {}
            if source_name:
                for el, _, rid in references(self.docs[source_name]):
                    users.setdefault(rid, []).append(el)
            for rel in rels.getElementsByTagName("*"):
                if rel.localName != "Relationship":
                    continue
                target = attr(rel, "Target")
                part = None if is_external(attr(rel, "TargetMode"), target) else target_part(name, target)
                found.append((name, rel, source_name, part, users.get(attr(rel, "Id").strip(), [])))
        return found

    def fonts(self):
        """Embedded fonts, normalized: parts that only font relationships point to and only
        a font element uses. They are binary, and LibreOffice reads them as nothing else."""
        kinds = {}
        for _, rel, _, part, users in self.links():
            if part is None:
                continue
            font = attr(rel, "Type").strip().lower().endswith("/font") and all(
                el.namespaceURI in W_NS and el.localName in FONT_ELEMENTS for el in users)
            kinds[part] = kinds.get(part, True) and font
        return {part for part, font in kinds.items() if font}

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
        """Documents and objects embedded whole (altChunk, OLE objects, controls), known by the
        element that embeds them, by their relationship's type or by their content, and parts
        read as nothing LibreOffice may load: LibreOffice finds an embedded part by its
        relationship's id whatever that relationship's type, imports it with every link it
        holds, even where it shows only an object's picture, and this cleaner does not look
        inside it, so it goes with its relationships and what uses them. An object's own
        picture stays in its place."""
        items = []
        gone = dict(self.unread)
        links = self.links()
        by_id = {}
        for rels_name, rel, source_name, part, users in links:
            by_id.setdefault(source_name, {}).setdefault(attr(rel, "Id").strip(), []).append(part)
            kind = attr(rel, "Type").strip().lower()
            if part is not None and kind.endswith(EMBEDDED_TYPES):
                gone.setdefault(part, "embedded document" if kind.endswith("/afchunk") else "embedded object")
        for name, doc in self.docs.items():
            if name.lower().endswith(".rels"):
                continue
            for el in list(doc.getElementsByTagName("*")):
                what = embedding(el)
                if not what:
                    continue
                for _, _, rid in references_of(el):
                    for part in by_id.get(name, {}).get(rid, []):
                        if part is not None:
                            gone.setdefault(part, what)
                items.append(what + " left out")
                if fix and el.parentNode is not None:
                    el.parentNode.removeChild(el)
                    self.changed.add(name)
        for part, what in gone.items():
            if part in {normalized(n) for n in self.parts}:
                if what == "unreadable part":
                    items.append("part %s %s: it is neither XML nor a picture" % (part, "left out" if fix else "kept"))
                else:
                    items.append("%s %s%s" % (what, part, " left out" if fix else ""))
        for rels_name, rel, source_name, part, users in links:
            if part not in gone:
                continue
            if not fix:
                items.append("%s %s" % (gone[part], attr(rel, "Target").strip()))
                continue
            if rel.parentNode is not None:
                rel.parentNode.removeChild(rel)
                self.changed.add(rels_name)
            for el in users:
                if el.parentNode is None:
                    continue
                if el.localName in REFERENCE_ONLY or embedding(el):
                    items.append(gone[part] + " left out")
                    el.parentNode.removeChild(el)
                else:
                    for a in [a for a in el.attributes.values() if a.namespaceURI in REL_NS]:
                        if a.value.strip() == attr(rel, "Id").strip():
                            el.removeAttributeNode(a)
                self.changed.add(source_name)
        if fix:
            self.removed |= set(gone)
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
        if name not in self.docs:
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
