/*
 * Turns layout drawing calls into the pages and resources of one TPDFDocument, converting y
 * coordinates with FlipY where a page method expects flipped ones. Text, shape and colour calls
 * act on the current page and are dropped while suppressDrawing is set. Images come from the image
 * registry and are added to the document under a key, so a later draw finds the stored one.
 * NewPage, EndPage, SelectPage and FinishDocument all pass through LeavePage, which closes and
 * parks the old page before anything else changes. A font chosen while there is no page waits in
 * fontBeforePage until one becomes current. Nothing reaches the output string until FinishDocument
 * calls Write.
 */
#include "output/pdfdriver.h"

#include <malloc.h>
#include <unicode/uchar.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

#include "api/errorstate.h"
#include "api/textutil.h"
#include "fonts/fontinstance.h"
#include "fonts/shapedtext.h"
#include "output/drvimage.h"
#include "output/textshared.h"

namespace qvt {

namespace {

// Error number FinishDocument sets when the finished file fails CheckPDFA.
constexpr int32_t kNoPDFA = 460;

// Whether text is well-formed XML content (elements, text, comments), read as the packet
// will hold it: prefixes are declared there, so namespaces are not checked here.
bool IsWellFormedXmlContent(const std::string& utf8) {
    // Records a problem instead of throwing, so parse returns normally and the flag decides. The
    // base class would throw on a fatal error.
    struct Fatal : xercesc::DefaultHandler {
        bool failed = false;
        void fatalError(const xercesc::SAXParseException&) override { failed = true; }
        void error(const xercesc::SAXParseException&) override { failed = true; }
    };
    // Xerces counts Initialize calls, so this pair nests inside an initialisation made elsewhere
    // in the process. It must stay balanced with Terminate on each way out, which is why the parse
    // below catches everything.
    xercesc::XMLPlatformUtils::Initialize();
    bool ok = false;
    {
        // The inner block makes the reader, handler and source go away before Terminate, as Xerces
        // objects must not outlive it. The wrapper element lets plain text or several sibling
        // elements parse as one document: "<a/><b/>" becomes "<x><a/><b/></x>".
        const std::string wrapped = "<x>" + utf8 + "</x>";
        std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        Fatal handler;
        reader->setContentHandler(&handler);
        reader->setErrorHandler(&handler);
        // The source reads the bytes of wrapped in place and does not adopt them (last argument
        // false), so wrapped has to live until the parse is over.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(wrapped.data()), wrapped.size(), "xmp",
                                          false);
        source.setEncoding(xercesc::XMLUni::fgUTF8EncodingString);
        try {
            reader->parse(source);
            ok = !handler.failed;
        } catch (...) {
            // A thrown exception counts as not well formed, whatever its type.
            ok = false;
        }
    }
    xercesc::XMLPlatformUtils::Terminate();
    return ok;
}

// Pairs the property suffix in upper case with the key spelled as PDF defines it. CreationDate and
// ModDate need the table because Capitalised would produce "Creationdate" and "Moddate", which are
// different names in PDF.
const char16_t* const kInfoNames[][2] = {
    {u"TITLE", u"Title"},       {u"AUTHOR", u"Author"},   {u"SUBJECT", u"Subject"},
    {u"KEYWORDS", u"Keywords"}, {u"CREATOR", u"Creator"}, {u"PRODUCER", u"Producer"},
    {u"CREATIONDATE", u"CreationDate"}, {u"MODDATE", u"ModDate"}, {u"TRAPPED", u"Trapped"},
};

// A text shorter than the prefix is no match; the length test comes first so that Mid takes a full
// prefix's worth of characters.
bool StartsWithNoCase(const uwstring& text, const char16_t* prefix) {
    const uwstring p(prefix);
    return text.length() >= p.length() && text.Mid(0, p.length()).caseCompare(p, U_FOLD_CASE_DEFAULT) == 0;
}

bool EqualsNoCaseFold(const uwstring& a, const char16_t* b) {
    return a.caseCompare(uwstring(b), U_FOLD_CASE_DEFAULT) == 0;
}

// First letter upper case, the rest lower case.
uwstring Capitalised(const uwstring& text) {
    // An empty text has no first letter to take, so it goes back as it is.
    if (text.isEmpty()) return text;
    uwstring out = text.Mid(0, 1).ToUpper();
    out += text.Mid(1, -1).ToLower();
    return out;
}

// The result must agree with the bytes the image holds, since it names the decoder a reader will
// apply to the stream.
int FilterFor(const TDRV_Image& image) {
    // JPEG goes in as it is; decoded pixels are always deflated.
    return image.IsJpeg() ? TPDFStream::DCT : TPDFStream::Flate;
}

}  // namespace

