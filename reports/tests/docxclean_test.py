#!/usr/bin/env python3
"""The cleaner of Word letters from outside, on letters made here byte by byte: every way
a letter may load a picture, a file or a field from outside is taken out and named; the
cleaned XML is read back with a parser; a letter that cannot be cleaned (a DTD, a zip
bomb, another kind of package) is refused with a clear message and little memory.
LibreOffice then converts the cleaned letters, and the originals as a witness, in one run
against a logging web server on 127.0.0.1: no cleaned letter asks it for anything,
carries a picture (pdfimages) or a pixel of a linked local file, and LibreOffice opens no
file outside the letters' folder (strace). Every kind of part is tried in every encoding
LibreOffice reads, an embedded document under every relationship type, and a few
hostile letters made at random (QV_DOCXCLEAN_LETTERS for more, QV_DOCXCLEAN_SEED to
make the same again).

Usage: docxclean_test.py <folder of docxclean.py>
"""
import base64
import gzip
import http.server
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile
import zlib
from xml.dom import minidom
from xml.etree import ElementTree

SCRIPTS = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "data", "scripts")
sys.path.insert(0, SCRIPTS)
import docxclean  # noqa: E402

CLEANER = os.path.join(SCRIPTS, "docxclean.py")
PYTHON = "/usr/bin/python3"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="%s" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office"' % REL)
IMAGE = REL + "/image"
HYPERLINK = REL + "/hyperlink"
def png(rgb=b"\xc8\0\0"):
    """A 60x60 picture of one colour; its red is what the tests look for in a PDF."""
    raw = zlib.compress((b"\0" + rgb * 60) * 60)

    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", (60).to_bytes(4, "big") * 2 + b"\x08\x02\0\0\0") +
            chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def picture(attribute):
    """An inline DrawingML picture whose blip carries the given attribute."""
    return ('<w:p><w:r><w:drawing><wp:inline><wp:extent cx="571500" cy="571500"/><wp:docPr id="1" name="P"/>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            '<pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="P"/><pic:cNvPicPr/></pic:nvPicPr>'
            '<pic:blipFill><a:blip %s/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="571500" cy="571500"/></a:xfrm>'
            '<a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>'
            '</w:drawing></w:r></w:p>' % attribute)


def svg(href, namespaced=True):
    """A picture in SVG that shows the picture at href."""
    return ('<svg %swidth="60" height="60" viewBox="0 0 60 60"><image x="0" y="0" width="60" height="60" %s="%s"/>'
            '</svg>' % ('xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
                        if namespaced else "", "xlink:href" if namespaced else "href", href)).encode()


def red_pixels(pdf, folder):
    """Pixels of the linked picture's red on the PDF's pages, as a user sees them."""
    prefix = os.path.join(folder, os.path.basename(pdf) + "-page")
    subprocess.run(["pdftoppm", "-r", "40", pdf, prefix], check=True, capture_output=True, timeout=120)
    count = 0
    for name in os.listdir(folder):
        if not name.startswith(os.path.basename(prefix)):
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        # P6: magic, width, height, maximum, one blank, then the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        pixels = data[at + 1:]
        count += sum(1 for i in range(0, len(pixels) - 2, 3)
                     if pixels[i] > 150 and pixels[i + 1] < 60 and pixels[i + 2] < 60)
    return count


def field(*pieces):
    """A complex field whose instruction is split over one run per piece."""
    runs = "".join('<w:r><w:instrText xml:space="preserve">%s</w:instrText></w:r>' % p for p in pieces)
    return ('<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r>%s<w:r><w:fldChar w:fldCharType="separate"/></w:r>'
            '<w:r><w:t>result</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>' % runs)


def letter(path, body, rels="", extra=None, text="Dear Ann"):
    """A minimal letter: the body after a paragraph of text, relationships as given."""
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
        '<Override PartName="/word/document.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="%s/officeDocument" Target="word/document.xml"/></Relationships>' % REL,
        "word/document.xml": document(body, text),
        "word/_rels/document.xml.rels": relationships(rels),
    }
    parts.update(extra or {})
    # A part given as a function is made from the letter's text (it may hold it).
    parts = {name: data(text) if callable(data) else data for name, data in parts.items()}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)
    return path


