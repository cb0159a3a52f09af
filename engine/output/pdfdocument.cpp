/*
 * Builds a PDF in memory as numbered objects and writes it out at the end. The constructor makes
 * the fixed objects; drawing then adds images, fonts and gradient patterns to one resource
 * dictionary shared by the pages. Write runs once: it completes the XMP packet, emits the objects
 * in number order, and only then the cross-reference table and trailer, which depend on the
 * offsets. With PDF/A on, the catalog also carries metadata and a colour profile, 8-bit
 * translucent images other than JPEG are flattened, and CheckPDFA reports missing font programs
 * and CMYK use.
 */
#include "output/pdfdocument.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "api/errorstate.h"
#include "layout/layoutdoc.h"
#include "api/numbers.h"
#include "fonts/fontinfo.h"

namespace qvt {

namespace {

// The drivers make the keys: named objects upper-cased, files by their names as written.
std::u16string ImageKey(const uwstring& key) {
    return std::u16string(reinterpret_cast<const char16_t*>(key.getBuffer()), key.length());
}

bool EqualsAsciiNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    // Both strings must end at the same index, so a prefix does not match: "Mod" against "MODDATE"
    // stops at i = 3 with characters left in b.
    return i == a.size() && !b[i];
}

TPDFArray* NumberArray(std::initializer_list<double> thousandths) {
    auto* array = new TPDFArray;
    // Callers pass thousandths: a Domain from 0 to 1 is given as {0, 1000}, and a matrix entry of
    // 1 as 1000.
    for (double v : thousandths) array->Add(new TPDFFloat(v));
    return array;
}

TPDFArray* StopColor(const TSVGStop& stop) { return TPDFColor(stop.color).ToArray(); }

// The stream's data is a zlib stream already: it is written as it is, under FlateDecode.
void MarkDeflated(TPDFStream* stream) {
    auto* filters = new TPDFArray;
    filters->Add(new TPDFName("FlateDecode"));
    stream->Put("Filter", filters);
    // Both encoders go, so that no further pass changes bytes which the Filter entry already
    // describes.
    stream->firstEncoder.reset();
    stream->secondEncoder.reset();
    stream->encoded = 1;
}

}  // namespace