// The base class keeps the TPRTDocument for error reports, and the PDF document receives the same
// pointer. The page format set here stands until SetPageFormat replaces it.
TPDFOutputDriver::TPDFOutputDriver(TPRTDocument* document, std::string* output, bool pdfa)
    : TPRTOutputDriver(document), pdfDocument(std::make_unique<TPDFDocument>(document, output, pdfa)) {
    pdfDocument->SetPageFormat(595275, 841889);
}

TPDFOutputDriver::~TPDFOutputDriver() = default;

// --- fonts and text ----------------------------------------------------------------------

void TPDFOutputDriver::SetFont(const uwstring& family, int32_t weight, bool italic, double size, bool) {
    if (suppressDrawing) return;
    // Without a page there is no state to select into, so the choice is kept for
    // TakeFontBeforePage. A later call before the page overwrites it, so the last choice wins.
    if (!Page()) {
        fontBeforePage = TFontChoice{family, weight, italic, size};
        return;
    }
    pdfDocument->SetFont(family, weight, italic, size);
}

void TPDFOutputDriver::SetFontExact(const uwstring& family, int32_t weight, bool italic, double size, bool exact) {
    SetFont(family, weight, italic, size, exact);
}

// Selects an already loaded font directly in the page state, bypassing the document's SetFont.
// With no current page the call is lost, not kept as SetFont does.
void TPDFOutputDriver::SetFontObject(TPRT_BaseFont* font, double size) {
    TPDFPage* page = Page();
    if (suppressDrawing || !font || !page) return;
    // Selecting the same font and size again leaves the flag alone, so a repeated call does not
    // mark the selection as changed.
    if (font != page->state.currentFont || size != page->state.fontSize) {
        page->state.currentFont = font;
        page->state.fontSize = size;
        page->fontSelectionChanged = 1;
    }
}

void TPDFOutputDriver::DrawText(int32_t x, int32_t y, const uwstring& text) {
    if (!suppressDrawing && Page()) Page()->ShowText(x, FlipY(y), 0, text);
}

void TPDFOutputDriver::DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text) {
    if (!suppressDrawing && Page()) Page()->ShowText(x, FlipY(y), angle, text);
}

