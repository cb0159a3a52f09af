/*
 * Turns the output driver calls of the layout engine into operations on the pages of a PostScript
 * document. Most drawing calls check that drawing is not suppressed and that a page is current,
 * flip y from top-down to PostScript's bottom-up, and pass the work to that page; fonts and
 * colours are first stored in its graphics state. Images are looked up by key in the document and
 * loaded on first use. Leaving a page closes its text and clips, and FinishDocument then has the
 * document write the file.
 */
#include "output/postscript/psdriver.h"

#include <unicode/uchar.h>

#include <cstdlib>

#include "api/errorstate.h"
#include "fonts/fontinfo.h"
#include "fonts/fontinstance.h"
#include "fonts/shapedtext.h"
#include "output/drvimage.h"
#include "output/textshared.h"
#include "output/postscript/ppdfile.h"

namespace qvt {

namespace {

bool PsDriverKeyIs(const uwstring& a, const char16_t* b) { return a.caseCompare(uwstring(b), U_FOLD_CASE_DEFAULT) == 0; }

// The library registers the reader when it starts; a program that uses the drivers
// without starting the library gets it with its first PostScript driver.
void EnsurePPDReader() {
    // A static local is initialised once, even with several threads, so further drivers do not
    // register the reader again.
    static const bool registered = (RegisterPPDReader(), true);
    (void)registered;
}

}  // namespace

// The layout document is passed on as the owner, which receives the error reports of the
// PostScript document.
TPSOutputDriver::TPSOutputDriver(TPRTDocument* document, std::string* output)
    : TPRTOutputDriver(document), psDocument(std::make_unique<TPSDocument>(output, document)) {
    EnsurePPDReader();
}

TPSOutputDriver::~TPSOutputDriver() = default;

// --- fonts and text ----------------------------------------------------------------------

void TPSOutputDriver::SetFont(const uwstring& family, int32_t weight, bool italic, double size, bool) {
    // A font chosen while no page can take it is kept for the next NewPage or SelectPage. After
    // EndPage the old page is still current, so the choice is both kept and applied to that page.
    if (!suppressDrawing && (!Page() || pageEnded)) fontBeforePage = TFontChoice{family, weight, italic, size, false};
    if (suppressDrawing || !Page()) return;
    TPRT_BaseFont* font = FindFont(family, static_cast<int16_t>(weight), italic);
    // When no font is found, the page keeps the one it had.
    if (!font) return;
    TPRT_GraphicsState& state = Page()->graphicsState;
    if (font == state.requestedFont && size == state.fontSize) return;
    // Sets the requested and the current font together; SetFontObject changes just the current
    // one.
    state.requestedFont = state.currentFont = font;
    state.weight = static_cast<int16_t>(weight);
    state.italic = italic ? 1 : 0;
    state.fontSize = size;
    state.fontName = family;
    // Nothing is written yet: the flags tell the page that its font no longer matches what its
    // content last selected.
    Page()->fontChanged = Page()->fontSizeChanged = true;
}

// Selects the font without recording family, weight or slant in the graphics state, unlike
// SetFont. The choice made before a page is marked exact, so that TakeFontBeforePage comes back to
// this method.
void TPSOutputDriver::SetFontExact(const uwstring& family, int32_t weight, bool italic, double size, bool) {
    if (!suppressDrawing && (!Page() || pageEnded)) fontBeforePage = TFontChoice{family, weight, italic, size, true};
    if (suppressDrawing || !Page()) return;
    SetFontObject(FindFont(family, static_cast<int16_t>(weight), italic), size);
}

void TPSOutputDriver::SetFontObject(TPRT_BaseFont* font, double size) {
    if (suppressDrawing || !font || !Page()) return;
    TPRT_GraphicsState& state = Page()->graphicsState;
    if (font == state.currentFont && size == state.fontSize) return;
    state.currentFont = font;
    state.fontSize = size;
    Page()->fontChanged = true;
}

void TPSOutputDriver::DrawText(int32_t x, int32_t y, const uwstring& text) {
    if (!suppressDrawing && Page()) Page()->DrawText(x, FlipY(y), 0, text);
}

void TPSOutputDriver::DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text) {
    if (!suppressDrawing && Page()) Page()->DrawText(x, FlipY(y), angle, text);
}