def run_cleaner(source, target, limit_bytes=None):
    def limits():
        if limit_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    return subprocess.run([PYTHON, CLEANER, source, target], capture_output=True, text=True, timeout=60,
                          preexec_fn=limits)


def part(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name)


def external_targets(path):
    """(type, target) of the external relationships left, read with a parser."""
    found = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.endswith(".rels"):
                for rel in minidom.parseString(z.read(name)).getElementsByTagName("Relationship"):
                    if docxclean.is_external(rel.getAttribute("TargetMode"), rel.getAttribute("Target")):
                        found.append((rel.getAttribute("Type").rsplit("/", 1)[-1], rel.getAttribute("Target")))
    return found


def canonical(data):
    return ElementTree.canonicalize(data.decode("utf-8"))


# Every encoding LibreOffice reads XML in: the codec, the byte order mark and the name
# the declaration gives.
ENCODINGS = {"UTF-8": ("utf-8", b"", "UTF-8"), "UTF-8 with a mark": ("utf-8", b"\xef\xbb\xbf", "UTF-8"),
             "UTF-16LE": ("utf-16-le", b"", "UTF-16"), "UTF-16LE with a mark": ("utf-16-le", b"\xff\xfe", "UTF-16"),
             "UTF-16BE": ("utf-16-be", b"", "UTF-16"), "UTF-16BE with a mark": ("utf-16-be", b"\xfe\xff", "UTF-16"),
             "UTF-32LE": ("utf-32-le", b"", "UTF-32"),
             "UTF-32LE with a mark": ("utf-32-le", b"\xff\xfe\0\0", "UTF-32"),
             "UTF-32BE": ("utf-32-be", b"", "UTF-32"),
             "UTF-32BE with a mark": ("utf-32-be", b"\0\0\xfe\xff", "UTF-32")}


def encoded(xml, encoding):
    """An XML text (with or without its declaration) in one of ENCODINGS."""
    codec, mark, declared = ENCODINGS[encoding]
    if isinstance(xml, bytes):
        xml = xml.decode("utf-8")
    if xml.startswith("<?xml"):
        xml = xml[xml.index("?>") + 2:]
    return mark + ('<?xml version="1.0" encoding="%s" standalone="yes"?>' % declared + xml).encode(codec)


def document(body, text):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>'
            '<w:p><w:r><w:t>%s</w:t></w:r></w:p>%s</w:body></w:document>' % (NS, text, body))


def relationships(rels):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
            % rels)


# Relationship types an embedded document may hide behind: LibreOffice finds the part
# by its id whatever the type says.
RELATIONSHIP_TYPES = ("aFChunk", "customXml", "customXmlData", "image", "oleObject", "package", "font", "header",
                      "styles", "settings", "hyperlink", "subDocument", "control", "attachedTemplate", "theme")