// Shows a run whose glyph shapes may depend on its neighbours, held in contextBefore and
// contextAfter. The font decides the way: no character map or an 8-bit font means characters,
// otherwise the joined string is shaped and only the run's glyphs are drawn.
void TPDFOutputDriver::DrawContextText(int32_t x, int32_t y, int32_t flags, const uwstring& text) {
    TPDFPage* page = Page();
    TPRT_BaseFont* font = page ? page->state.currentFont : nullptr;
    if (!suppressDrawing && page && font && !text.isEmpty()) {
        if (!font->LoadFontData(FontTag("cmap"))) {
            // A font without a character map (the standard fonts) cannot be shaped: its
            // text is shown as characters.
            page->ShowText(x, FlipY(y), 0, text);
        } else if (font->fontKind != 3) {
            // An 8-bit font draws codes, not glyph ids: its run is shown as characters.
            const uwstring shown = EightBitRunText(text);
            if (!shown.isEmpty()) page->ShowText(x, FlipY(y), 0, shown);
        } else {
            // The run is shaped inside its context and located by offset. With "ab" before, "cd"
            // as text and "e" after, the shaper gets "abcde", start 2 and length 2; the text
            // passed on below is then the first 4 characters, "abcd". The leading context stays in
            // so that positions in the string do not shift.
            uwstring shaping = contextBefore;
            shaping += text;
            shaping += contextAfter;
            TPRTFontInstance instance(font, static_cast<float>(page->state.fontSize));
            TShapedText shaped;
            int32_t status = 0;
            // Any bit set in the low byte of flags becomes 1 for the shaper, so 0x04 gives 1 while
            // 0x100 gives 0.
            shaped.Shape(shaping, contextBefore.length(), text.length(), &instance, flags & 0xFF ? 1 : 0, status);
            uwstring glyphs;
            std::vector<int32_t> charIndices;
            TGlyphPositions positions;
            shaped.GetGlyphRun(glyphs, charIndices, positions);
            // The context after the run shaped it but is no glyph's text: the run's last
            // cluster ends where the run does.
            const uwstring through = shaping.Mid(0, contextBefore.length() + text.length());
            pdfDocument->ShowGlyphRun(x, FlipY(y), 0, glyphs, through, charIndices, positions);
            shaped.Free();
        }
    }
    // Consumed by every call, drawn or not.
    contextBefore.remove();
    contextAfter.remove();
}

// Rotated runs are shown as characters without shaping; the flags argument plays no part.
void TPDFOutputDriver::DrawRotatedContextText(int32_t x, int32_t y, int32_t, int32_t angle, const uwstring& text) {
    if (!suppressDrawing && Page()) Page()->ShowText(x, FlipY(y), angle, text);
}

// Draws a run the caller has already shaped. Glyph ids go straight to the document unless the
// current font is an 8-bit one with a character map; then the characters behind the glyphs are
// recovered through charIndices and shown instead.
void TPDFOutputDriver::DrawGlyphText(int32_t x, int32_t y, const uwstring& glyphs, const uwstring& text,
                                     const std::vector<int32_t>& charIndices, const TGlyphPositions& positions) {
    if (suppressDrawing) return;
    TPDFPage* page = Page();
    TPRT_BaseFont* font = page ? page->state.currentFont : nullptr;
    // An 8-bit font draws codes, not glyph ids: its run is shown as the characters it covers.
    if (page && font && font->fontKind != 3 && font->LoadFontData(FontTag("cmap"))) {
        const uwstring shown = EightBitRunText(RunCharacters(text, charIndices));
        if (!shown.isEmpty()) page->ShowText(x, FlipY(y), 0, shown);
        return;
    }
    pdfDocument->ShowGlyphRun(x, FlipY(y), 0, glyphs, text, charIndices, positions);
}

void TPDFOutputDriver::DrawRotatedGlyphText(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs,
                                            const uwstring& text, const std::vector<int32_t>& charIndices,
                                            const TGlyphPositions& positions) {
    if (!suppressDrawing)
        pdfDocument->ShowGlyphRun(x, FlipY(y), angle, glyphs, text, charIndices, positions);
}

// --- graphics ----------------------------------------------------------------------------

void TPDFOutputDriver::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    if (!suppressDrawing && Page()) Page()->DrawLine(x1, FlipY(y1), x2, FlipY(y2), width);
}

// After the flip y grows the other way, so the height is negated to cover the same area. The
// negation is done in 64 bits: for h = -2147483648 the result 2147483648 does not fit an int32 and
// has to be saturated. FillRect and ClipRect follow the same rule.
void TPDFOutputDriver::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) {
    if (!suppressDrawing && Page()) Page()->DrawRect(x, FlipY(y), w, SaturateInt32(-int64_t{h}), width);
}