// The same as the rotated call with angle 0, including its use of the stored context.
void TPSOutputDriver::DrawContextText(int32_t x, int32_t y, int32_t flags, const uwstring& text) {
    DrawRotatedContextText(x, y, flags, 0, text);
}

void TPSOutputDriver::DrawRotatedContextText(int32_t x, int32_t y, int32_t flags, int32_t angle,
                                             const uwstring& text) {
    TPSPage* page = Page();
    TPRT_BaseFont* font = page ? page->graphicsState.currentFont : nullptr;
    // Three ways to draw: plain characters for a font without a character map, EightBitRunText for
    // 8-bit fonts, and shaped glyphs for kind 3.
    if (!suppressDrawing && page && font && !text.isEmpty()) {
        if (!font->LoadFontData(FontTag("cmap"))) {
            // A font without a character map (the standard fonts) cannot be shaped.
            page->DrawText(x, FlipY(y), angle, text);
        } else if (font->fontKind != 3) {
            // An 8-bit font draws codes, not glyph ids: its run is shown as characters.
            const uwstring shown = EightBitRunText(text);
            if (!shown.isEmpty()) page->DrawText(x, FlipY(y), angle, shown);
        } else {
            // The neighbouring text is shaped along with the run, so that letters at its edges can
            // take the forms their neighbours call for. With 3 characters before, 5 in the run and
            // 2 after, Shape gets all 10 and is told to start at 3 for a length of 5.
            uwstring shaping = contextBefore;
            shaping += text;
            shaping += contextAfter;
            TPRTFontInstance instance(font, static_cast<float>(page->graphicsState.fontSize));
            TShapedText shaped;
            int32_t status = 0;
            // The low byte of flags alone counts, and any non-zero value in it becomes 1: 0x0102
            // gives 1, 0x0100 gives 0.
            shaped.Shape(shaping, contextBefore.length(), text.length(), &instance, flags & 0xFF ? 1 : 0, status);
            uwstring glyphs;
            std::vector<int32_t> charIndices;
            TGlyphPositions positions;
            shaped.GetGlyphRun(glyphs, charIndices, positions);
            // The context after the run shaped it but is no glyph's text.
            const uwstring through = shaping.Mid(0, contextBefore.length() + text.length());
            // The text passed begins with the context before the run, not with the run itself, so
            // positions counted from the start of the shaped string still fit. In the example
            // above it is the first 8 characters.
            page->DrawGlyphRun(x, FlipY(y), angle, glyphs, through, charIndices, positions);
            shaped.Free();
        }
    }
    // Consumed by every call, drawn or not.
    contextBefore.remove();
    contextAfter.remove();
}

void TPSOutputDriver::DrawGlyphText(int32_t x, int32_t y, const uwstring& glyphs, const uwstring& text,
                                    const std::vector<int32_t>& charIndices, const TGlyphPositions& positions) {
    DrawRotatedGlyphText(x, y, 0, glyphs, text, charIndices, positions);
}

void TPSOutputDriver::DrawRotatedGlyphText(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs,
                                           const uwstring& text, const std::vector<int32_t>& charIndices,
                                           const TGlyphPositions& positions) {
    TPSPage* page = Page();
    if (suppressDrawing || !page) return;
    TPRT_BaseFont* font = page->graphicsState.currentFont;
    // An 8-bit font draws codes, not glyph ids: its run is shown as the characters it covers.
    if (font && font->fontKind != 3 && font->LoadFontData(FontTag("cmap"))) {
        // RunCharacters picks the part of the text that the indices refer to, since the text may
        // hold more than this run.
        const uwstring shown = EightBitRunText(RunCharacters(text, charIndices));
        if (!shown.isEmpty()) page->DrawText(x, FlipY(y), angle, shown);
        return;
    }
    // Also reached with no current font and with a font that has no character map, unlike the
    // context call, which draws nothing or plain text then.
    page->DrawGlyphRun(x, FlipY(y), angle, glyphs, text, charIndices, positions);
}