namespace {

const unsigned char kSRGBProfile[] = {
#include "output/srgbprofile.inc"
};

// Ends with rdf:RDF and x:xmpmeta still open: CompleteXmp appends the remaining descriptions and
// the closing tags when the file is written.
constexpr const char* kXmpOpening =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
    "   <pdfaid:part>1</pdfaid:part>\n"
    "   <pdfaid:conformance>B</pdfaid:conformance>\n"
    "  </rdf:Description>\n";

std::string DescriptionLine(const char* prefix, const char* ns) {
    return std::string("  <rdf:Description rdf:about=\"\" xmlns:") + prefix + "=\"" + ns + "\">\n";
}

// Characters XML cannot carry (controls but tab and line ends, U+FFFE, U+FFFF, surrogates,
// bytes that are not UTF-8) are left out: the packet must stay XML whatever the title holds.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default:
                    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
            }
            continue;
        }
        // The lead byte gives the sequence length: C0 to DF two bytes, E0 to EF three, F0 and
        // above four. A stray continuation byte (80 to BF) gives 0 and is dropped by itself.
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // The length test must come before the loop below, which would otherwise read past the end
        // of a text cut off inside a character.
        if (length == 0 || i + length > n || c > 0xF4) {
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x3F >> 2 =
        // 0x0F, which leaves 2; the loop then makes 0x82 and finally 0x20AC.
        uint32_t cp = c & (0x3F >> (length - 1));
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code point each length may carry, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, which is below the 0x80 a two-byte sequence must reach.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= kLeast[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE &&
                cp != 0xFFFF;
        if (!valid) {
            // Only one byte is skipped, so a good character inside the broken sequence survives:
            // C3 41 loses the C3 and keeps the A.
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

// 14 digits YYYYMMDDhhmmss become an XMP date; anything else stays as it is.
std::string XmpDate(const std::string& value) {
    // Only the length and the digits are checked, not the ranges, so a month of 13 passes. The Z
    // added below declares the time to be UTC.
    if (value.size() != 14 || value.find_first_not_of("0123456789") != std::string::npos) return value;
    return value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2) + "T" + value.substr(8, 2) + ":" +
           value.substr(10, 2) + ":" + value.substr(12, 2) + "Z";
}

// The packet lists the information keys in the order of a 50-bucket table hashed
// case-insensitively, newest first within a bucket.
uint32_t InfoKeyBucket(const std::string& key) {
    // The hash serves only to order the packet. Another seed, factor or bucket count would move
    // blocks about in written files.
    uint32_t h = 5381;
    for (unsigned char c : key) h = (h * 33) ^ static_cast<unsigned char>(std::toupper(c));
    return h % 50;
}

// The value goes between the tags untouched, so it must be XML-escaped before the call.
std::string XmpBlock(const std::string& key, const std::string& value) {
    const char* dc = "http://purl.org/dc/elements/1.1/";
    const char* pdf = "http://ns.adobe.com/pdf/1.3/";
    const char* xmp = "http://ns.adobe.com/xap/1.0/";
    const std::string end = "  </rdf:Description>\n";
    // The Dublin Core elements need an RDF container: Alt holds language alternatives and so
    // carries x-default, Seq an ordered list of authors. The pdf and xmp properties take plain
    // text and go through simple instead.
    auto list = [&](const char* element, const char* container, const char* li) {
        return DescriptionLine("dc", dc) + "   <dc:" + element + ">\n    <rdf:" + container + ">\n     <rdf:li" + li + ">" +
               value + "</rdf:li>\n    </rdf:" + container + ">\n   </dc:" + element + ">\n" + end;
    };
    auto simple = [&](const char* prefix, const char* ns, const char* element) {
        return DescriptionLine(prefix, ns) + "   <" + prefix + ":" + element + ">" + value + "</" + prefix + ":" +
               element + ">\n" + end;
    };
    if (key == "Title") return list("title", "Alt", " xml:lang=\"x-default\"");
    if (key == "Author") return list("creator", "Seq", "");
    if (key == "Subject") return list("description", "Alt", " xml:lang=\"x-default\"");
    if (key == "Keywords") return simple("pdf", pdf, "Keywords");
    if (key == "Creator") return simple("xmp", xmp, "CreatorTool");
    if (key == "Producer") return simple("pdf", pdf, "Producer");
    if (key == "CreationDate") return simple("xmp", xmp, "CreateDate");
    if (key == "ModDate") return simple("xmp", xmp, "ModifyDate");
    // A key without an XMP counterpart gives an empty string, so it stays in the information
    // dictionary but adds nothing to the packet.
    return {};
}

// Whether the font dictionary, or one it holds, carries a font program. The deepest is a
// Type0 font's: reference, DescendantFonts array, reference, CIDFont, reference,
// FontDescriptor; the limit only stops a cycle.
bool HasFontProgram(TPDFBase* object, int depth) {
    // Counted from the font dictionary at depth 0, the descriptor of a Type0 font lies at depth 6
    // when the descendants array is itself behind a reference, which leaves room below the limit.
    if (!object || depth > 8) return false;
    if (auto* ref = dynamic_cast<TPDFRef*>(object)) return HasFontProgram(ref->Resolve(), depth + 1);
    if (auto* array = dynamic_cast<TPDFArray*>(object)) {
        for (TPDFBase* element : array->elements)
            if (HasFontProgram(element, depth + 1)) return true;
        return false;
    }
    auto* dictionary = dynamic_cast<TPDFDictionary*>(object);
    if (!dictionary) return false;
    // The key alone decides; the stream behind it is not opened. The three keys cover Type 1,
    // TrueType and the compact formats.
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
        if (dictionary->GetEntry(key)) return true;
    for (const char* key : {"FontDescriptor", "DescendantFonts"})
        if (HasFontProgram(dictionary->GetEntry(key), depth + 1)) return true;
    return false;
}

}  // namespace

std::string DecodePDFTextString(const std::string& bytes) {
    uwstring text;
    // FE FF is the byte order mark of big-endian UTF-16. Without it each byte is one character.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.append(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                              static_cast<unsigned char>(bytes[i + 1])));
    } else {
        // The single bytes EncodePDFTextString writes agree with Latin-1.
        for (unsigned char c : bytes) text.append(static_cast<char16_t>(c));
    }
    return text.ToUTF8();
}

std::string EncodePDFTextString(const uwstring& text) {
    // PDFDocEncoding agrees with Latin-1 from A1 to FF except AD; printable ASCII is shared.
    std::string single;
    // One character that does not fit decides for the whole text, since a PDF string cannot mix
    // the two encodings.
    bool fits = true;
    for (int32_t i = 0; i < text.length() && fits; ++i) {
        const char16_t c = text.charAt(i);
        if ((c >= 0x20 && c < 0x7F) || c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0xA1 && c <= 0xFF && c != 0xAD))
            single += static_cast<char>(c);
        else
            fits = false;
    }
    if (fits) return single;
    // The text starts over in UTF-16BE and the bytes gathered so far are dropped: A followed by
    // the euro sign gives FE FF 00 41 20 AC.
    std::string wide = "\xFE\xFF";
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        wide += static_cast<char>(c >> 8);
        wide += static_cast<char>(c & 0xFF);
    }
    return wide;
}

// --- catalog, images, fonts --------------------------------------------------------------

void TPDFCatalog::Init(TPDFDocument* document) {
    // Runs after the document has made the catalog's own reference. It reads document->pdfa, which
    // the constructor's initialiser list has set by then.
    pageTree = new TPDFPages(document);
    pageTreeRef = new TPDFRef(document, pageTree, true);
    Put("Pages", pageTreeRef);
    if (document->pdfa) AddPDFAObjects(document);
}