void TPDFOutputDriver::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!suppressDrawing && Page()) Page()->FillRect(x, FlipY(y), w, SaturateInt32(-int64_t{h}));
}

void TPDFOutputDriver::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!suppressDrawing && Page()) Page()->SetClipRect(x, FlipY(y), w, SaturateInt32(-int64_t{h}));
}

// Works on a copy because the caller's points are const; their order and x values stay the same,
// so the outline is unchanged apart from the flip.
TDriverPoints TPDFOutputDriver::Flip(const TDriverPoints& points) const {
    TDriverPoints flipped;
    flipped.reserve(points.size());
    for (const TDriverPoint& p : points) flipped.push_back({p.x, FlipY(p.y)});
    return flipped;
}

void TPDFOutputDriver::FillPolygon(const TDriverPoints& points) {
    if (!suppressDrawing && Page()) Page()->FillPolygon(Flip(points));
}

void TPDFOutputDriver::DrawPolygon(const TDriverPoints& points, int32_t width) {
    if (!suppressDrawing && Page()) Page()->DrawPolygon(Flip(points), width);
}

void TPDFOutputDriver::ClipPolygon(const TDriverPoints& points) {
    if (!suppressDrawing && Page()) Page()->SetClipPolygon(Flip(points));
}

// The segments go to the page without a flip here, unlike polygon points. The local clamped gives
// LineStyleInRange somewhere to put an adjusted style and must stay alive until DrawPath returns.
void TPDFOutputDriver::DrawPath(const TPathCommands& segments, const TSVGStyle& style) {
    if (suppressDrawing || !Page()) return;
    TSVGStyle clamped;
    Page()->DrawPath(segments, LineStyleInRange(style, clamped));
}

// A clip path is built in order: this call, then ClipPathSegments for its pieces, then
// EndClipPath, which picks the fill rule.
void TPDFOutputDriver::BeginClipPath() {
    if (!suppressDrawing && Page()) Page()->BeginClipPath();
}

void TPDFOutputDriver::ClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) {
    if (!suppressDrawing && Page()) Page()->WriteClipPathSegments(segments, style);
}

void TPDFOutputDriver::EndClipPath(bool evenOdd) {
    if (!suppressDrawing && Page()) Page()->EndClipPath(evenOdd);
}

void TPDFOutputDriver::RestoreClip() {
    if (!suppressDrawing && Page()) Page()->RestoreClip();
}

void TPDFOutputDriver::ResetClip() {
    if (!suppressDrawing && Page()) Page()->ResetClip();
}

// The page state stores the colour, and the changed flag is raised only when the state returns
// true. The line and text colour setters work the same way with their own flags.
void TPDFOutputDriver::SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (!suppressDrawing && Page() && Page()->state.SetFillColor(TPDFColor::RGB, r, g, b)) Page()->fillChanged = 1;
}

// A grey uses the first component alone; the two others are passed as 0.
void TPDFOutputDriver::SetFillColorGray(uint8_t grey) {
    if (!suppressDrawing && Page() && Page()->state.SetFillColor(TPDFColor::Gray, grey, 0, 0)) Page()->fillChanged = 1;
}

// FillGradientAsColor gets the first say and ends the call if it handles the gradient.
// AddGradientPattern returns null for fewer than two stops, and then the previous fill stays. Once
// placed, the pattern is freed by FreezePlacedPatterns when the page is left, so this pointer must
// not be carried beyond that.
void TPDFOutputDriver::SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle&) {
    if (suppressDrawing || !Page() || FillGradientAsColor(gradient)) return;
    if (TPDFPattern* pattern = pdfDocument->AddGradientPattern(&gradient)) {
        Page()->state.fillPattern = pattern;
        Page()->fillChanged = 1;
    }
}

void TPDFOutputDriver::SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (!suppressDrawing && Page() && Page()->state.SetLineColor(TPDFColor::RGB, r, g, b)) Page()->strokeChanged = 1;
}

