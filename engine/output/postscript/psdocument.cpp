#include "output/postscript/psdocument.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include <unicode/uchar.h>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "layout/layoutdoc.h"
#include "api/hostsetup.h"
#include "api/numbers.h"
#include "fonts/fontinfo.h"
#include "fonts/glyphnames.h"
#include "output/pdfencodings.h"
#include "output/pdfobjects.h"
#include "output/postscript/ppdfile.h"

namespace qvt {

namespace {

constexpr int32_t kPPDUnreadable = 451;

// The stand-in for a font the pages feed two-byte glyph ids: a composite font whose high
// byte picks a re-encoded stand-in and whose low byte is encoded as the glyph name of the
// character the glyph was made from, so the text prints (and extracts) as its characters.
std::string GlyphIdStandIn(const std::string& name, const std::string& standIn, const TDRV_Font& resource) {
    // Keyed by the high byte of the glyph id. A page exists here once one of its glyphs has a
    // usable name, so sparse fonts produce few parts.
    std::map<int32_t, std::array<const char*, 256>> pages;
    resource.glyphs.ForEach([&](const int32_t& id, TGlyph* const& glyph) {
        if (!glyph || id < 0 || id > 0xFFFF) return;
        // The recorded text of the glyph wins over its code point, and its first character alone
        // picks the name.
        int32_t unicode = glyph->codePoint;
        if (auto it = resource.glyphTexts.find(id); it != resource.glyphTexts.end() && !it->second.empty())
            unicode = static_cast<int32_t>(it->second.front());
        const char* glyphName = unicode > 0 ? GetGlyphName(unicode) : nullptr;
        if (!glyphName || !*glyphName) return;
        // Glyph id 321 (0x0141) goes to page 1, slot 65. A new page is filled with ".notdef"
        // first, because the loop below turns all 256 pointers into strings and a null one would
        // be undefined behaviour.
        auto [page, added] = pages.try_emplace(id >> 8);
        if (added) page->second.fill(".notdef");
        page->second[static_cast<size_t>(id & 0xFF)] = glyphName;
    });
    std::string text, fonts;
    // Maps a high byte to its position in FDepVector. With pages 0 and 2, slot[0] is 0 and slot[2]
    // is 1. The other entries stay 0, a valid index because the vector is written when at least
    // one part exists.
    std::vector<int32_t> slot(256, 0);
    int32_t index = 0;
    for (const auto& [high, names] : pages) {
        const std::string part = name + "." + IntToStr(high);
        // The leading 0 is the code at which the run of names starts, the same form
        // WriteFontEncoding builds.
        text += "[0";
        for (size_t code = 0; code < names.size(); ++code) text += std::string(code % 16 ? "/" : "\n/") + names[code];
        text += "] " + PSNameText(part) + " /" + standIn + " RE\n";
        fonts += " " + PSNameText(part) + " findfont";
        slot[static_cast<size_t>(high)] = index++;
    }
    if (pages.empty()) return "[] " + PSNameText(name) + " /" + standIn + " RE\n";
    // FMapType 2 reads two bytes a character: the first indexes Encoding, which gives the
    // FDepVector entry, and the second is the code in that font. The parts are fetched with
    // findfont, so their definitions must stand earlier in the text.
    text += PSNameText(name) + " << /FontType 0 /FMapType 2 /FontMatrix [1 0 0 1 0 0] /Encoding [";
    for (size_t high = 0; high < slot.size(); ++high) text += (high % 32 ? " " : "\n") + IntToStr(slot[high]);
    return text + "]\n/FDepVector [" + fonts + " ] >> definefont pop\n";
}

bool PsDocKeyIs(const uwstring& a, const char16_t* b) { return a.caseCompare(uwstring(b), U_FOLD_CASE_DEFAULT) == 0; }

// The resident font that stands in for a font no resource defines.
std::string PsStandInFont(TPRT_BaseFont* font) {
    // A null font falls through to plain Helvetica. Weight 600 counts as bold, 599 does not.
    const bool bold = font && font->GetWeight() >= 600;
    const bool italic = font && font->IsItalic();
    if (bold && italic) return "Helvetica-BoldOblique";
    if (bold) return "Helvetica-Bold";
    if (italic) return "Helvetica-Oblique";
    return "Helvetica";
}

}  // namespace

TPSDocument::TPSDocument(std::string* output, TPRTDocument* owner) : output(output), owner(owner) {}

TPSDocument::~TPSDocument() {
    // Pages and resources before the base deletes the font resources.
    pages.clear();
    images.clear();
    patterns.clear();
    // The streams in images were given raw pointers to these objects, so the images are released
    // after them.
    ownedImages.clear();
}

// Closes the old page's text object, adds a page of the current size and makes it current. Clips
// still open on the old page are not closed here; the driver does that before it calls.
TPSPage* TPSDocument::NewPage() {
    uwstring previousBin;
    if (currentPage) {
        previousBin = currentPage->GetProperty(u"paperbin");
        currentPage->EndText();
        currentPage->colorUnknown = true;
    }
    pages.push_back(std::make_unique<TPSPage>(this));
    TPSPage* page = pages.back().get();
    // Taken after the push, so numbers start at 1 and match the page's place in the file.
    page->pageNumber = static_cast<int32_t>(pages.size());
    page->width = pageWidth;
    page->height = pageHeight;
    currentPage = page;
    const uwstring next = GetProperty(u"nextpaperbin");
    // The previous page's bin is carried forward when the document names no next one.
    page->SetProperty(u"paperbin", !next.isEmpty() ? next : previousBin);
    return page;
}

// The driver makes the keys: named objects upper-cased, files by their names as written.
TPSImageStream* TPSDocument::FindImage(const uwstring& key) const {
    for (const auto& [k, stream] : images)
        if (k == key) return stream.get();
    return nullptr;
}

// Takes ownership in either case: a refused image is destroyed with the argument. The number in
// the name is used up on success alone, so names run Im0, Im1 and so on without gaps.
bool TPSDocument::AddImage(const uwstring& key, std::unique_ptr<TDRV_Image> image) {
    if (!image || FindImage(key)) return false;
    const std::string name = "Im" + IntToStr(imageCounter++);
    // The stream gets the raw pointer before the next line moves the image; moving the unique_ptr
    // leaves the object at the same address.
    images.emplace_back(key, std::make_unique<TPSImageStream>(name, image.get()));
    ownedImages.push_back(std::move(image));
    return true;
}

TPSPattern* TPSDocument::CreatePattern(const TDRV_Gradient& gradient) {
    if (gradient.stops.size() < 2) return nullptr;
    const std::string name = "Sh" + IntToStr(patternCounter++);
    patterns.emplace_back(name, std::make_unique<TPSPattern>(this, name, gradient));
    // The vector holds pointers to patterns, so this one stays valid when later patterns make the
    // vector grow.
    return patterns.back().second.get();
}

// Empty when no PPDFILE is set, when the file gives no TPPDFile, and when the feature is absent,
// so a caller cannot tell these cases apart by the result.
uwstring TPSDocument::GetPPDCode(const uwstring& keyword, const uwstring& option) {
    const uwstring file = GetProperty(u"PPDFILE");
    if (file.isEmpty()) return uwstring();
    uwstring error;
    auto* ppd = dynamic_cast<TPPDFile*>(GetPPDFile(file, &error));
    if (!ppd) {
        // Reported once per file: the rest of the document is written without the code.
        if (!error.isEmpty() && reportedPPDs.insert(file.ToUpper().ToUTF8()).second && owner)
            lyt_set_error(owner, kPPDUnreadable, uwstring(u"PPD file \"") + file + u"\": " + error);
        return uwstring();
    }
    return ppd->GetCode(keyword, option);
}

// Returns 0 for an unset or unknown mode, which later writes no duplex request. The value 2 is
// provisional: WriteDuplexFeature turns it into 3 or 4 from the shape of the first page.
int32_t TPSDocument::GetDuplexMode() const {
    const uwstring mode = GetProperty(u"DUPLEXMODE");
    if (mode.isEmpty()) return 0;
    static const struct {
        const char16_t* name;
        int32_t mode;
    } kModes[] = {{u"SIMPLEX", 1},           {u"DUPLEX", 2},          {u"DUPLEX_AUTOMATIC", 2},
                  {u"DUPLEX_HORIZONTAL", 4}, {u"DUPLEX_NOTUMBLE", 3}, {u"DUPLEX_VERTICAL", 3},
                  {u"DUPLEX_TUMBLE", 4}};
    for (const auto& row : kModes)
        if (PsDocKeyIs(mode, row.name)) return row.mode;
    return 0;
}

void TPSDocument::NoteFontSelected(const std::string& name, TPRT_BaseFont* font) { selectedFonts.emplace(name, font); }

// --- font resources ----------------------------------------------------------------------

void TPSDocument::WriteFontEncoding(const std::string& encodingName) {
    // Fonts sharing an encoding may each ask for it; the array is written once.
    if (writtenEncodings.count(encodingName)) return;
    std::string vector = PSNameText(encodingName + "Encoding") + " [\n";
    bool namedBefore = false;
    int32_t lineLength = 0;
    for (int code = 0; code < 256; ++code) {
        // Each byte is decoded on its own, and the first character of the result picks the glyph
        // name. Codes without a name are left out of the array.
        const uwstring decoded = DecodeFromFont(std::string(1, static_cast<char>(code)), encodingName);
        const char* glyph = decoded.isEmpty() ? nullptr : GetGlyphName(decoded.charAt(0));
        if (!glyph || !*glyph) {
            namedBefore = false;
            continue;
        }
        // A number is written just where a run of named codes starts. If 65, 66 and 68 have names
        // and 67 has none, the text is " 65/A/B 68/D".
        if (!namedBefore) vector += " " + IntToStr(code);
        vector += "/";
        vector += glyph;
        lineLength += static_cast<int32_t>(std::string(glyph).size()) + 1;
        // The count covers names and slashes but not the code numbers, so a line can be somewhat
        // longer than 80.
        if (lineLength > 80) {
            vector += "\n";
            lineLength = 0;
        }
        namedBefore = true;
    }
    vector += "\n] def\n";
    writtenEncodings[encodingName] = vector;
    encodingResourceText +=
        "%%BeginResource: encoding " + PSDscText(encodingName + "Encoding") + "\n" + vector + "%%EndResource\n";
}

void TPSDocument::WriteReencodedFont(const std::string& name, const std::string& baseName,
                                     const std::string& encodingName) {
    if (!definedFonts.insert(name).second) return;
    // The encoding is referred to by name, so WriteFontEncoding must have been called for it too.
    // Which call comes first does not matter, as WriteFontSetup prints all encodings ahead of the
    // fonts.
    fontResourceText += "%%BeginResource: font " + PSDscText(name) + "\n" + PSNameValue(encodingName + "Encoding") +
                        " " + PSNameText(name) + " " +
                        PSNameText(baseName) + " RE\n%%EndResource\n";
}

void TPSDocument::WriteFontResource(const std::string& resourceName, const std::string& program) {
    // Recorded without a test for an earlier entry: a second call with the same name appends its
    // program again.
    definedFonts.insert(resourceName);
    fontResourceText += "%%BeginResource: font " + PSDscText(resourceName) + "\n" + program + "%%EndResource\n";
}

void TPSDocument::WriteCIDFontResource(const std::string& resourceName, const std::string& cidFont,
                                       const std::string& cmap) {
    definedFonts.insert(resourceName);
    // composefont looks up the CMap and the CIDFont by name, so both texts precede it, and the
    // CIDFont must call itself "CID+" plus the resource name. The pop drops the font that
    // composefont leaves on the stack.
    fontResourceText += "%%BeginResource: font " + PSDscText(resourceName) + "\n" + cmap + cidFont + PSNameText(resourceName) +
                        " /Adobe-Identity-UCS [" + PSNameText("CID+" + resourceName) +
                        "] composefont pop\n%%EndResource\n";
}

void TPSDocument::ReportFontError(const std::string& message) {
    lyt_set_error(owner, 451, uwstring::fromUTF8(message));
}

void TPSDocument::ReportFontWarning(const std::string& message) {
    if (owner) owner->AddWarning(uwstring::fromUTF8(message));
}

void TPSDocument::DefineMissingFonts() {
    // A font the pages select that no resource defined (CFF outlines, which have no
    // PostScript form here, or a font file gone before the document was written) is a
    // resident font under that name, so no text is lost to an undefined font; one fed
    // glyph ids shows the characters behind them.
    for (const auto& [name, font] : selectedFonts) {
        if (definedFonts.count(name)) continue;
        // These two resident fonts have their own built-in encodings; re-encoding a Helvetica
        // under their names would replace the symbols with letters.
        if (name == "Symbol" || name == "ZapfDingbats") continue;
        definedFonts.insert(name);
        const TDRV_Font* resource = font ? font->FindResource(this) : nullptr;
        if (font && font->fontKind == 3 && resource) {
            fontResourceText += "%%BeginResource: font " + PSDscText(name) + "\n" +
                                GlyphIdStandIn(name, PsStandInFont(font), *resource) + "%%EndResource\n";
            continue;
        }
        // The page's bytes are in the font's 8-bit encoding.
        std::string encoding;
        if (font && font->fontKind <= 1 && !font->isSymbolic) font->GetEncodingName(encoding);
        // Symbolic fonts, kinds above 1, a null font and a font that reports no encoding name end
        // up with Cp1252.
        if (encoding.empty()) encoding = "Cp1252";
        // The font line below refers to this array by name. The call does nothing when the
        // encoding is already written.
        WriteFontEncoding(encoding);
        fontResourceText += "%%BeginResource: font " + PSDscText(name) + "\n" + PSNameValue(encoding + "Encoding") + " " +
                            PSNameText(name) + " /" +
                            PsStandInFont(font) + " RE\n%%EndResource\n";
    }
}

// --- the file ----------------------------------------------------------------------------

void TPSDocument::Finish() {
    CollectDocumentFonts(this);
    DefineMissingFonts();
    std::string out;
    WriteHeader(out);
    WriteProlog(out);
    out += "%%BeginSetup\n";
    WriteFontSetup(out);
    WriteImages(out);
    WriteDuplexFeature(out);
    out += "%%EndSetup\n";
    for (const auto& page : pages) WritePage(out, *page);
    // Undoes the save made at the start of the prolog, so the job leaves no definitions behind in
    // the interpreter.
    out += "jobsave restore\n%%EOF\n";
    // Appends, so text already in the string is kept. A null output discards the file.
    if (output) *output += out;
}

void TPSDocument::WriteHeader(std::string& out) const {
    out += "%!PS-Adobe-3.0\n%%Pages: " + IntToStr(static_cast<int32_t>(pages.size())) + "\n%%EndComments\n";
}

void TPSDocument::WriteProlog(std::string& out) const {
    out += "%%BeginProlog\n/jobsave save def\n";
    bool found = false;
    const uwstring debug = PrintManager().GetGlobalProperty(u"PSDEBUG", found);
    if (found && (PsDocKeyIs(debug, u"TRUE") || debug == uwstring(u"1"))) {
        out += kBVPRTErrorHandler;
        out += "\n";
    }
    out += kBVPRTProcs;
    out += "\n%%EndProlog\n";
}

void TPSDocument::WriteFontSetup(std::string& out) {
    out += "% Define used encodings\n";
    out += encodingResourceText;
    // The font texts run with BVPRTprocs on the dictionary stack; the matching end follows them.
    out += "% End used encodings\nBVPRTprocs begin\n";
    out += fontResourceText;
    out += "\nend %BVPRTprocs\n";
}

namespace {

// Colour samples of 8 bits composited with one alpha byte a pixel onto white.
void FlattenOntoWhite(std::string& colour, const std::string& alpha, size_t components) {
    // Stops at the shorter of the two buffers, so an alpha plane of the wrong size cannot lead
    // past the colour data.
    for (size_t p = 0; p < alpha.size() && (p + 1) * components <= colour.size(); ++p) {
        const unsigned a = static_cast<unsigned char>(alpha[p]);
        for (size_t k = 0; k < components; ++k) {
            auto& c = reinterpret_cast<unsigned char&>(colour[p * components + k]);
            // The 127 rounds to the nearest value. Sample 100 with alpha 128 gives (12800 + 32385
            // + 127) / 255 = 177; alpha 255 leaves the sample unchanged and alpha 0 gives 255.
            c = static_cast<unsigned char>((c * a + 255 * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace

void TPSDocument::WriteImages(std::string& out) const {
    out += "% Used Images\n";
    for (const auto& [key, stream] : images) {
        if (!stream) continue;
        out += stream->dataPrologue + "\n";
        // An EPS image gets no encoded data here, just its prologue and form definition.
        if (stream->image && stream->image->kind != kImageEPS) {
            const TDRV_Image& image = *stream->image;
            const std::string* data = image.GetData();
            const std::string* alpha = image.GetAlphaData();
            // PostScript has no soft mask: transparent pixels are laid onto white.
            const size_t components = image.GetColorSpace() == 0 ? 4 : image.GetColorSpace() == 1 ? 3 : 1;
            TASCII85Writer writer(out);
            if (data && image.IsDeflated()) {
                // A row at a time into the text: the pixels are never held whole.
                const size_t w = static_cast<size_t>(std::max(image.GetWidth(), 0));
                // Rows are padded to whole bytes: 10 pixels of one component at 1 bit take (10 +
                // 7) / 8 = 2 bytes.
                const size_t rowBytes = (w * components * static_cast<size_t>(image.GetBitsPerComponent()) + 7) / 8;
                TInflater colourIn(*data);
                std::unique_ptr<TInflater> alphaIn;
                // Blending works on whole bytes, so alpha is ignored for other sample depths.
                if (alpha && image.GetBitsPerComponent() == 8) alphaIn = std::make_unique<TInflater>(*alpha);
                std::string row(rowBytes, '\0'), a(alphaIn ? w : 0, '\0');
                for (int32_t y = 0; y < image.GetHeight(); ++y) {
                    // Data that ends early stops the image at the last complete row; a failed
                    // alpha read below merely leaves its row unblended.
                    if (!colourIn.Read(row.data(), row.size())) break;
                    if (alphaIn && alphaIn->Read(a.data(), a.size())) FlattenOntoWhite(row, a, components);
                    writer.Add(row.data(), row.size());
                }
            } else if (data) {
                std::string bytes = *data;
                // JPEG bytes are compressed and cannot be blended as samples. The size test
                // demands one alpha byte for each pixel.
                if (alpha && !image.IsJpeg() && alpha->size() * components == bytes.size())
                    FlattenOntoWhite(bytes, *alpha, components);
                writer.Add(bytes.data(), bytes.size());
            }
            writer.Finish();
            out += "\n";
        }
        out += stream->formDefinition + "\n";
    }
    out += extraSetupText + "\n";
}

void TPSDocument::WriteDuplexFeature(std::string& out) const {
    int32_t mode = GetDuplexMode();
    // The first page decides for the whole job: 595275 by 841889 is taller than wide and gives 3,
    // while a square or wide page gives 4. Without pages the result is 3.
    if (mode == 2) mode = pages.empty() || pages.front()->width < pages.front()->height ? 3 : 4;
    const char* feature = nullptr;
    const char* request = nullptr;
    switch (mode) {
        case 1: feature = "*NoDuplex", request = "<</Duplex false>>"; break;
        case 3: feature = "*DuplexNoTumble", request = "<</Duplex true /Tumble false>>"; break;
        case 4: feature = "*DuplexTumble", request = "<</Duplex true /Tumble true>>"; break;
        default: return;
    }
    // The stopped context catches an error from setpagedevice, and cleartomark removes what it
    // left on the stack, so a printer that refuses duplex still prints the job.
    out += std::string("mark {\n%%BeginFeature: ") + feature + "\n   " + request +
           " setpagedevice\n%%EndFeature\n} stopped cleartomark\n";
}

void TPSDocument::WritePage(std::string& out, const TPSPage& page) {
    // Thousandths of a point rounded to whole points: 595275 becomes 595 and 841889 becomes 842.
    // The 64-bit sum cannot overflow near the top of the int32 range.
    const std::string W = IntToStr(static_cast<int32_t>((int64_t{page.width} + 500) / 1000));
    const std::string H = IntToStr(static_cast<int32_t>((int64_t{page.height} + 500) / 1000));
    const std::string number = IntToStr(page.pageNumber);
    out += "%%Page: " + number + " " + number + "\n";
    out += "%%PageBoundingBox: 0 0 " + W + " " + H + "\n";
    out += "%%BeginPageSetup\nBVPRTprocs begin\n";
    page.WriteInputSlot(out);
    out += "<</PageSize [" + W + " " + H + "]\n  /ImagingBBox null>>setpagedevice\n";
    // Saved after setpagedevice, which resets the graphics state; a copy taken earlier would not
    // match what the page content starts from.
    out += "/TextState gstate def\n%%EndPageSetup\n";
    // Copied as it stands, so text objects and clips must have been closed before Finish.
    out += page.content;
    out += "showpage\n%%PageTrailer\nend % of BVPRTprocs\n";
}

}  // namespace qvt