// --- graphics ----------------------------------------------------------------------------

void TPSOutputDriver::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    if (!suppressDrawing && Page()) Page()->DrawLine(x1, FlipY(y1), x2, FlipY(y2), width);
}

void TPSOutputDriver::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) {
    // The height changes sign with the axis: a box reaching down from y has to reach towards
    // smaller values after the flip, so 50000 becomes -50000. Negating the lowest int32 does not
    // fit, hence the 64-bit step and the saturation.
    if (!suppressDrawing && Page()) Page()->DrawRect(x, FlipY(y), w, SaturateInt32(-int64_t{h}), width);
}

void TPSOutputDriver::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!suppressDrawing && Page()) Page()->FillRect(x, FlipY(y), w, SaturateInt32(-int64_t{h}));
}

void TPSOutputDriver::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (suppressDrawing || !Page()) return;
    // The text object is closed before the clip changes, and the rectangle is stored before
    // ApplyClipRect, which takes it from the graphics state.
    Page()->EndText();
    Page()->graphicsState.SetClipRect(x, FlipY(y), w, SaturateInt32(-int64_t{h}));
    Page()->ApplyClipRect();
}

// Returns a flipped copy; the caller's points stay as they are.
TDriverPoints TPSOutputDriver::Flip(const TDriverPoints& points) const {
    TDriverPoints flipped;
    flipped.reserve(points.size());
    for (const TDriverPoint& p : points) flipped.push_back({p.x, FlipY(p.y)});
    return flipped;
}

void TPSOutputDriver::FillPolygon(const TDriverPoints& points) {
    if (!suppressDrawing && Page()) Page()->FillPolygon(Flip(points));
}

void TPSOutputDriver::DrawPolygon(const TDriverPoints& points, int32_t width) {
    if (!suppressDrawing && Page()) Page()->DrawPolygon(Flip(points), width);
}

void TPSOutputDriver::ClipPolygon(const TDriverPoints& points) {
    if (suppressDrawing || !Page()) return;
    Page()->EndText();
    std::vector<TClipPoint> copy;
    // The graphics state keeps the points as the caller gave them, with y down; the page receives
    // a flipped copy.
    for (const TDriverPoint& p : points) copy.push_back({p.x, p.y});
    Page()->graphicsState.SetClipPolygon(copy);
    Page()->ApplyClipPolygon(Flip(points));
}

void TPSOutputDriver::DrawPath(const TPathCommands& segments, const TSVGStyle& style) {
    if (!Page()) return;
    TSVGStyle clamped;
    // The segments go in unflipped together with the page height, because the page flips paths
    // itself. Flipping them here as well would turn the drawing upside down.
    Page()->DrawPath(segments, LineStyleInRange(style, clamped), PageHeight());
}

// Clip paths are built in three calls: this one, ClipPathSegments for the outline, then
// EndClipPath with the fill rule. RestoreClip later removes the clip; one still open when the page
// is left is closed by LeavePage.
void TPSOutputDriver::BeginClipPath() {
    if (Page()) Page()->BeginClipPath();
}

void TPSOutputDriver::ClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) {
    if (Page()) Page()->WriteClipPathSegments(segments, style);
}

void TPSOutputDriver::EndClipPath(bool evenOdd) {
    if (Page()) Page()->EndClipPath(evenOdd);
}

void TPSOutputDriver::RestoreClip() {
    if (Page()) Page()->RestoreClip();
}

void TPSOutputDriver::ResetClip() {
    if (suppressDrawing || !Page()) return;
    Page()->EndText();
    // With both clips cleared from the state, ApplyClipRect finds no rectangle and closes the clip
    // that is open.
    Page()->graphicsState.clipRect.reset();
    Page()->graphicsState.clipPolygon.reset();
    Page()->ApplyClipRect();
}

// Stored in the page's graphics state and not written here. Unlike a font, a colour set while no
// page is current is not kept for the next page.
void TPSOutputDriver::SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (!suppressDrawing && Page()) Page()->graphicsState.SetFillColor(TPDFColor::RGB, r, g, b);
}