void TPDFCatalog::AddPDFAObjects(TPDFDocument* document) {
    // The pointer doubles as a done flag: turning PDF/A on for a document that already has these
    // objects adds nothing twice.
    if (metadata) return;
    // PDF/A-1 allows no filter on the metadata stream, so the packet stays plain text. That also
    // lets XmpPacket hand out the data as it is.
    metadata = new TPDFStream(TPDFStream::None);
    metadata->Put("Type", new TPDFName("Metadata"));
    metadata->Put("Subtype", new TPDFName("XML"));
    metadata->AppendData(kXmpOpening);
    auto* profile = new TPDFStream(TPDFStream::Flate);
    profile->Put("Type", new TPDFName("OutputIntent"));
    // N is the number of colour components in the profile and has to agree with the DeviceRGB
    // alternate.
    profile->Put("N", new TPDFNumber(3));
    profile->Put("Alternate", new TPDFName("DeviceRGB"));
    // The size is passed explicitly because binary data may contain zero bytes, at which a plain C
    // string would end.
    profile->AppendData(std::string(reinterpret_cast<const char*>(kSRGBProfile), sizeof kSRGBProfile));
    auto* intent = new TPDFDictionary("OutputIntent");
    intent->Put("S", new TPDFName("GTS_PDFA1"));
    intent->Put("OutputConditionIdentifier", new TPDFString("Custom"));
    intent->Put("Info", new TPDFString("sRGB IEC61966-2.1"));
    intent->Put("DestOutputProfile", new TPDFRef(document, profile, true));
    auto* intents = new TPDFArray;
    intents->Add(new TPDFRef(document, intent, true));
    Put("OutputIntents", intents);
    Put("Metadata", new TPDFRef(document, metadata, true));
}

TPDFImageStream::TPDFImageStream(TPDFDocument* document, TPDFName* name, std::unique_ptr<TDRV_Image> img,
                                 int filterKind)
    : TPDFStream(filterKind), name(name), image(std::move(img)) {
    const std::string* bytes = image ? image->GetData() : nullptr;
    // Without image data the stream stays empty and gets none of the entries below, though
    // AddImage still registers it under its key and name.
    if (!bytes) return;
    const std::string* alpha = image->GetAlphaData();
    const bool deflated = image->IsDeflated();
    // Deflated images carry alpha only when it is not opaque.
    const bool translucent = alpha && (deflated || alpha->find_first_not_of('\xFF') != std::string::npos);
    // PDF/A-1 has no transparency: translucent pixels are composited onto white instead.
    const bool flatten = translucent && document->pdfa && !image->IsJpeg() && image->GetBitsPerComponent() == 8;
    // Bytes per pixel at 8 bits: colour space 0 is CMYK, 1 is RGB, and other values count as grey,
    // as in the switch below.
    const size_t components = image->GetColorSpace() == 0 ? 4 : image->GetColorSpace() == 1 ? 3 : 1;
    if (flatten && deflated) {
        // A row at a time: the pixels are never held whole.
        const size_t w = static_cast<size_t>(std::max(image->GetWidth(), 0));
        // Colour and alpha are two separate zlib streams, read in step: one row of w * components
        // bytes from the first, then w bytes from the second.
        TInflater colourIn(*bytes), alphaIn(*alpha);
        TDeflater out;
        std::string row(w * components, '\0'), a(w, '\0');
        bool ok = true;
        for (int32_t y = 0; y < image->GetHeight() && ok; ++y) {
            ok = colourIn.Read(row.data(), row.size()) && alphaIn.Read(a.data(), a.size());
            for (size_t p = 0; p < w && ok; ++p) {
                const unsigned av = static_cast<unsigned char>(a[p]);
                for (size_t c = 0; c < components; ++c) {
                    auto& byte = row[p * components + c];
                    // Blends towards 255, with 127 added to round to nearest. A byte of 0 under
                    // alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127; alpha 255 keeps the byte
                    // and alpha 0 gives 255.
                    byte = static_cast<char>((static_cast<unsigned char>(byte) * av + 255u * (255u - av) + 127u) / 255u);
                }
            }
            out.Add(row);
        }
        std::string flat;
        // If a stream ends early or cannot be read, the image data is left empty, so that a partly
        // composited picture is not kept.
        if (!out.Finish(flat) || !ok) flat.clear();
        data = std::move(flat);
    } else if (flatten) {
        std::string flat = *bytes;
        const size_t pixels = alpha->size();
        // The size condition keeps the indexing inside flat: when there are fewer colour bytes
        // than the alpha pixels call for, the pixels are left as they were.
        for (size_t p = 0; p < pixels && flat.size() >= pixels * components; ++p) {
            const unsigned a = static_cast<unsigned char>((*alpha)[p]);
            for (size_t c = 0; c < components; ++c) {
                auto& byte = flat[p * components + c];
                byte = static_cast<char>((static_cast<unsigned char>(byte) * a + 255u * (255u - a) + 127u) / 255u);
            }
        }
        AppendData(flat);
    } else {
        AppendData(*bytes);
    }
    // Holds for both ways a deflated image gets here: recompressed after flattening, or copied as
    // it came.
    if (deflated) MarkDeflated(this);
    Put("Type", new TPDFName("XObject"));
    Put("Subtype", new TPDFName("Image"));
    Put("Width", new TPDFNumber(image->GetWidth()));
    Put("Height", new TPDFNumber(image->GetHeight()));
    switch (image->GetColorSpace()) {
        case 0:
            // Remembered for the whole document, as CheckPDFA refuses any use of CMYK.
            document->cmykUsed = true;
            Put("ColorSpace", new TPDFName("DeviceCMYK"));
            // Adobe writes CMYK JPEG inverted; its marker says so.
            if (image->NeedsCmykInversion()) {
                // Becomes [1 0 1 0 1 0 1 0], which maps each sample to its complement: a stored
                // 255 is read as 0, no ink.
                auto* decode = new TPDFArray;
                for (int i = 0; i < 4; ++i) {
                    decode->Add(new TPDFNumber(1));
                    decode->Add(new TPDFNumber(0));
                }
                Put("Decode", decode);
            }
            break;
        case 1: Put("ColorSpace", new TPDFName("DeviceRGB")); break;
        default: Put("ColorSpace", new TPDFName("DeviceGray")); break;
    }
    Put("BitsPerComponent", new TPDFNumber(image->GetBitsPerComponent()));
    // Transparent pixels stay transparent: the alpha channel becomes a soft mask.
    if (translucent && !document->pdfa) {
        auto* mask = new TPDFStream(TPDFStream::Flate);
        mask->AppendData(*alpha);
        // The alpha of a deflated image is itself a zlib stream, so the mask needs the same
        // marking as the pixels.
        if (deflated) MarkDeflated(mask);
        mask->Put("Type", new TPDFName("XObject"));
        mask->Put("Subtype", new TPDFName("Image"));
        mask->Put("Width", new TPDFNumber(image->GetWidth()));
        mask->Put("Height", new TPDFNumber(image->GetHeight()));
        mask->Put("ColorSpace", new TPDFName("DeviceGray"));
        mask->Put("BitsPerComponent", new TPDFNumber(8));
        Put("SMask", new TPDFRef(document, mask, true));
    }
    // The stream holds the pixels now; the image stays for its size.
    image->data.reset();
    // Both releases come last: bytes and alpha were obtained from the image, and the mask above
    // still reads the alpha.
    image->alphaData.reset();
}