void TPDFOutputDriver::SetLineColorGray(uint8_t grey) {
    if (!suppressDrawing && Page() && Page()->state.SetLineColor(TPDFColor::Gray, grey, 0, 0))
        Page()->strokeChanged = 1;
}

void TPDFOutputDriver::SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (!suppressDrawing && Page() && Page()->state.SetTextColor(TPDFColor::RGB, r, g, b)) Page()->textChanged = 1;
}

void TPDFOutputDriver::SetTextColorGray(uint8_t grey) {
    if (!suppressDrawing && Page() && Page()->state.SetTextColor(TPDFColor::Gray, grey, 0, 0))
        Page()->textChanged = 1;
}

// --- images ------------------------------------------------------------------------------

uwstring TPDFOutputDriver::MakeImageKey(const uwstring& partition, const uwstring& language, const uwstring& name) {
    uwstring key = partition.ToUpper();
    key += u'_';
    key += language.ToUpper();
    key += u'_';
    key += name; // file names keep their case: "Logo.png" and "logo.png" are two pictures
    return key;
}

// Reports the pixel size and, as a side effect DrawImage relies on, adds the image to the
// document. Both sizes stay 0 when there is no registry, the reference is not accepted or no bytes
// come back.
void TPDFOutputDriver::GetImageInfo(const uwstring& partition, const uwstring& language, const uwstring& name,
                                    int32_t, int32_t, int32_t& width, int32_t& height) {
    width = height = 0;
    const uwstring key = MakeImageKey(partition, language, name);
    // A stored image answers at once, without loading or decoding the file again.
    if (TPDFImageStream* known = pdfDocument->FindImage(key)) {
        if (known->image) {
            width = known->image->GetWidth();
            height = known->image->GetHeight();
        }
        return;
    }
    IDRVImageRegistry* registry = GetDriverImageRegistry();
    if (!registry || !AcceptImageReference(partition, language, name)) return;
    int32_t kind = kImageNone;
    TImageBytes bytes = registry->LoadImageStream(partition, language, name, u"PDF", u"jpg,jpeg,bmp,png,tif", kind);
    if (!bytes) return;
    std::unique_ptr<TDRV_Image> image = registry->MakeDriverImage(bytes, kind);
    if (image->damaged) ReportDrawingProblem(DamagedImageMessage(name));
    width = image->GetWidth();
    height = image->GetHeight();
    if (image->GetData()) {
        // The filter is worked out before the call because the order in which arguments are
        // evaluated is not fixed: the image could already have been moved away when FilterFor
        // looked at it.
        const int filter = FilterFor(*image);
        pdfDocument->AddImage(key, std::move(image), filter);
    }
}

// Calls GetImageInfo for its loading and ignores the size it returns, then looks the image up by
// key. An image that gave no data was never added, so nothing is drawn for it.
void TPDFOutputDriver::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& partition,
                                 const uwstring& language, const uwstring& name, int32_t compression,
                                 int32_t quality) {
    if (w == 0 || h == 0) {
        // The layout gives no size to a JPEG it found damaged: it is not drawn, but said.
        ReportDamagedJpeg(partition, language, name);
        return;
    }
    int32_t width = 0, height = 0;
    GetImageInfo(partition, language, name, compression, quality, width, height);
    TPDFImageStream* image = pdfDocument->FindImage(MakeImageKey(partition, language, name));
    if (image && Page()) Page()->DrawImage(x, y, w, h, image);
}