void TPSOutputDriver::SetFillColorGray(uint8_t grey) {
    if (!suppressDrawing && Page()) Page()->graphicsState.SetFillColor(TPDFColor::Gray, grey, 0, 0);
}

void TPSOutputDriver::SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle&) {
    // Other gradient types are ignored and the fill stays as it was.
    if (!dynamic_cast<const TDRV_LinearGradient*>(&gradient) && !dynamic_cast<const TDRV_RadialGradient*>(&gradient))
        return;
    // True means the gradient was dealt with as a plain colour, so no pattern is needed.
    if (FillGradientAsColor(gradient)) return;
    // CreatePattern returns null for fewer than two stops, which leaves the fill unchanged. The
    // document owns the pattern, so the state may hold the bare pointer.
    if (TPSPattern* pattern = psDocument->CreatePattern(gradient); pattern && Page())
        Page()->graphicsState.fillShading = pattern;
}

void TPSOutputDriver::SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (!suppressDrawing && Page()) Page()->graphicsState.SetLineColor(TPDFColor::RGB, r, g, b);
}

void TPSOutputDriver::SetLineColorGray(uint8_t grey) {
    if (!suppressDrawing && Page()) Page()->graphicsState.SetLineColor(TPDFColor::Gray, grey, 0, 0);
}

void TPSOutputDriver::SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (!suppressDrawing && Page()) Page()->graphicsState.SetTextColor(TPDFColor::RGB, r, g, b);
}

void TPSOutputDriver::SetTextColorGray(uint8_t grey) {
    if (!suppressDrawing && Page()) Page()->graphicsState.SetTextColor(TPDFColor::Gray, grey, 0, 0);
}

// --- images ------------------------------------------------------------------------------

uwstring TPSOutputDriver::MakeImageKey(const uwstring& partition, const uwstring& language, const uwstring& name) {
    // Partition "main", language "en" and file "Logo.png" give "PS_MAIN_EN_Logo.png". Named
    // objects use their upper-cased name without this prefix.
    uwstring key(u"PS_");
    key += partition.ToUpper();
    key += u'_';
    key += language.ToUpper();
    key += u'_';
    key += name; // file names keep their case: "Logo.png" and "logo.png" are two pictures
    return key;
}

// Builds the image object for the bytes and registers it under the key. False for null bytes, a
// missing registry, an unsupported kind, an image without data and a key already taken; in these
// cases no image is added.
bool TPSOutputDriver::AddImageFromBytes(const uwstring& key, const TImageBytes& bytes, int32_t kind,
                                        const uwstring& name) {
    IDRVImageRegistry* registry = GetDriverImageRegistry();
    if (!bytes || !registry) return false;
    std::unique_ptr<TDRV_Image> image;
    if (kind == kImageEPS) {
        auto eps = std::make_unique<TEPSImage>(bytes);
        // The box has to be parsed before HasUsableBox is asked. Without a usable box there is no
        // size to scale the picture from, so it is reported and left out.
        eps->ParseBoundingBox();
        if (!eps->GetData() || !eps->HasUsableBox()) {
            ReportDrawingProblem(uwstring(u"EPS image \"") + name + u"\" has no usable %%BoundingBox: left out");
            return false;
        }
        image = std::move(eps);
    } else if (kind == kImageBMP || kind == kImageJPEG || kind == kImagePNG) {
        image = registry->MakeDriverImage(bytes, kind);
        // A damaged picture is reported but still used as long as it has data.
        if (image && image->damaged) ReportDrawingProblem(DamagedImageMessage(name));
    } else {
        return false;
    }
    if (!image || !image->GetData()) return false;
    return psDocument->AddImage(key, std::move(image));
}

TPSImageStream* TPSOutputDriver::LoadImage(const uwstring& partition, const uwstring& language, const uwstring& name) {
    const uwstring key = MakeImageKey(partition, language, name);
    // The lookup comes first, so a picture used on many pages is read and stored once. A failed
    // load leaves no entry, and the next use tries again.
    if (TPSImageStream* known = psDocument->FindImage(key)) return known;
    IDRVImageRegistry* registry = GetDriverImageRegistry();
    if (!registry || !AcceptImageReference(partition, language, name)) return nullptr;
    int32_t kind = kImageNone;
    TImageBytes bytes = registry->LoadImageStream(partition, language, name, u"PS", u"eps,jpg,jpeg,bmp,png", kind);
    // The result is not checked: after a failure the lookup below finds nothing and returns null.
    AddImageFromBytes(key, bytes, kind, name);
    return psDocument->FindImage(key);
}