// --- patterns ----------------------------------------------------------------------------

TPDFFunction::TPDFFunction(int32_t functionType) {
    Put("FunctionType", new TPDFNumber(functionType));
    Put("Domain", NumberArray({0, 1000}));
}

TPDFShading::TPDFShading(TPDFDocument* document, int32_t shadingType, const TPDFGradientCopy& gradient)
    : document(document), gradient(gradient) {
    Put("ShadingType", new TPDFNumber(shadingType));
}

TPDFArray* TPDFShading::SetGeometry(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, int32_t pageHeight,
                                    const TMatrix& transform) {
    const TPDFGradientCopy& g = gradient;
    // PDF measures y upwards from the bottom of the page and the layout downwards from the top, so
    // the user-space branch subtracts each y from the page height.
    const double H = pageHeight;
    TPDFArray* matrix;
    if (g.userSpace) {
        // An identity matrix: here the transform is applied to the points themselves, not left to
        // the pattern.
        matrix = NumberArray({1000, 0, 0, 1000, 0, 0});
        if (g.radial) {
            double cx = g.cx, cy = g.cy, fx = g.fx, fy = g.fy;
            transform.TransformPoint(cx, cy);
            transform.TransformPoint(fx, fy);
            // Coords lists the starting circle, then the ending one: the focal point with radius
            // 0, then the gradient's circle. Points become thousandths on the way: with H =
            // 842000, a y of 100 gives 842000 - 100000 = 742000.
            Put("Coords", NumberArray({1000 * fx, H - 1000 * fy, 0, 1000 * cx, H - 1000 * cy, 1000 * g.r}));
        } else {
            double x1 = g.x1, y1 = g.y1, x2 = g.x2, y2 = g.y2;
            transform.TransformPoint(x1, y1);
            transform.TransformPoint(x2, y2);
            Put("Coords", NumberArray({1000 * x1, H - 1000 * y1, 1000 * x2, H - 1000 * y2}));
        }
    } else {
        // The unit square onto the box, y growing downwards from its top-left corner.
        matrix = NumberArray({double(maxX) - minX, 0, 0, double(minY) - maxY, double(minX), double(maxY)});
        // In this branch the coordinates stay fractions of the box and the matrix does the
        // placing. For a box from (10000, 50000) to (30000, 60000), the fraction (0, 0) lands at
        // (10000, 60000) and (1, 1) at (30000, 50000).
        if (g.radial)
            Put("Coords", NumberArray({1000 * g.fx, 1000 * g.fy, 0, 1000 * g.cx, 1000 * g.cy, 1000 * g.r}));
        else
            Put("Coords", NumberArray({1000 * g.x1, 1000 * g.y1, 1000 * g.x2, 1000 * g.y2}));
    }
    return matrix;
}

TPDFPattern::TPDFPattern(TPDFDocument* document, const TPDFGradientCopy& gradient)
    : TPDFDictionary("Pattern"), document(document), gradient(gradient) {
    // Pattern type 2 is a shading pattern; type 1 would be a tiling one with its own content
    // stream.
    Put("PatternType", new TPDFNumber(2));
}