// Loads and decodes the image only to learn whether it is a damaged JPEG, then discards it. An
// image already in the document is skipped, as GetImageInfo reported its damage when adding it.
void TPDFOutputDriver::ReportDamagedJpeg(const uwstring& partition, const uwstring& language, const uwstring& name) {
    IDRVImageRegistry* registry = GetDriverImageRegistry();
    if (!registry || pdfDocument->FindImage(MakeImageKey(partition, language, name)) ||
        !AcceptImageReference(partition, language, name))
        return;
    int32_t kind = kImageNone;
    TImageBytes bytes = registry->LoadImageStream(partition, language, name, u"PDF", u"jpg,jpeg,bmp,png,tif", kind);
    if (bytes && kind == kImageJPEG && registry->MakeDriverImage(bytes, kind)->damaged)
        ReportDrawingProblem(DamagedImageMessage(name));
}

// Named images are keyed by the whole name in upper case, so "Stamp" and "STAMP" share one entry,
// while the registry is still asked with the name as given. The rest follows GetImageInfo.
void TPDFOutputDriver::EnsureNamedImage(const uwstring& name, int32_t& width, int32_t& height) {
    width = height = 0;
    const uwstring key = name.ToUpper();
    if (TPDFImageStream* known = pdfDocument->FindImage(key)) {
        if (known->image) {
            width = known->image->GetWidth();
            height = known->image->GetHeight();
        }
        return;
    }
    IDRVImageRegistry* registry = GetDriverImageRegistry();
    if (!registry) return;
    int32_t kind = kImageNone;
    // The host's callback may register or clear images meanwhile: hold the bytes, nothing
    // from the registry's lists.
    TImageBytes bytes = registry->RequestNamedImage(name, kind);
    if (!bytes) return;
    std::unique_ptr<TDRV_Image> image = registry->MakeDriverImage(bytes, kind);
    if (image->damaged) ReportDrawingProblem(DamagedImageMessage(name));
    width = image->GetWidth();
    height = image->GetHeight();
    if (image->GetData()) {
        const int filter = FilterFor(*image);
        pdfDocument->AddImage(key, std::move(image), filter);
    }
}

void TPDFOutputDriver::DrawNamedObject(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& name) {
    // A zero size ends the call before the registry is asked for the image.
    if (w == 0 || h == 0) return;
    int32_t width = 0, height = 0;
    EnsureNamedImage(name, width, height);
    TPDFImageStream* image = pdfDocument->FindImage(name.ToUpper());
    if (image && Page()) Page()->DrawImage(x, y, w, h, image);
}

// Replaces the pending transform and does not multiply it with the one before. Without a current
// page the call has no effect.
void TPDFOutputDriver::SetTransform(double a, double b, double c, double d, double e, double f) {
    if (Page()) Page()->pendingTransform = TMatrix(a, b, c, d, e, f);
}

// --- pages and document ------------------------------------------------------------------

void TPDFOutputDriver::BeginDocument() { StartPageNumbering(); }

// Makes the next page added count as page 1. With 3 pages already in the tree firstPageIndex
// becomes 3, and SelectPage(1) then reads index 3, the fourth entry.
void TPDFOutputDriver::StartPageNumbering() {
    if (pdfDocument->catalog && pdfDocument->catalog->pageTree)
        pdfDocument->firstPageIndex = static_cast<int32_t>(pdfDocument->catalog->pageTree->Kids()->elements.size());
}

// Brings the current page to a state in which it can be put aside, selected again or written. It
// does not clear currentPage; callers do that or choose another page. With no current page it does
// nothing.
void TPDFOutputDriver::LeavePage() {
    TPDFPage* page = Page();
    if (!page) return;
    // The text object ends before the clips close, because PDF does not allow graphics state to be
    // restored inside one.
    page->EndText();
    page->CloseClips();
    page->MarkColorsChanged();
    const auto* content = page->contentRef ? dynamic_cast<const TPDFStream*>(page->contentRef->target) : nullptr;
    // Measured before Park, which deflates the content and would hide how much was drawn. A page
    // already parked counts as 0, so leaving it again does not trigger the trim below, which needs
    // at least 1048576 bytes.
    const size_t drawn = content && !page->IsParked() ? content->data.size() : 0;
    // A page may be selected again, so it stays in the document: deflated until then.
    page->Park();
    // Comes last because freezing frees the patterns placed on this page; nothing may place them
    // afterwards.
    pdfDocument->FreezePlacedPatterns();
    // A large page's drawing text and patterns were freed amid the heap, where the next page
    // does not reuse all of them: what is free goes back to the system.
    if (drawn >= (size_t{1} << 20)) malloc_trim(0);
}