void TPSOutputDriver::GetImageInfo(const uwstring& partition, const uwstring& language, const uwstring& name,
                                   int32_t, int32_t, int32_t& width, int32_t& height) {
    TPSImageStream* stream = LoadImage(partition, language, name);
    // The caller's width and height are left untouched when the picture cannot be loaded.
    if (!stream || !stream->image) return;
    // An EPS box counts its height from the top down: its size is the same either way.
    width = std::abs(stream->image->GetWidth());
    height = std::abs(stream->image->GetHeight());
}

// Passes y as given, because TPSPage::DrawImage expects layout orientation; the shape and text
// calls flip it first. The last two arguments are not used.
void TPSOutputDriver::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& partition,
                                const uwstring& language, const uwstring& name, int32_t, int32_t) {
    if (suppressImages || suppressDrawing) return;
    if (TPSImageStream* stream = LoadImage(partition, language, name); stream && Page())
        Page()->DrawImage(x, y, w, h, stream);
}

void TPSOutputDriver::DrawNamedObject(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& name) {
    // A box without area is dropped before the host is asked for the picture.
    if (suppressImages || suppressDrawing || w == 0 || h == 0) return;
    // Named objects ignore case: "Logo" and "LOGO" share one key and one stored image.
    const uwstring key = name.ToUpper();
    if (!psDocument->FindImage(key)) {
        if (IDRVImageRegistry* registry = GetDriverImageRegistry()) {
            int32_t kind = kImageNone;
            // The host's callback may change the registry meanwhile: hold the bytes.
            TImageBytes bytes = registry->RequestNamedImage(name, kind);
            AddImageFromBytes(key, bytes, kind, name);
        }
    }
    if (TPSImageStream* stream = psDocument->FindImage(key); stream && Page()) Page()->DrawImage(x, y, w, h, stream);
}

void TPSOutputDriver::SetTransform(double a, double b, double c, double d, double e, double f) {
    // Replaces the page's transformation; it is not combined with the one set before.
    if (Page()) Page()->transformation = TMatrix(a, b, c, d, e, f);
}

// --- pages and document ------------------------------------------------------------------

void TPSOutputDriver::BeginDocument() { StartPageNumbering(); }

// Makes SelectPage count from the pages added after this point. With 3 pages already there, the
// base is 3 and page 1 means index 3, the fourth page of the file.
void TPSOutputDriver::StartPageNumbering() { psDocument->pageBase = static_cast<int32_t>(psDocument->pages.size()); }

// Closes the text object and the open clips. It must run while the page is still current, so
// callers do it before they change the current page.
void TPSOutputDriver::LeavePage() {
    if (Page()) Page()->CloseAll();
}

void TPSOutputDriver::FinishDocument() {
    LeavePage();
    psDocument->Finish();
}

void TPSOutputDriver::NewPage() {
    // The order matters: the old page is closed while it is current, and the stored font needs the
    // new page to be in place.
    LeavePage();
    psDocument->NewPage();
    TakeFontBeforePage();
}

void TPSOutputDriver::TakeFontBeforePage() {
    // Cleared before SetFont runs below; while it is set, SetFont would store the choice again for
    // yet another page.
    pageEnded = false;
    if (!fontBeforePage || !Page()) return;
    // Copied because the reset destroys the stored value, and reset so that the choice is applied
    // to one page.
    const TFontChoice font = *fontBeforePage;
    fontBeforePage.reset();
    if (font.exact)
        SetFontExact(font.family, font.weight, font.italic, font.size, true);
    else
        SetFont(font.family, font.weight, font.italic, font.size, false);
}

void TPSOutputDriver::EndPage() {
    // The page stays current; what it left open is closed.
    LeavePage();
    // From here a font choice is also kept for the next page, until NewPage or a successful
    // SelectPage clears the flag.
    pageEnded = true;
}