void TPDFPattern::Build() {
    const std::vector<TSVGStop>& stops = gradient.stops;
    // Leaves shading null, which Place tests before it sets any geometry.
    if (stops.size() < 2) return;
    const bool radial = gradient.radial;
    // Shading type 3 is radial and type 2 axial. SetGeometry writes six or four Coords to match,
    // from the same radial flag.
    shading = new TPDFShading(document, radial ? 3 : 2, gradient);
    shading->Put("ColorSpace", new TPDFName("DeviceRGB"));
    // Extending at both ends lets the first and last colours run on past the gradient; otherwise
    // the area beyond would stay unpainted.
    auto* extend = new TPDFArray;
    extend->Add(new TPDFBool(true));
    extend->Add(new TPDFBool(true));
    shading->Put("Extend", extend);
    auto pairFunction = [&](size_t i) {
        // Function type 2 with exponent N = 1 is a straight blend from C0 to C1. It reads stop i +
        // 1, so i must be at most the number of stops less 2.
        auto* f = new TPDFFunction(2);
        f->Put("C0", StopColor(stops[i]));
        f->Put("C1", StopColor(stops[i + 1]));
        f->Put("N", new TPDFNumber(1));
        return f;
    };
    TPDFFunction* function;
    if (stops.size() == 2) {
        function = pairFunction(0);
        if (radial) shading->Put("Function", function);
        else shading->Put("Function", new TPDFRef(document, function, true));
    } else {
        // Function type 3 stitches the pair functions together: n stops give n - 1 functions, n -
        // 2 inner bounds and n - 1 Encode pairs. Stops at 0, 0.25 and 1 give two functions, the
        // single bound 0.25 and Encode [0 1 0 1].
        function = new TPDFFunction(3);
        auto* functions = new TPDFArray;
        auto* bounds = new TPDFArray;
        auto* encode = new TPDFArray;
        function->Put("Functions", functions);
        function->Put("Bounds", bounds);
        function->Put("Encode", encode);
        if (radial) shading->Put("Function", function);
        else shading->Put("Function", new TPDFRef(document, function, true));
        // Offsets are held to 0..1 and to no less than the one before, as SVG draws them;
        // the stops themselves keep what the drawing said.
        auto clamped = [](double offset) { return offset >= 0.0 ? (offset <= 1.0 ? offset : 1.0) : 0.0; };
        // The comparison in clamped is written so that a NaN offset fails it and becomes 0. The
        // first offset is no bound itself but sets the floor for those that follow.
        double last = clamped(stops[0].offset);
        for (size_t i = 0; i + 1 < stops.size(); ++i) {
            functions->Add(new TPDFRef(document, pairFunction(i), true));
            encode->Add(new TPDFNumber(0));
            encode->Add(new TPDFNumber(1));
            if (i + 2 < stops.size()) {
                const double bound = clamped(stops[i + 1].offset);
                // Bounds may not decrease: for inner offsets 0.6 and then 0.4, the second bound is
                // written as 0.6 again.
                if (bound > last) last = bound;
                bounds->Add(new TPDFFloat(last * 1000.0));
            }
        }
    }
    if (radial) Put("Shading", new TPDFRef(document, shading, true));
    else Put("Shading", shading);
}

void TPDFPattern::Place(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY, int32_t pageHeight,
                        const TMatrix& transform) {
    // The first placement builds the shading and gives the pattern its name and object, so a
    // gradient that is never painted leaves nothing in the file. The flag keeps a later placement
    // from registering it twice; the geometry is worked out on each call.
    if (!placed) {
        placed = true;
        Build();
        document->RegisterPattern(this);
    }
    if (!shading) return;
    Put("Matrix", shading->SetGeometry(minX, minY, maxX, maxY, pageHeight, transform));
}

// --- document ----------------------------------------------------------------------------

TPDFDocument::TPDFDocument(TPRTDocument* owner, std::string* output, bool pdfa)
    : output(output), owner(owner), pdfa(pdfa) {
    catalog = new TPDFCatalog;
    catalogRef = std::make_unique<TPDFRef>(this, catalog, true);
    // Has to follow the catalog's reference and precede anything that uses the page tree, such as
    // SetPageFormat or NewPage.
    catalog->Init(this);
    auto* info = new TPDFDictionary;
    infoRef = std::make_unique<TPDFRef>(this, info, true);
    auto* resources = new TPDFDictionary;
    resourcesRef = std::make_unique<TPDFRef>(this, resources, true);
    patterns = new TPDFDictionary;
    xobjects = new TPDFDictionary;
    fonts = new TPDFFontInfo(this);
    // Needs infoRef, made above, because SetInfo writes through its target.
    SetInfo("Producer", "Brimvale PDF 2.0");
    // The three dictionaries are still empty or nearly so; images, patterns and fonts are added
    // through the member pointers while pages are drawn, and show up in the shared resources
    // without further linking.
    resources->Put("XObject", xobjects);
    resources->Put("Pattern", patterns);
    resources->Put("Font", fonts);
    auto* procSet = new TPDFArray;
    procSet->Add(new TPDFName("PDF"));
    procSet->Add(new TPDFName("ImageC"));
    resources->Put("ProcSet", procSet);
}