class Server:
    """A web server on the loopback interface that logs every path asked for."""

    def __init__(self):
        self.paths = []
        paths = self.paths

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                body = png()
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_HEAD = do_GET

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def hostile_letters(rng, folder, count, base, secret, inner):
    """Letters made at random of parts in random encodings, relationships of random types
    with random targets (the server, the local file, a part holding a DOCX, an HTML page
    or an SVG picture), used by random elements that load what they name."""
    secret_url = "file://" + secret
    paths = []
    for n in range(count):
        tag = "g%d" % n
        rels, body, extra = [], [], {}

        def target(rid):
            choice = rng.randrange(5)
            kind = rng.choice(RELATIONSHIP_TYPES)
            if choice == 0:
                rels.append('<Relationship Id="%s" Type="%s/%s" Target="%s" TargetMode="External"/>'
                            % (rid, REL, kind, base + tag + ".png"))
            elif choice == 1:
                rels.append('<Relationship Id="%s" Type="%s/%s" Target="%s" TargetMode="External"/>'
                            % (rid, REL, kind, secret_url))
            else:
                at = "word/%s%d.%s" % (tag, len(extra), rng.choice(("bin", "png", "xml", "docx")))
                data = (inner, ('<html><body><img src="%s"/></body></html>' % secret_url).encode(),
                        svg(secret_url))[choice - 2]
                if rng.random() < 0.5 and choice == 4:
                    data = encoded(data, rng.choice(list(ENCODINGS)))
                extra[at] = gzip.compress(data) if choice == 4 and rng.random() < 0.3 else data
                rels.append('<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (rid, REL, kind, at[5:]))

        for i in range(rng.randint(1, 4)):
            rid = "rId%d" % i
            target(rid)
            body.append(rng.choice((
                picture('r:link="%s"' % rid), picture('r:embed="%s"' % rid), '<w:altChunk r:id="%s"/>' % rid,
                '<w:p><w:r><w:pict><v:shape style="width:45pt;height:45pt"><v:imagedata r:id="%s"/></v:shape>'
                '</w:pict></w:r></w:p>' % rid,
                '<w:p><w:r><w:object><v:shape id="s%d" style="width:45pt;height:45pt"><v:imagedata r:id="%s"/>'
                '</v:shape><o:OLEObject Type="Embed" ProgID="Word.Document.12" ShapeID="s%d" r:id="%s"/></w:object>'
                '</w:r></w:p>' % (i, rid, i, rid),
                field(' INCLUDE', 'PICTURE "%s" ' % rng.choice((secret_url, base + tag + "-f.png"))),
                '<w:p><w:r><w:pict><v:shape style="width:45pt;height:45pt"><v:imagedata src="%s"/></v:shape>'
                '</w:pict></w:r></w:p>' % rng.choice((secret_url, base + tag + "-v.png")))))
        text = "Letter %s" % tag
        main, rel_part = document("".join(body), text), relationships("".join(rels))
        if rng.random() < 0.7:
            main = encoded(main, rng.choice(list(ENCODINGS)))
        if rng.random() < 0.5:
            rel_part = encoded(rel_part, rng.choice(list(ENCODINGS)))
        extra.update({"word/document.xml": main, "word/_rels/document.xml.rels": rel_part})
        paths.append(letter(os.path.join(folder, tag + ".docx"), "", extra=extra, text=text))
    return paths


class Cleaner(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qvdocxclean-")
        # The user's own files, outside the letters' folder.
        cls.private = tempfile.mkdtemp(prefix="qvprivate-")
        cls.server = Server()
        cls.secret = os.path.join(cls.private, "secret.png")
        with open(cls.secret, "wb") as f:
            f.write(png())
        cls.cases = cls.make_cases(cls.server.base + "c/")
        cls.extras = cls.embeddings(cls.server.base + "c/")
        cls.letters = cls.write("l", cls.cases)
        # The same letters with their own addresses, converted uncleaned as a witness.
        witness = cls.make_cases(cls.server.base + "w/")
        cls.extras = cls.embeddings(cls.server.base + "w/")
        cls.witnesses = cls.write("w", {n: witness[n] for n in ("single-quoted", "local file", "main part in UTF-32BE",
                                                               *cls.pictures(), "embedded document", *cls.objects())})

    @classmethod
    def write(cls, prefix, cases):
        return {name: letter(os.path.join(cls.dir, "%s%d.docx" % (prefix, i)), body, rels,
                             cls.extras.get(name), text="Letter %d" % i)
                for i, (name, (body, rels, _)) in enumerate(cases.items())}

    @classmethod
    def embeddings(cls, base):
        """The extra parts of the letters that embed a document or a picture."""
        return dict(cls.pictures(), **{name: cls.embedded(base, name, at) for name, at in
                                       (("embedded document", "word/inner.docx"),
                                        *((n, "word/embeddings/inner.docx") for n in cls.objects()))},
                    **{name: extra for name, _, _, _, extra in cls.encodings(base)})

    @staticmethod
    def objects():
        """OLE objects holding a DOCX, by the type of their relationship."""
        return {"embedded object (%s)" % kind: kind for kind in ("package", "oleObject")}

    @classmethod
    def inner(cls, base, name):
        """A whole DOCX whose pictures link to the server and to a local file."""
        inner = letter(os.path.join(cls.dir, "inner-%d.docx" % len(base)),
                       picture('r:link="rIdP"') + picture('r:link="rIdQ"'),
                       '<Relationship Id="rIdP" Type="%s" Target="%s" TargetMode="External"/>'
                       '<Relationship Id="rIdQ" Type="%s" Target="file://%s" TargetMode="External"/>'
                       % (IMAGE, base + name.replace(" ", "-") + ".png", IMAGE, cls.secret), text="Inner")
        with open(inner, "rb") as f:
            return f.read()

    @classmethod
    def embedded(cls, base, name, at):
        """A whole DOCX stored inside the letter at the given part, whose picture links to
        the server and to a local file."""
        data = cls.inner(base, name)
        types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Default Extension="png" ContentType="image/png"/>'
                 '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.'
                 'wordprocessingml.document.main+xml"/><Override PartName="/%s" ContentType="application/'
                 'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>' % at)
        # An object shows its own picture, white here.
        return {at: data, "[Content_Types].xml": types, "word/media/preview.png": png(b"\xff\xff\xff")}

    @classmethod
    def pictures(cls):
        """Pictures in SVG that show the local file, in parts LibreOffice judges by content."""
        secret = "file://" + cls.secret
        nested = "data:image/svg+xml;base64," + base64.b64encode(svg(secret)).decode()
        return {"gzip-compressed SVG under a picture name": {"word/media/image1.png": gzip.compress(svg(secret))},
                "SVG without a namespace": {"word/media/image1.png": svg(secret, namespaced=False)},
                "SVG in an SVG's data address": {"word/media/image1.png": svg(nested)}}

    @classmethod
    def encodings(cls, base):
        """Each kind of part in each encoding, holding what would load from outside: the
        main part embedding a DOCX through a relationship of another type, the relationships
        linking a picture, a picture in SVG showing the local file. Then a DOCX or HTML page
        embedded under each relationship type. (name, body, relationships, told, extra parts)."""
        secret = "file://" + cls.secret
        found = []
        for enc in ENCODINGS:
            name = "main part in " + enc
            found.append((name, "", '<Relationship Id="rIdC" Type="%s/customXmlData" Target="c.bin"/>' % REL,
                          "embedded document", {
                              "word/document.xml": lambda text, enc=enc: encoded(document(
                                  '<w:altChunk r:id="rIdC"/>' + field(' INCLUDEPICTURE "%s" ' % secret), text), enc),
                              "word/c.bin": cls.inner(base, name)}))
            name = "relationships in " + enc
            target = base + name.replace(" ", "-") + ".png"
            found.append((name, picture('r:link="rIdP"'), "", target, {
                "word/_rels/document.xml.rels": encoded(relationships(
                    '<Relationship Id="rIdP" Type="%s" Target="%s" TargetMode="External"/>' % (IMAGE, target)), enc)}))
            found.append(("SVG picture in " + enc, picture('r:embed="rIdS"'),
                          '<Relationship Id="rIdS" Type="%s" Target="media/image1.png"/>' % IMAGE, cls.secret,
                          {"word/media/image1.png": encoded(svg(secret), enc)}))
        for i, kind in enumerate(RELATIONSHIP_TYPES):
            name = "embedded document as " + kind
            page = ('<html><body><p>Page</p><img src="%s"/><img src="%s"/></body></html>'
                    % (secret, base + name.replace(" ", "-") + ".png")).encode()
            found.append((name, '<w:altChunk r:id="rIdC"/>', '<Relationship Id="rIdC" Type="%s/%s" Target="c.bin"/>'
                          % (REL, kind), "embedded document", {"word/c.bin": page if i % 2 else cls.inner(base, name)}))
        return found

    @classmethod
    def make_cases(cls, base):
        secret = "file://" + cls.secret
        image = '<Relationship Id="rIdP" Type="%s" Target="%%s" %%s/>' % IMAGE
        # Each way a picture or text is loaded from outside: the letter, and the target
        # the user is told about.
        return {
            "single-quoted": (picture('r:link="rIdP"'),
                              image % (base + "single.png", "TargetMode='External'"), base + "single.png"),
            "spaced": (picture('r:link="rIdP"'), image % (base + "spaced.png", 'TargetMode = "External"'),
                       base + "spaced.png"),
            "character reference": (picture('r:link="rIdP"'),
                                    image % (base + "charref.png", 'TargetMode="&#69;xternal"'),
                                    base + "charref.png"),
            "greater-than in a value": (picture('r:link="rIdP"'),
                                        '<Relationship Id="rIdP" Type="%s" Note="a>b" Target="%s" '
                                        'TargetMode="External"/>' % (IMAGE, base + "gt.png"), base + "gt.png"),
            # A picture through a relationship of hyperlink type, which a real hyperlink
            # also uses: both lose it.
            "picture by hyperlink": (picture('r:link="rIdH"') +
                                     '<w:p><w:hyperlink r:id="rIdH"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p>',
                                     '<Relationship Id="rIdH" Type="%s" Target="%s" TargetMode="External"/>'
                                     % (HYPERLINK, base + "hyper.png"), base + "hyper.png"),
            "local file": (picture('r:link="rIdP"'), image % (secret, "TargetMode='External'"), cls.secret),
            "VML address": ('<w:p><w:r><w:pict><v:shape style="width:45pt;height:45pt"><v:imagedata src="%s" '
                            'o:href="%s"/></v:shape></w:pict></w:r></w:p>' % (base + "vml.png", base + "vml-o.png"),
                            "", base + "vml.png"),
            "VML relationship": ('<w:p><w:r><w:pict><v:shape style="width:45pt;height:45pt"><v:imagedata '
                                 'r:id="rIdP"/></v:shape></w:pict></w:r></w:p>',
                                 image % (base + "vmlrel.png", 'TargetMode="External"'), base + "vmlrel.png"),
            # The field's name split over three runs, and a simple field.
            "split field": (field(" INCLUDE", "PICTURE ", '"%s" \\d' % (base + "field.png")), "",
                            base + "field.png"),
            # The name glued to its argument: the field is the same to Word.
            "name against its argument": (field(' INCLUDEPICTURE"%s" ' % (base + "glued.png")), "",
                                          base + "glued.png"),
            "simple field, name against its argument":
                ('<w:p><w:fldSimple w:instr="includetext&quot;%s&quot;"><w:r><w:t>x</w:t></w:r>'
                 '</w:fldSimple></w:p>' % secret, "", cls.secret),
            # The instruction in a CDATA section is text to LibreOffice like any other.
            "field in CDATA": (field('<![CDATA[ INCLUDE]]>', '<![CDATA[TEXT "%s" ]]>' % secret), "", cls.secret),
            "simple field": ('<w:p><w:fldSimple w:instr=" INCLUDETEXT &quot;%s&quot; "><w:r><w:t>x</w:t></w:r>'
                             '</w:fldSimple></w:p>' % secret, "", cls.secret),
            # Its part is stored inside the letter: no external target, but its own links.
            "embedded document": ('<w:altChunk r:id="rIdC"/>',
                                  '<Relationship Id="rIdC" Type="%s/aFChunk" Target="inner.docx"/>' % REL,
                                  "embedded document"),
            # LibreOffice loads a DOCX in an OLE object, links and all, even to show its picture.
            **{name: ('<w:p><w:r><w:object w:dxaOrig="1440" w:dyaOrig="1440"><v:shape id="s1" '
                      'style="width:72pt;height:72pt" o:ole=""><v:imagedata r:id="rIdI"/></v:shape>'
                      '<o:OLEObject Type="Embed" ProgID="Word.Document.12" ShapeID="s1" DrawAspect="Content" '
                      'ObjectID="_1" r:id="rIdO"/></w:object></w:r></w:p>',
                      '<Relationship Id="rIdO" Type="%s/%s" Target="embeddings/inner.docx"/>'
                      '<Relationship Id="rIdI" Type="%s" Target="media/preview.png"/>' % (REL, kind, IMAGE),
                      "embedded object") for name, kind in cls.objects().items()},
            **{name: (picture('r:embed="rIdS"'), '<Relationship Id="rIdS" Type="%s" Target="media/image1.png"/>'
                      % IMAGE, "data:image/svg+xml" if "data" in name else cls.secret) for name in cls.pictures()},
            **{name: (body, rels, told) for name, body, rels, told, _ in cls.encodings(base)},
        }

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.dir, ignore_errors=True)
        shutil.rmtree(cls.private, ignore_errors=True)

    def clean(self, name):
        cleaned = self.letters[name][:-5] + "-clean.docx"
        result = run_cleaner(self.letters[name], cleaned)
        self.assertEqual(result.returncode, 0, result.stderr)
        return cleaned, result.stdout.splitlines()

    def test_every_outside_link_is_taken_out_and_named(self):
        for name, (_, _, told) in self.cases.items():
            with self.subTest(name):
                cleaned, notes = self.clean(name)
                self.assertEqual(external_targets(cleaned), [])
                self.assertTrue(any(told in n for n in notes), notes)
                document = part(cleaned, "word/document.xml").decode("utf-8")
                minidom.parseString(document)  # still well-formed
                for gone in ("r:link=", 'r:id="rIdP"', "127.0.0.1", "file://", "INCLUDE", "altChunk", "OLEObject"):
                    self.assertNotIn(gone, document)
                self.assertIn("Letter", document)
                with zipfile.ZipFile(cleaned) as z:
                    for data in map(z.read, z.namelist()):
                        data = gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data
                        self.assertNotIn(b"file://", data)
                        # Nothing left that LibreOffice could read otherwise than it was checked.
                        self.assertTrue(data.startswith(b'<?xml version="1.0" encoding="UTF-8"') or
                                        docxclean.is_plain_picture(data), data[:40])
                    self.assertEqual([n for n in z.namelist() if n.endswith("inner.docx")], [])
                    self.assertNotIn(b"aFChunk", z.read("word/_rels/document.xml.rels"))
                    self.assertNotIn(b"inner.docx", z.read("word/_rels/document.xml.rels"))
                    self.assertNotIn(b"inner.docx", z.read("[Content_Types].xml"))

    def test_hyperlinks_and_embedded_pictures_stay(self):
        path = letter(os.path.join(self.dir, "kept.docx"),
                      picture('r:embed="rIdE"') + '<w:p><w:hyperlink r:id="rIdH"><w:r><w:t>site</w:t></w:r>'
                      '</w:hyperlink></w:p>' + field(' HYPERLINK "http://example.org/" '),
                      '<Relationship Id="rIdE" Type="%s" Target="media/p.png"/>'
                      '<Relationship Id="rIdH" Type="%s" Target="http://example.org/x" TargetMode="External"/>'
                      % (IMAGE, HYPERLINK), {"word/media/p.png": png()})
        cleaned = path[:-5] + "-clean.docx"
        result = run_cleaner(path, cleaned)
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        self.assertEqual(external_targets(cleaned), [("hyperlink", "http://example.org/x")])
        # Written back from what was read: the same XML, in UTF-8.
        self.assertEqual(canonical(part(cleaned, "word/document.xml")), canonical(part(path, "word/document.xml")))
        self.assertEqual(part(cleaned, "word/media/p.png"), png())

    def test_letters_that_cannot_be_cleaned_are_refused(self):
        doctype = ('<?xml version="1.0"?><!DOCTYPE w:document [<!ENTITY a "aaaaaaaaaa">]>'
                   '<w:document %s><w:body><w:p><w:r><w:t>&a;</w:t></w:r></w:p></w:body></w:document>' % NS)
        odf = os.path.join(self.dir, "odf.docx")
        with zipfile.ZipFile(odf, "w") as z:
            z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
            z.writestr("[Content_Types].xml", "<Types/>")
            z.writestr("content.xml", "<office:document-content xmlns:office='o'/>")
        garbage = os.path.join(self.dir, "garbage.docx")
        with open(garbage, "wb") as f:
            f.write(b"<html><img src='http://127.0.0.1/'></html>")
        cases = {
            "a DTD": (letter(os.path.join(self.dir, "dtd.docx"), "", extra={"word/document.xml": doctype}),
                      "document type"),
            "another package": (odf, "OpenDocument"),
            "no zip": (garbage, "no Word document"),
            "a picture part of an unknown kind": (
                letter(os.path.join(self.dir, "eps.docx"), picture('r:embed="rIdE"'),
                       '<Relationship Id="rIdE" Type="%s" Target="media/p.png"/>' % IMAGE,
                       {"word/media/p.png": b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 60\n"}),
                "word/media/p.png is a picture of a kind that cannot be checked"),
            "a gzip picture that inflates too far": (
                letter(os.path.join(self.dir, "gzbomb.docx"), picture('r:embed="rIdE"'),
                       '<Relationship Id="rIdE" Type="%s" Target="media/p.png"/>' % IMAGE,
                       {"word/media/p.png": gzip.compress(b"<svg>" + bytes(80 << 20), 1)}),
                "word/media/p.png would inflate beyond 64 MB"),
            "broken XML": (letter(os.path.join(self.dir, "broken.docx"), "", extra={"word/settings.xml": "<a><b></a>"}),
                           "word/settings.xml is no well-formed XML"),
            # Small when packed, but gigabytes as a tree: each attribute and comment is a
            # node of the tree like an element.
            **{"too many " + kind: (letter(os.path.join(self.dir, kind + ".docx"), "".join(
                make(n) for n in random.Random(7).choices(range(1 << 24), k=count))),
                "more than 1000000 XML elements, attributes and comments")
               for kind, make, count in (
                   ("elements", "<b i='{:x}'/>".format, 500001),
                   ("attributes", lambda n: "<b %s/>" % " ".join("a%d='%x'" % (i, n ^ i << 9) for i in range(100)), 10001),
                   ("comments", "<!--{:x}-->".format, 1000001))},
        }
        for name, (path, why) in cases.items():
            with self.subTest(name):
                target = os.path.join(self.dir, "refused.docx")
                result = run_cleaner(path, target)
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn("is refused", result.stderr)
                self.assertIn(why, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_the_last_pass_refuses_what_cleaning_left(self):
        # A cleaner that names a VML address but leaves it in place: the copy is read
        # once more and refused.
        keep = docxclean.Letter.addresses
        docxclean.Letter.addresses = lambda letter, name, doc, fix: keep(letter, name, doc, False)
        try:
            with self.assertRaises(docxclean.Refused) as refused:
                docxclean.clean(self.letters["VML address"], os.path.join(self.dir, "left.docx"))
        finally:
            docxclean.Letter.addresses = keep
        self.assertIn("still loads from outside", str(refused.exception))
        self.assertIn(self.cases["VML address"][2], str(refused.exception))

    def test_a_zip_bomb_is_refused_before_it_is_inflated(self):
        # Parts of zeros deflated by hand (zipfile would take long to deflate them):
        # too big, too big behind a size that lies, and small but too dense.
        def deflated(mib):
            block, chunk, crc = zlib.compressobj(1, zlib.DEFLATED, -15), bytes(1 << 20), 0
            data = b"".join(block.compress(chunk) for _ in range(mib)) + block.flush()
            for _ in range(mib):
                crc = zlib.crc32(chunk, crc)
            return data, crc

        big, dense = deflated(256), deflated(16)
        for name, (data, crc), size, why in (("too big", big, 256 << 20, "beyond 64 MB"),
                                             ("lying", big, 1000, "cannot be read"),
                                             ("too dense", dense, 16 << 20, "more than 100 times")):
            with self.subTest(name):
                path = letter(os.path.join(self.dir, "bomb.docx"), "")
                with zipfile.ZipFile(path, "a") as z:
                    for i in range(4):
                        info = zipfile.ZipInfo("word/media/zero%d.bin" % i)
                        info.compress_type = zipfile.ZIP_DEFLATED
                        info.file_size, info.compress_size, info.CRC = size, len(data), crc
                        # The deflated bytes go in as they are.
                        z.fp.seek(z.start_dir)
                        info.header_offset = z.fp.tell()
                        z.fp.write(info.FileHeader(zip64=False))
                        z.fp.write(data)
                        z.start_dir = z.fp.tell()
                        z.filelist.append(info)
                        z.NameToInfo[info.filename] = info
                        z._didModify = True
                with zipfile.ZipFile(path) as z:  # the fixture is what it claims
                    self.assertEqual(z.getinfo("word/media/zero3.bin").file_size, size)
                result = run_cleaner(path, os.path.join(self.dir, "bomb-clean.docx"), limit_bytes=512 << 20)
                self.assertEqual(result.returncode, 4, result.stderr[-2000:])
                self.assertIn("is refused", result.stderr)
                self.assertIn(why, result.stderr)

    def test_libreoffice_neither_fetches_nor_embeds_from_cleaned_letters(self):
        if not shutil.which("soffice") or not shutil.which("pdfimages") or not shutil.which("pdftoppm"):
            self.skipTest("LibreOffice or poppler missing")
        cleaned = [self.clean(name)[0] for name in self.cases]
        # Hostile letters made at random: each is refused or cleaned; a few here, more by
        # QV_DOCXCLEAN_LETTERS (and the same again by QV_DOCXCLEAN_SEED).
        seed = int(os.environ.get("QV_DOCXCLEAN_SEED", random.randrange(1 << 30)))
        count = int(os.environ.get("QV_DOCXCLEAN_LETTERS", "8"))
        generated = []
        for path in hostile_letters(random.Random(seed), self.dir, count, self.server.base + "c/", self.secret,
                                    self.inner(self.server.base + "c/", "generated")):
            result = run_cleaner(path, path[:-5] + "-clean.docx")
            self.assertIn(result.returncode, (0, 4), "seed %d: %s" % (seed, result.stderr))
            if result.returncode == 0:
                generated.append(path[:-5] + "-clean.docx")
        out, pages = os.path.join(self.dir, "pdf"), os.path.join(self.dir, "pages")
        os.makedirs(pages)
        trace = os.path.join(self.dir, "opened.txt")

        def convert(letters, traced):
            # All in one run: LibreOffice takes seconds to start.
            command = ["soffice", "-env:UserInstallation=file://" + os.path.join(self.dir, "profile"),
                       "--headless", "--norestore", "--convert-to", "pdf", "--outdir", out, *letters]
            if traced:
                command = ["strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat,stat,newfstatat,statx,"
                           "access,readlink", "-o", trace, *command]
            tmp = os.path.join(self.dir, "tmp")
            os.makedirs(tmp, exist_ok=True)
            # LibreOffice looks at its working folder: the test's own, wherever the
            # checkout and the build lie.
            subprocess.run(command, capture_output=True, timeout=300, cwd=self.dir,
                           env=dict(os.environ, TMPDIR=tmp, PWD=self.dir))

        def pdf(docx):
            return os.path.join(out, os.path.basename(docx)[:-5] + ".pdf")

        def images(docx):
            listing = subprocess.run(["pdfimages", "-list", pdf(docx)], capture_output=True, text=True).stdout
            text = subprocess.run(["pdftotext", pdf(docx), "-"], capture_output=True, text=True).stdout
            self.assertIn("Letter", text, pdf(docx))
            return len(listing.splitlines()) - 2

        # strace needs leave to trace, which some containers withhold.
        traced = bool(shutil.which("strace")) and subprocess.run(
            ["strace", "-f", "-o", os.devnull, "true"], capture_output=True).returncode == 0
        convert(cleaned + generated, traced)
        for name, path in zip(self.cases, cleaned):
            with self.subTest(name):
                # Nothing but an object's own picture.
                self.assertEqual(images(path), int(name in self.objects()))
                self.assertEqual(red_pixels(pdf(path), pages), 0)
        # LibreOffice may fail to open a letter whose parts are nonsense: that loads nothing.
        converted = [path for path in generated if os.path.exists(pdf(path))]
        self.assertTrue(converted or not generated, "seed %d" % seed)
        for path in converted:
            with self.subTest("seed %d: %s" % (seed, os.path.basename(path))):
                self.assertEqual(red_pixels(pdf(path), pages), 0)
        self.assertEqual([p for p in self.server.paths if not p.startswith("/w/")], [], "seed %d" % seed)
        if traced:
            with open(trace) as f:
                log = f.read()
            self.assertIn(os.path.basename(cleaned[0]), log)  # the trace saw the letters opened
            # LibreOffice's own pipe is the one thing it looks for beside its profile.
            outside = sorted({line for line in log.splitlines() if self.private in line or (
                tempfile.gettempdir() + "/" in line and self.dir not in line and "/OSL_PIPE_" not in line)})
            self.assertEqual(outside, [], "seed %d" % seed)
        # The witness: uncleaned, LibreOffice does fetch, and does show a local file, also
        # through a document embedded in the letter and through pictures in SVG.
        convert(list(self.witnesses.values()), False)
        self.assertIn("/w/single.png", self.server.paths)
        self.assertIn("/w/embedded-document.png", self.server.paths)
        self.assertIn("/w/main-part-in-UTF-32BE.png", self.server.paths)
        for name in self.objects():
            self.assertIn("/w/%s.png" % name.replace(" ", "-"), self.server.paths)
        self.assertGreater(images(self.witnesses["local file"]), 0)
        for name in self.pictures():
            with self.subTest("witness: " + name):
                self.assertGreater(red_pixels(pdf(self.witnesses[name]), pages), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