void TPSOutputDriver::SelectPage(int32_t page) {
    LeavePage();
    // A number out of range leaves no page current, so the drawing calls that follow have no page
    // to draw on.
    psDocument->currentPage = nullptr;
    const int64_t index = int64_t{psDocument->pageBase} + page - 1;
    // Page 0 with a base of 3 would give index 2, a page from before the numbering started, so the
    // number itself is tested too. The index is 64-bit, so adding the base cannot overflow.
    if (page < 1 || index < 0 || index >= static_cast<int64_t>(psDocument->pages.size())) return;
    psDocument->currentPage = psDocument->pages[static_cast<size_t>(index)].get();
    TakeFontBeforePage();
}

void TPSOutputDriver::SetPageFormat(int32_t width, int32_t height) {
    // Runs before the values are stored, so the document and the current page get the same size.
    PageSizeInRange(width, height);
    // Before any page it is the size pages start with, as later ones keep the last given.
    psDocument->pageWidth = width;
    psDocument->pageHeight = height;
    if (!Page()) return;
    Page()->width = width;
    Page()->height = height;
}

// A few keys steer the driver itself, and the rest become document properties, among them PPDFILE
// and DUPLEXMODE, which the document reads when it needs them. Key names ignore case.
void TPSOutputDriver::SetProperty(const uwstring& key, const uwstring& value) {
    if (PsDriverKeyIs(key, u"DEBUG")) {
        // Any value other than TRUE turns drawing back on.
        suppressDrawing = PsDriverKeyIs(value, u"TRUE");
    } else if (PsDriverKeyIs(key, u"FILEOPENMODE")) {
        // An unknown value keeps the mode that was set before.
        if (PsDriverKeyIs(value, u"REPLACE") || PsDriverKeyIs(value, u"TRUNCATE"))
            outputMode = 0;
        else if (PsDriverKeyIs(value, u"APPEND"))
            outputMode = 1;
    } else if (PsDriverKeyIs(key, u"BACKGROUNDFORM")) {
        backgroundFormName = value;
    } else if (PsDriverKeyIs(key, u"PAPERBIN")) {
        // A bin belongs to the current page. Before there is one it goes to the document, where
        // NewPage looks for the bin of the page it adds.
        if (Page())
            Page()->SetProperty(key, value);
        else
            psDocument->SetProperty(u"NEXTPAPERBIN", value);
    } else {
        psDocument->SetProperty(key, value);
    }
}

void TPSOutputDriver::BeginWatermark() {
    if (!Page()) return;
    Page()->AppendLine("% BEGIN WATERMARK");
    Page()->EndText();
    // Remembers the clip depth and the transformation, so that EndWatermark can undo what the
    // watermark adds. There is one set of these values, so a second call before EndWatermark would
    // overwrite them.
    clipsBeforeWatermark = Page()->OpenClipCount();
    transformBeforeWatermark = Page()->transformation;
    // The watermark starts from the identity, not from a transformation the page has pending.
    Page()->transformation = TMatrix();
}

void TPSOutputDriver::EndWatermark() {
    if (!Page()) return;
    // The watermark may have changed the colours, so the page can no longer rely on the last ones
    // it wrote.
    Page()->MarkColorsUnknown();
    Page()->EndText();
    // The watermark leaves the page as it found it: its clips close, and a transform it
    // left pending never reaches the page's own images.
    Page()->CloseClipsAbove(clipsBeforeWatermark);
    Page()->transformation = transformBeforeWatermark;
    Page()->AppendLine("% END WATERMARK");
}

void TPSOutputDriver::DrawBackgroundForm() {
    if (backgroundFormName.isEmpty()) return;
    const int32_t w = Page() ? Page()->width : 0;
    const int32_t h = Page() ? Page()->height : 0;
    // Stretches the picture over the whole page from its top left corner. Going through DrawImage,
    // it obeys the same suppress switches, and without a page the picture may be loaded but is not
    // drawn.
    DrawImage(0, 0, w, h, u"system", u"", backgroundFormName, 2, 60);
}

}  // namespace qvt