TPDFDocument::~TPDFDocument() {
    // A plain pointer is only cleared. The references below are then released by hand while the
    // document's other members are still alive, not in the order of their declaration.
    currentPage = nullptr;
    resourcesRef.reset();
    infoRef.reset();
    catalogRef.reset();
}

void TPDFDocument::SetInfo(const std::string& key, const std::string& value) {
    std::string stored = value;
    if (EqualsAsciiNoCase(key, "CREATIONDATE") || EqualsAsciiNoCase(key, "MODDATE")) {
        // Anything but YYYYMMDDHHMMSS would make an invalid date here and in the XMP.
        if (value.size() != 14 || value.find_first_not_of("0123456789") != std::string::npos) return;
        // The dictionary gets the PDF date form, while infoText below takes the bare 14 digits,
        // which XmpDate expects.
        stored = "D:" + value + "Z";
    }
    infoRef->target->SetEntry(new TPDFName(key), new TPDFString(stored));
    // The XMP packet says the same in UTF-8; a replaced key keeps its place.
    const std::string text = DecodePDFTextString(value);
    for (auto& entry : infoText) {
        // Keys match without regard to case, and the spelling given first is kept. An entry's
        // index matters too, because CompleteXmp uses it to order keys that share a bucket.
        if (EqualsAsciiNoCase(entry.first, key.c_str())) {
            entry.second = text;
            return;
        }
    }
    infoText.emplace_back(key, text);
}

void TPDFDocument::SetPDFA(bool on) {
    // Switching off clears only the flag; metadata and output intent stay in the catalog once they
    // have been added.
    pdfa = on;
    if (on) catalog->AddPDFAObjects(this);
}

const std::string& TPDFDocument::XmpPacket() const {
    // Static, so the returned reference stays valid when there is no metadata. Before Write, an
    // existing packet consists of its opening only.
    static const std::string empty;
    return catalog->metadata ? catalog->metadata->data : empty;
}

void TPDFDocument::CompleteXmp() {
    std::string packet;
    // Inserted as it stands, without escaping, so it must be well-formed descriptions that fit
    // inside rdf:RDF.
    if (!extraXmp.empty()) packet += "\n" + extraXmp;
    std::vector<size_t> order(infoText.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, not entries, so infoText keeps its own order. Lower buckets come first;
    // within a bucket the higher position, the key added later, comes first.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const uint32_t ba = InfoKeyBucket(infoText[a].first), bb = InfoKeyBucket(infoText[b].first);
        return ba != bb ? ba < bb : a > b;
    });
    for (size_t i : order) {
        const std::string& key = infoText[i].first;
        // Escaping comes before XmpBlock puts the tags around the value, or the tags themselves
        // would be escaped. The digits of a date pass through it unchanged, so XmpDate can follow.
        std::string value = XmlEscaped(infoText[i].second);
        if (key == "CreationDate" || key == "ModDate") value = XmpDate(value);
        packet += XmpBlock(key, value);
    }
    // Closes the elements that kXmpOpening left open. The end="r" marks the packet as read-only
    // for tools that edit XMP in place.
    packet += "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"r\"?>\n";
    catalog->metadata->AppendData(packet);
}

bool TPDFDocument::CheckPDFA() {
    bool result = true;
    // Goes through the whole font table, so each font without a program is reported and not just
    // the first. Entries that do not lead to a TPDFFont are passed over, and a font without a font
    // object is reported with an empty name.
    fonts->entries.ForEach([&](TPDFName* const&, TPDFBase* const& value) {
        auto* ref = dynamic_cast<TPDFRef*>(value);
        auto* font = ref ? dynamic_cast<TPDFFont*>(ref->Resolve()) : nullptr;
        if (!font || HasFontProgram(font, 0)) return;
        uwstring name;
        if (font->font)
            name = uwstring(font->font->GetFontName().c_str(), static_cast<int32_t>(font->font->GetFontName().size()),
                            "windows-1252");
        lyt_set_error(owner, 461, uwstring(u"Font '") + name + u"' not embedded!");
        MarkDocumentFailed(owner);
        result = false;
    });
    if (cmykUsed) {
        lyt_set_error(owner, 462, u"CMYK colorspace used.");
        result = false;
    }
    return result;
}

void TPDFDocument::SetPageFormat(int32_t width, int32_t height) {
    if (catalog->pageTree) {
        // The page tree is handed to each new page, so its size is kept up to date even while no
        // page is open.
        catalog->pageTree->pageHeight = height;
        catalog->pageTree->pageWidth = width;
    }
    if (currentPage) currentPage->SetSize(width, height);
}

void TPDFDocument::SetCropHeight(int32_t c) {
    if (!currentPage) return;
    const int32_t H = currentPage->pageHeight;
    const int32_t W = currentPage->pageWidth;
    currentPage->Put("CropBox", new TPDFRect(0, H - c, W, 2 * H - c, true));
}

TPDFPage* TPDFDocument::NewPage() {
    currentPage = new TPDFPage(this, catalog->pageTree, catalog->pageTreeRef, resourcesRef.get());
    return currentPage;
}

TPDFImageStream* TPDFDocument::FindImage(const uwstring& key) const {
    auto it = images.find(ImageKey(key));
    return it == images.end() ? nullptr : it->second;
}