void TPDFOutputDriver::FinishDocument() {
    LeavePage();
    // Read before Write, which marks the document as written. A second FinishDocument therefore
    // neither writes nor reports the PDF/A error again.
    const bool wasWritten = pdfDocument->written;
    pdfDocument->Write();
    if (!wasWritten && pdfDocument->pdfa && !pdfDocument->CheckPDFA())
        lyt_set_error(document, kNoPDFA, u"PDF/A creation failed due to configuration errors");
}

// The old page is left first, while it is still the current one, and the waiting font is applied
// only once the new page exists.
void TPDFOutputDriver::NewPage() {
    LeavePage();
    pdfDocument->NewPage();
    TakeFontBeforePage();
}

// Applies the waiting font once and clears it, so that a later page does not get it again. If
// there is still no page, the choice is kept.
void TPDFOutputDriver::TakeFontBeforePage() {
    if (!fontBeforePage || !Page()) return;
    pdfDocument->SetFont(fontBeforePage->family, fontBeforePage->weight, fontBeforePage->italic, fontBeforePage->size);
    fontBeforePage.reset();
}

void TPDFOutputDriver::EndPage() {
    LeavePage();
    // From here drawing calls find no page, and SetFont stores its choice for the next one.
    pdfDocument->currentPage = nullptr;
}

// Takes a page number starting at 1, relative to firstPageIndex. A number out of range, or an
// entry that is not a TPDFPage, leaves no current page instead of returning to the old one.
void TPDFOutputDriver::SelectPage(int32_t page) {
    // The page left behind must not keep an open text object or clip.
    LeavePage();
    pdfDocument->currentPage = nullptr;
    TPDFPages* tree = pdfDocument->catalog ? pdfDocument->catalog->pageTree : nullptr;
    if (!tree || !tree->Kids() || page < 1) return;
    // The sum is formed in 64 bits: firstPageIndex 3 with page 2147483647 would exceed an int32
    // before the range check could reject it.
    const int64_t index = int64_t{pdfDocument->firstPageIndex} + page - 1;
    const auto& kids = tree->Kids()->elements;
    if (index < 0 || index >= static_cast<int64_t>(kids.size()) || !kids[static_cast<size_t>(index)]) return;
    pdfDocument->currentPage = dynamic_cast<TPDFPage*>(kids[static_cast<size_t>(index)]->Resolve());
    TakeFontBeforePage();
}

void TPDFOutputDriver::SetPageFormat(int32_t width, int32_t height) {
    PageSizeInRange(width, height);
    pdfDocument->SetPageFormat(width, height);
}

void TPDFOutputDriver::SetCropHeight(int32_t height) { pdfDocument->SetCropHeight(height); }