std::string TPDFDocument::NextImageName() { return "Im" + IntToStr(imageCounter++); }

TPDFImageStream* TPDFDocument::AddImage(const uwstring& key, std::unique_ptr<TDRV_Image> image, int filterKind) {
    // A known key returns the stored stream, and the image passed in is freed with its unique_ptr.
    // A picture drawn on ten pages is thus stored once, with the filter kind of the first call.
    if (TPDFImageStream* known = FindImage(key)) return known;
    auto* name = new TPDFName(NextImageName());
    auto* stream = new TPDFImageStream(this, name, std::move(image), filterKind);
    images[ImageKey(key)] = stream;
    // The entry's key is the same name object the stream holds, so the name drawn on a page and
    // the one in the resources cannot differ.
    xobjects->SetEntry(name, new TPDFRef(this, stream, true));
    return stream;
}

TPDFPattern* TPDFDocument::AddGradientPattern(const TDRV_Gradient* gradient) {
    // Null tells the caller there is no pattern to paint with: a shading needs two colours to
    // blend between.
    if (!gradient || gradient->stops.size() < 2) return nullptr;
    // The values are copied, so the caller's gradient need not live until the pattern is placed.
    TPDFGradientCopy copy;
    copy.stops = gradient->stops;
    copy.userSpace = gradient->units == TDRV_Gradient::UserSpace;
    if (auto* linear = dynamic_cast<const TDRV_LinearGradient*>(gradient)) {
        copy.x1 = linear->x1;
        copy.y1 = linear->y1;
        copy.x2 = linear->x2;
        copy.y2 = linear->y2;
    } else if (auto* radial = dynamic_cast<const TDRV_RadialGradient*>(gradient)) {
        copy.radial = true;
        copy.cx = radial->cx;
        copy.cy = radial->cy;
        copy.r = radial->r;
        copy.fx = radial->fx;
        copy.fy = radial->fy;
    } else {
        return nullptr;
    }
    // The list owns the pattern until its first placement; the caller gets a plain pointer.
    // Patterns that are never placed are freed with the list and get neither name nor object.
    unplacedPatterns.push_back(std::make_unique<TPDFPattern>(this, copy));
    return unplacedPatterns.back().get();
}

void TPDFDocument::RegisterPattern(TPDFPattern* pattern) {
    pattern->name = "Sh" + IntToStr(shadingCounter++);
    for (auto it = unplacedPatterns.begin(); it != unplacedPatterns.end(); ++it) {
        if (it->get() == pattern) {
            // Ownership leaves the list before the erase, which would otherwise delete the
            // pattern. The reference made below takes it over.
            it->release();
            unplacedPatterns.erase(it);
            break;
        }
    }
    auto* ref = new TPDFRef(this, pattern, true);
    // Kept so that FreezePlacedPatterns finds the patterns placed since its last run.
    placedPatterns.push_back(ref);
    patterns->SetEntry(new TPDFName(pattern->name), ref);
}

void TPDFDocument::FreezePlacedPatterns() {
    for (TPDFRef* ref : placedPatterns) Freeze(ref);
    // The next call then starts from newly placed patterns and does not freeze the same references
    // again.
    placedPatterns.clear();
    PackFrozen();
}

bool TPDFDocument::HasFontName(const std::string& name) const { return fonts->GetEntry(name) != nullptr; }

void TPDFDocument::AddFontObject(TPDFFont* resource) {
    if (!resource) return;
    // The document deletes its font resources; the reference only points at them.
    fonts->Put(resource->ResourceName(), new TPDFRef(this, static_cast<TPDFDictionary*>(resource), false));
}

void TPDFDocument::ReportFontError(const std::string& message) {
    lyt_set_error(owner, 451, uwstring::fromUTF8(message));
}

void TPDFDocument::ReportFontWarning(const std::string& message) {
    if (owner) owner->AddWarning(uwstring::fromUTF8(message));
}