// Handles settings given as key and value; keys match without regard to case, and an unknown key
// is ignored. Each branch returns, so a key is treated by one of them at most.
void TPDFOutputDriver::SetProperty(const uwstring& key, const uwstring& value) {
    if (EqualsNoCaseFold(key, u"XMP_METADATA")) {
        const std::string text = value.ToUTF8();
        if (!IsWellFormedXmlContent(text)) {
            lyt_set_error(document, 441, u"XMP_METADATA is not well-formed XML");
            return;
        }
        // Accepted pieces accumulate over several calls. A rejected one returns earlier and leaves
        // those before it in place.
        pdfDocument->extraXmp += text + "\n";
        return;
    }
    if (StartsWithNoCase(key, u"PDF_INFO_")) {
        // The prefix is 9 characters long. "PDF_INFO_moddate" finds ModDate in the table, while
        // "PDF_INFO_DEPARTMENT" is not there and becomes "Department". A suffix of one character
        // gives no name and is dropped.
        const uwstring rest = key.Mid(9, -1);
        uwstring name;
        for (const auto& row : kInfoNames)
            if (EqualsNoCaseFold(rest, row[0])) name = row[1];
        if (name.isEmpty() && key.length() > 10) name = Capitalised(rest);
        if (name.isEmpty()) return;
        pdfDocument->SetInfo(name.ToUTF8(), EncodePDFTextString(value));
        return;
    }
    if (StartsWithNoCase(key, u"PDF_ROOTINFO_")) {
        // The prefix is 13 characters long, so a suffix needs at least two characters to be used.
        if (key.length() <= 14) return;
        const uwstring name = Capitalised(key.Mid(13, -1));
        // Entries the file's structure rests on stay the writer's: replacing /Pages would
        // free the page tree in use.
        for (const char16_t* reserved : {u"Type", u"Pages", u"Metadata", u"Outputintents"}) {
            if (EqualsNoCaseFold(name, reserved)) {
                lyt_set_error(document, 440, uwstring(u"unknown attribute: ") + key + u" (the writer keeps /" + name + u")");
                return;
            }
        }
        // Put takes over the new string object; an entry already stored under that name is
        // replaced.
        pdfDocument->catalog->Put(name.ToUTF8(), new TPDFString(EncodePDFTextString(value)));
        return;
    }
    if (EqualsNoCaseFold(key, u"DEBUG")) {
        // Any value other than TRUE turns drawing back on. Calls made while it is off are dropped,
        // not kept for later.
        suppressDrawing = EqualsNoCaseFold(value, u"TRUE");
        return;
    }
    if (EqualsNoCaseFold(key, u"BACKGROUNDFORM")) {
        backgroundFormName = value;
        return;
    }
    if (EqualsNoCaseFold(key, u"PDFA")) pdfDocument->SetPDFA(EqualsNoCaseFold(value, u"TRUE"));
}

// Saves the open clip count and the pending transform for EndWatermark, then starts with a fresh
// transform. There is one slot for each, so a second BeginWatermark before the end would overwrite
// the first one's values.
void TPDFOutputDriver::BeginWatermark() {
    if (!Page()) return;
    Page()->EndText();
    clipsBeforeWatermark = Page()->OpenClipCount();
    transformBeforeWatermark = Page()->pendingTransform;
    Page()->pendingTransform = TMatrix();
    // A PDF comment runs to the end of its line. The closing line break keeps the operators that
    // follow from becoming part of it.
    Page()->AppendData("\n% BEGIN WATERMARK\n");
}

void TPDFOutputDriver::EndWatermark() {
    if (!Page()) return;
    // Marks the colours as changed so that the page's own drawing sets them again after the
    // watermark's.
    Page()->MarkColorsChanged();
    Page()->EndText();
    // The watermark leaves the page as it found it: its clips close, and a transform it
    // left pending never reaches the page's own images.
    Page()->CloseClipsAbove(clipsBeforeWatermark);
    Page()->pendingTransform = transformBeforeWatermark;
    Page()->AppendData("\n% END WATERMARK\n");
}

// Stretches the image named by BACKGROUNDFORM over the whole current page. Without a page both
// sizes are 0, so DrawImage draws nothing and goes to its damaged JPEG check.
void TPDFOutputDriver::DrawBackgroundForm() {
    if (backgroundFormName.isEmpty()) return;
    const int32_t w = Page() ? Page()->pageWidth : 0;
    const int32_t h = Page() ? Page()->pageHeight : 0;
    DrawImage(0, 0, w, h, u"system", u"", backgroundFormName, 2, 60);
}

}  // namespace qvt