void TPDFDocument::Write() {
    if (written) return;
    // Set before any work, since a second run would append another ending to the XMP packet and a
    // second file to the output.
    written = true;
    // A page drawn on again after it was parked holds its content in two parts until parked.
    if (catalog->pageTree && catalog->pageTree->Kids())
        for (TPDFBase* kid : catalog->pageTree->Kids()->elements)
            if (auto* page = kid ? dynamic_cast<TPDFPage*>(kid->Resolve()) : nullptr) page->FinishContent();
    // Fonts and metadata are completed ahead of the size estimate and the writing loop, both of
    // which take the object list as they find it.
    CollectDocumentFonts(this);
    // Once there is metadata, its packet is completed even if PDF/A was switched off since:
    // a file never keeps a half packet.
    if (catalog->metadata) CompleteXmp();
    PackFrozen();
    // What the caller freed before writing (the layout) goes back to the system before the
    // file grows.
    malloc_trim(0);
    if (output) {
        // Reserved once: a file of many pages is never copied while it grows.
        size_t size = output->size() + 1024 + 20 * (objects.size() + 1);
        // The sum so far allows 20 bytes per cross-reference line, with one line more than there
        // are objects for entry 0, and 1024 for header and trailer. This adds the objects
        // themselves.
        for (size_t i = 0; i < objects.size(); ++i) size += SizeHint(i);
        output->reserve(size);
    }
    WriteHeader();
    size_t released = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        TPDFRef* ref = objects[i];
        // Stream data is dropped only after the object has really gone into an output; without
        // one, the streams keep their bytes.
        if (!WriteObjectAt(i, output) || !output || !ref) continue;
        // The resources have just been written with the pattern dictionary inside them, so its
        // entries have served their purpose.
        if (ref == resourcesRef.get()) ReleasePatternEntries();
        // What is in the file is not needed twice; the packet stays readable.
        auto* stream = dynamic_cast<TPDFStream*>(ref->target);
        if (!stream || stream == catalog->metadata) continue;
        released += stream->data.capacity();
        // The swap gives the memory back. Calling clear would empty the string but could keep its
        // capacity, which is what the line above counts.
        std::string().swap(stream->data);
        // Freed page contents lie amid the heap, where nothing reuses them while the file
        // grows in its own block: they go back to the system now and then.
        if (released >= (size_t{8} << 20)) {
            malloc_trim(0);
            // Counting starts again, so the heap is trimmed once for each further 8 MiB released
            // and not after every stream.
            released = 0;
        }
    }
    ReleaseFrozenBytes();
    // Comes after the last object because the table needs every offset, and before the trailer,
    // which prints the xrefOffset set there.
    WriteXref();
    WriteTrailer();
}

void TPDFDocument::ReleasePatternEntries() {
    // Only references whose patterns are frozen: a live one still owns its pattern, which the
    // object list writes later.
    bool allFrozen = true;
    // A first pass only looks, so the entries are released all together or not at all. An empty
    // target marks a frozen reference; an entry that is no reference also stops the release.
    patterns->entries.ForEach([&](TPDFName* const&, TPDFBase* const& value) {
        const auto* ref = dynamic_cast<const TPDFRef*>(value);
        if (!ref || ref->target) allFrozen = false;
    });
    if (!allFrozen) return;
    patterns->entries.ForEach([](TPDFName* const& key, TPDFBase* const& value) {
        delete value;
        delete key;
    });
    // The entries have just been deleted, so the table must forget its pointers, or the dictionary
    // would later reach freed objects.
    patterns->entries.Clear();
}

void TPDFDocument::WriteHeader() {
    if (!output) return;
    *output += "%PDF-1.4\n";
    // Bytes above 127 mark the file as binary, as PDF/A asks.
    if (pdfa) *output += "%\xE2\xE3\xCF\xD3\n";
}

void TPDFDocument::WriteXref() {
    // The position of the word xref, taken before anything of the table is written; the trailer
    // repeats it after startxref.
    xrefOffset = output ? static_cast<int64_t>(output->size()) : 0;
    if (!output) return;
    // Every number gets its line: one that no object was written for is a free entry, and
    // the free entries are chained from entry 0 as readers expect.
    std::vector<size_t> missing;
    // Object numbers start at 1, so index i stands for object i + 1; entry 0 is reserved for the
    // head of the free list.
    for (size_t i = 0; i < objects.size(); ++i)
        if (ObjectOffset(i) <= 0) missing.push_back(i + 1);
    char line[32];
    size_t nextMissing = 0;
    // Each free line names the next free object, and the last one names 0. With objects 3 and 5
    // missing, entry 0 points to 3, entry 3 to 5 and entry 5 to 0. This works only if the lines
    // are made in ascending order.
    const auto freeLine = [&](int generation) {
        const size_t next = nextMissing < missing.size() ? missing[nextMissing++] : 0;
        std::snprintf(line, sizeof line, "%10.10zu %05d f \n", next, generation);
        return std::string(line);
    };
    // Straight into the file: the table of a large file is megabytes.
    std::string& text = *output;
    // The count includes entry 0, whose generation is 65535 by the PDF format.
    text += "xref\n0 " + IntToStr(static_cast<int32_t>(objects.size() + 1)) + "\n" + freeLine(65535);
    for (size_t i = 0; i < objects.size(); ++i) {
        const int64_t offset = ObjectOffset(i);
        if (offset <= 0) {
            text += freeLine(1);
            continue;
        }
        // Each line must be exactly 20 bytes, because readers find an entry by multiplying: 10
        // digits, a space, 5 digits, a space, the letter, a space and the newline.
        std::snprintf(line, sizeof line, "%10.10" PRId64 " 00000 n \n", offset);
        text += line;
    }
}

void TPDFDocument::WriteTrailer() {
    if (!output) return;
    // Size is the highest object number plus one and must equal the count in the table's heading.
    std::string text = "trailer\n<</Size " + IntToStr(static_cast<int32_t>(objects.size() + 1));
    text += "\n/Root " + catalogRef->ToString();
    // PDF/A requires a file identifier. This one is constant, so it does not make two runs over
    // the same input differ.
    if (pdfa) text += "\n/ID [<0102030405060708><0102030405060708>]";
    text += "\n/Info " + infoRef->ToString();
    // Readers start from the end of the file: startxref leads them to the table, and Root in the
    // trailer to the catalog.
    text += "\n>>\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    *output += text;
}

}  // namespace qvt
