/*
 * Turns drawing calls into GVX, a text stream of lines that start with a mnemonic, followed by
 * numbers and then any names or text. Fonts are only noted as pending and are written by
 * TGVXDocument just before the next text line. Colours are checked against the graphics state in
 * gvxDocument, so a repeat writes nothing until a page change marks the colour pending again. Text
 * and names are cleaned or escaped first, because a stray line break or quote would end a line or
 * field early.
 */
#include "output/gvx/gvxdriver.h"

#include <unicode/uchar.h>

#include "api/escapes.h"
#include "api/numbers.h"
#include "fonts/fontinfo.h"
#include "output/imagelookup.h"

namespace qvt {

namespace {

std::string Num(int32_t value) { return IntToStr(value); }

// Layout units of a value in points.
std::string Units(double points) { return IntToStr(RoundToLayout(points * 1000.0)); }

// Puts a space before each number, so the result joins directly to a mnemonic: "DL" with 1 and 2
// gives "DL 1 2".
std::string Numbers(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) {
        out += ' ';
        out += IntToStr(v);
    }
    return out;
}

std::string Flag(bool value) { return value ? "1" : "0"; }

// The token stands unquoted between spaces in the font lines, so blanks and control bytes become
// underscores: "My Enc" gives "My_Enc". The unsigned comparison leaves UTF-8 bytes above 0x7F
// alone.
std::string EncodingToken(std::string name) {
    // An empty name means the default 8-bit encoding; the token must not vanish.
    if (name.empty()) return "Cp1252";
    for (char& c : name)
        if (static_cast<unsigned char>(c) <= ' ') c = '_';
    return name;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string EscapedQuoted(const uwstring& text) { return Quoted(EscapeTextStd(text.ToUTF8())); }

bool HoldsQuoteOrLineBreak(const std::string& utf8) {
    for (char c : utf8)
        if (c == '"' || c == '\n' || c == '\r') return true;
    return false;
}

// "R" and three bytes, "G" and one byte; anything else sets no colour.
template <class Rgb, class Grey>
void StyleColour(const std::string& colour, Rgb rgb, Grey grey) {
    // A colour string that is too short reads as zero for the bytes it lacks, so a lone "R" gives
    // black.
    auto byte = [&](size_t i) { return i < colour.size() ? static_cast<uint8_t>(colour[i]) : uint8_t{0}; };
    if (colour.empty()) return;
    if (colour[0] == 'R')
        rgb(byte(1), byte(2), byte(3));
    else if (colour[0] == 'G')
        grey(byte(1));
}

// x and y are copies that the matrix changes in place. A mapped point of 12.5 and 3 points comes
// out as "12500 3000".
std::string MappedPoint(const TSVGStyle& style, double x, double y) {
    style.matrix.TransformPoint(x, y);
    return Units(x) + " " + Units(y);
}

// Appends one line per drawable segment, with the prefix ("DP" or "CP") telling drawing from
// clipping. Null segments and other kinds are skipped without touching lastWasClose, which
// therefore describes the last segment really written and stays false when there was none.
void PathSegments(std::string& out, const TPathCommands& segments, const TSVGStyle& style, const char* prefix,
                  bool& lastWasClose) {
    lastWasClose = false;
    for (const TPathCommand* seg : segments) {
        if (!seg) continue;
        switch (seg->kind) {
            case TPathCommand::MoveTo:
                out += std::string(prefix) + "m " + MappedPoint(style, seg->Arg(0), seg->Arg(1)) + "\n";
                break;
            case TPathCommand::LineTo:
                out += std::string(prefix) + "l " + MappedPoint(style, seg->Arg(0), seg->Arg(1)) + "\n";
                break;
            case TPathCommand::Close:
                out += std::string(prefix) + "z\n";
                break;
            case TPathCommand::CurveTo:
                out += std::string(prefix) + "c ";
                for (size_t i = 0; i < 6; i += 2) out += MappedPoint(style, seg->Arg(i), seg->Arg(i + 1)) + " ";
                out += "\n";
                break;
            default:
                continue;  // other kinds are not drawn
        }
        lastWasClose = seg->kind == TPathCommand::Close;
    }
}

// The count comes before the coordinates. The line ends in a space, which DrawPolygon relies on
// when it adds the width: two points and width 5 give "DP 2 0 0 10 10 5".
std::string PointList(const char* mnemonic, const TDriverPoints& points) {
    std::string line = std::string(mnemonic) + " " + Num(static_cast<int32_t>(points.size())) + " ";
    for (const TDriverPoint& p : points) line += Num(p.x) + " " + Num(p.y) + " ";
    return line;
}

}  // namespace

std::string GvxLineText(const uwstring& text) {
    // Only what a reader takes as a line end or a control goes: format characters (joiners,
    // direction marks, soft hyphens) shape and copy out the text and stay.
    uwstring clean(text);
    // Each character is replaced by one space, so the length stays the same. Surrogates lie
    // outside the tested ranges, so characters above U+FFFF pass through whole.
    for (int32_t i = 0; i < clean.length(); ++i) {
        const char16_t c = clean.charAt(i);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) clean.setCharAt(i, u' ');
    }
    return clean.ToUTF8();
}

// For names between double quotes: a double quote becomes a single one and control bytes become
// spaces, so the field cannot end early. Bytes from 0x80 up are kept, which leaves multi-byte
// UTF-8 characters intact.
std::string GvxQuotedName(const std::string& utf8) {
    std::string out = utf8;
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"')
            c = '\'';
        else if (b < 0x20 || b == 0x7F)
            c = ' ';
    }
    return out;
}

// --- TGVXDocument ---

void TGVXDocument::WriteFontLines() {
    // There are two independent sources: SetFont leaves its choice in the graphics state for the F
    // line, and SetFontObject leaves a font object for the Fx and Fs lines. Both take the size
    // from the graphics state and write it twice, once rounded to a whole number and once in full.
    TPRT_GraphicsState& gs = graphicsState;
    const int32_t wholeSize = RoundToLayout(gs.fontSize);
    if (fontPending) {
        std::string line = "F " + Quoted(GvxQuotedName(gs.fontName.ToUTF8())) + " " + Flag(gs.italic != 0) + " " +
                           Num(gs.weight) + " " + Num(wholeSize) + " " + EncodingToken(gs.GetEncodingName().ToUTF8()) +
                           " " + DoubleToStr(gs.fontSize) + "\n";
        Append(line);
        // Kept so that NewPage can repeat the line at the top of the next page.
        lastFontLine = std::move(line);
        fontPending = false;
    }
    if (fontObjectPending) {
        if (fontObject) {
            std::string encoding;
            fontObject->GetEncodingName(encoding);
            const std::string tail = " " + Flag(fontObject->IsItalic()) + " " + Num(fontObject->GetWeight()) + " " +
                                     Num(wholeSize) + " " + EncodingToken(encoding) + " " +
                                     DoubleToStr(gs.fontSize) + "\n";
            // The face on the Fx line is the first of these names that is not empty: windowsName,
            // then configuredFamily, then familyName. The Fs line carries the PostScript name with
            // the same tail.
            std::string face = fontObject->windowsName;
            if (face.empty()) face = fontObject->configuredFamily.empty() ? fontObject->familyName
                                                                           : fontObject->configuredFamily;
            Append("Fx " + Quoted(GvxQuotedName(face)) + tail);
            Append("Fs " + Quoted(GvxQuotedName(fontObject->postScriptName)) + tail);
        }
        // Cleared even when there is no font object, since there is then nothing to write.
        fontObjectPending = false;
    }
}

// --- TGVXOutputDriver ---

TGVXOutputDriver::TGVXOutputDriver(TPRTDocument* document, std::string* output)
    : TPRTOutputDriver(document), gvxDocument(std::make_unique<TGVXDocument>(output)) {
    // The version line has to come first, and the properties applied next already write lines of
    // their own through SetProperty. Both need gvxDocument, which the initialiser list has created
    // by then.
    Line("V 1.0\n");
    ApplyGvxProperties([this](const uwstring& key, const uwstring& value) { SetProperty(key, value); });
}

TGVXOutputDriver::~TGVXOutputDriver() = default;

// Every text command goes through here, so that pending font lines come out ahead of the text they
// apply to. Several font changes with no text between them leave only the last one in the stream.
void TGVXOutputDriver::TextLine(const char* mnemonic, std::initializer_list<int32_t> numbers, const uwstring& text) {
    gvxDocument->WriteFontLines();
    Line(std::string(mnemonic) + Numbers(numbers) + " " + GvxLineText(text) + "\n");
}

void TGVXOutputDriver::SetFont(const uwstring& family, int32_t weight, bool italic, double size, bool) {
    TPRT_BaseFont* font = FindFont(family, static_cast<int16_t>(weight), italic);
    // An unknown font leaves the state as it was, so the text that follows keeps the font set
    // before.
    if (!font) return;
    TPRT_GraphicsState& gs = gvxDocument->graphicsState;
    // Compared with requestedFont and not currentFont, because SetFontObject also changes
    // currentFont.
    if (font == gs.requestedFont && size == gs.fontSize) return;
    gs.requestedFont = font;
    gs.currentFont = font;
    gs.weight = static_cast<int16_t>(weight);
    gs.italic = italic ? 1 : 0;
    gs.fontSize = size;
    gs.fontName = family;
    gvxDocument->fontPending = true;
}

// Looks the font up as SetFont does but hands over the font object found, so the text gets Fx and
// Fs lines with the font's own names in place of the family asked for.
void TGVXOutputDriver::SetFontExact(const uwstring& family, int32_t weight, bool italic, double size, bool) {
    TPRT_BaseFont* font = FindFont(family, static_cast<int16_t>(weight), italic);
    if (!font) return;
    SetFontObject(font, size);
}

void TGVXOutputDriver::SetFontObject(TPRT_BaseFont* font, double size) {
    if (font != gvxDocument->fontObject) {
        gvxDocument->fontObject = font;
        gvxDocument->fontObjectPending = true;
    }
    gvxDocument->graphicsState.currentFont = font;
    gvxDocument->graphicsState.fontSize = size;
}

void TGVXOutputDriver::DrawText(int32_t x, int32_t y, const uwstring& text) { TextLine("T", {x, y}, text); }

void TGVXOutputDriver::DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text) {
    TextLine("RT", {x, y, angle}, text);
}

void TGVXOutputDriver::DrawContextText(int32_t x, int32_t y, int32_t flags, const uwstring& text) {
    TextLine("CT", {x, y, flags}, text);
}

void TGVXOutputDriver::DrawRotatedContextText(int32_t x, int32_t y, int32_t flags, int32_t angle,
                                              const uwstring& text) {
    TextLine("RCT", {x, y, flags, angle}, text);
}

// Only the glyph string is written; the source text, the widths and the positions passed along are
// dropped. The rotated form does the same.
void TGVXOutputDriver::DrawGlyphText(int32_t x, int32_t y, const uwstring& glyphs, const uwstring&,
                                     const std::vector<int32_t>&, const TGlyphPositions&) {
    TextLine("TG", {x, y}, glyphs);
}

void TGVXOutputDriver::DrawRotatedGlyphText(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs,
                                            const uwstring&, const std::vector<int32_t>&, const TGlyphPositions&) {
    TextLine("RTG", {x, y, angle}, glyphs);
}

void TGVXOutputDriver::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    Line("DL" + Numbers({x1, y1, x2, y2, width}) + "\n");
}

void TGVXOutputDriver::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) {
    Line("DR" + Numbers({x, y, w, h, width}) + "\n");
}

void TGVXOutputDriver::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Line("FR" + Numbers({x, y, w, h}) + "\n");
}

void TGVXOutputDriver::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Line("CR" + Numbers({x, y, w, h}) + "\n");
}

// The name is the last field and stands without quotes, so it runs to the end of the line and may
// hold spaces.
void TGVXOutputDriver::DrawNamedObject(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& name) {
    Line("EO" + Numbers({x, y, w, h}) + " " + GvxLineText(name) + "\n");
}

void TGVXOutputDriver::FillPolygon(const TDriverPoints& points) { Line(PointList("FP", points) + "\n"); }

void TGVXOutputDriver::DrawPolygon(const TDriverPoints& points, int32_t width) {
    Line(PointList("DP", points) + Num(width) + "\n");
}

void TGVXOutputDriver::ClipPolygon(const TDriverPoints& points) { Line(PointList("CP", points) + "\n"); }

// The colours go through the normal setters, so they are written only when needed, come before the
// path, and stay current after it. A style without a colour leaves the current one in force.
void TGVXOutputDriver::DrawPath(const TPathCommands& segments, const TSVGStyle& style) {
    StyleColour(
        style.strokeColor, [&](uint8_t r, uint8_t g, uint8_t b) { SetLineColorRGB(r, g, b); },
        [&](uint8_t v) { SetLineColorGray(v); });
    StyleColour(
        style.fillColor, [&](uint8_t r, uint8_t g, uint8_t b) { SetFillColorRGB(r, g, b); },
        [&](uint8_t v) { SetFillColorGray(v); });
    std::string path = "DPb\n";
    bool lastWasClose = false;
    PathSegments(path, segments, style, "DP", lastWasClose);
    // The closing line holds the fill, stroke and even-odd flags, then the stroke style. The width
    // is scaled by the matrix, as the points already were, and the miter limit is given in
    // hundredths: 4 becomes 400.
    path += "DPf " + Flag(style.fill != 0) + " " + Flag(style.stroke != 0) + " " + Flag(style.evenOdd != 0) + " " +
            Units(style.strokeWidth * style.matrix.scaleFactor) + " " + Num(style.lineCap) + " " +
            Num(style.lineJoin) + " " + Num(RoundToLayout(style.miterLimit * 100.0)) + "\n";
    Line(path);
}

// Nothing to write here: each ClipPathSegments call opens its own block with CPb, and EndClipPath
// supplies the fill rule for them.
void TGVXOutputDriver::BeginClipPath() {}

void TGVXOutputDriver::ClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) {
    std::string path = "CPb\n";
    bool lastWasClose = false;
    PathSegments(path, segments, style, "CP", lastWasClose);
    // A clip outline has to be closed, so an open last part gets a closing line. An empty segment
    // list gets one as well.
    if (!lastWasClose) path += "CPz\n";
    Line(path);
}

void TGVXOutputDriver::EndClipPath(bool evenOdd) { Line("CPf " + Flag(evenOdd) + "\n"); }

void TGVXOutputDriver::RestoreClip() { Line("CPr\n"); }

// Uses the ClipRect command with a rectangle of zeros to mean no clip, so a ClipRect call with
// four zeros writes the very same line.
void TGVXOutputDriver::ResetClip() { Line("CR 0 0 0 0\n"); }

void TGVXOutputDriver::SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    // The state is updated first, whatever the pending flag says, because the call stands on the
    // left of the ||. The flag forces the line out after a page change even if the colour is the
    // same. The other colour setters work alike, with 1 for RGB and 0 for grey as the first
    // argument.
    if (gvxDocument->graphicsState.SetFillColor(1, r, g, b) || gvxDocument->fillPending)
        Line("FCr" + Numbers({r, g, b}) + "\n");
    gvxDocument->fillPending = false;
}

void TGVXOutputDriver::SetFillColorGray(uint8_t grey) {
    if (gvxDocument->graphicsState.SetFillColor(0, grey, 0, 0) || gvxDocument->fillPending)
        Line("FCg" + Numbers({grey}) + "\n");
    gvxDocument->fillPending = false;
}

void TGVXOutputDriver::SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (gvxDocument->graphicsState.SetLineColor(1, r, g, b) || gvxDocument->linePending)
        Line("LCr" + Numbers({r, g, b}) + "\n");
    gvxDocument->linePending = false;
}

void TGVXOutputDriver::SetLineColorGray(uint8_t grey) {
    if (gvxDocument->graphicsState.SetLineColor(0, grey, 0, 0) || gvxDocument->linePending)
        Line("LCg" + Numbers({grey}) + "\n");
    gvxDocument->linePending = false;
}

void TGVXOutputDriver::SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    if (gvxDocument->graphicsState.SetTextColor(1, r, g, b) || gvxDocument->textPending)
        Line("TCr" + Numbers({r, g, b}) + "\n");
    gvxDocument->textPending = false;
}

void TGVXOutputDriver::SetTextColorGray(uint8_t grey) {
    if (gvxDocument->graphicsState.SetTextColor(0, grey, 0, 0) || gvxDocument->textPending)
        Line("TCg" + Numbers({grey}) + "\n");
    gvxDocument->textPending = false;
}

void TGVXOutputDriver::SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle& style) {
    // Points in user space go through the style's matrix. Otherwise they are only multiplied by
    // 1000, so 0.5 is written as 500.
    const bool userSpace = gradient.units == TDRV_Gradient::UserSpace;
    auto point = [&](double x, double y) {
        if (userSpace) style.matrix.TransformPoint(x, y);
        return Units(x) + " " + Units(y);
    };
    const std::string head = " " + Num(gradient.units) + " " + Num(gradient.spread) + " ";
    if (const auto* linear = dynamic_cast<const TDRV_LinearGradient*>(&gradient)) {
        Line("FGl" + head + point(linear->x1, linear->y1) + " " + point(linear->x2, linear->y2) + " " +
             gradient.FormatStops() + "\n");
    } else if (const auto* radial = dynamic_cast<const TDRV_RadialGradient*>(&gradient)) {
        // A radius has no position to transform, so it takes only the matrix's scale factor. A
        // gradient that is neither linear nor radial writes nothing.
        const double r = userSpace ? radial->r * style.matrix.scaleFactor : radial->r;
        Line("FGr" + head + point(radial->cx, radial->cy) + " " + Units(r) + " " + point(radial->fx, radial->fy) +
             " " + gradient.FormatStops() + "\n");
    }
}

void TGVXOutputDriver::SetVisibility(int32_t flag) {
    const auto value = static_cast<uint8_t>(flag & 0xFF);
    // Only the low byte counts, and a value equal to the current one writes no line. NewPage sets
    // the state back to 0.
    if (value == gvxDocument->varColorState) return;
    gvxDocument->varColorState = value;
    Line("VC" + Numbers({value}) + "\n");
}

void TGVXOutputDriver::ToggleVisibility(int32_t flag) {
    // Sets the value with its lowest bit flipped and then the wanted one, so a VC line for the
    // flag is written even if it was already in force. With state 1 and flag 1 the stream gets "VC
    // 0" and "VC 1"; with state 0 it gets just "VC 1".
    SetVisibility((flag & 0xFF) ^ 1);
    SetVisibility(flag);
}

void TGVXOutputDriver::SetNoImageLoad(int32_t flag) {
    const auto value = static_cast<uint8_t>(flag & 0xFF);
    if (value == gvxDocument->printIgnoreState) return;
    gvxDocument->printIgnoreState = value;
    Line("PI" + Numbers({value}) + "\n");
}

// Reports a size of zero for every image, without looking for it.
void TGVXOutputDriver::GetImageInfo(const uwstring&, const uwstring&, const uwstring&, int32_t, int32_t,
                                    int32_t& width, int32_t& height) {
    width = 0;
    height = 0;
}

void TGVXOutputDriver::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& partition,
                                 const uwstring& language, const uwstring& name, int32_t compression,
                                 int32_t quality) {
    uwstring path;
    // A stream replayed into GVX names images the layout never registered: they are
    // looked for as the layout would.
    if (!FindOrLoadImageFile(partition, language, name, u"LYT", path)) return;
    const std::string file = path.ToUTF8();
    // A path that would end its field or line cannot be written; it is left out like a
    // missing image rather than corrupting the stream.
    if (HoldsQuoteOrLineBreak(file)) return;
    // Partition and language are cleaned to fit their quotes, but the path is written as it is,
    // since changing a character would name another file.
    Line("DB" + Numbers({x, y, w, h, compression, quality}) + " " + Quoted(GvxQuotedName(partition.ToUTF8())) + " " +
         Quoted(GvxQuotedName(language.ToUTF8())) + " " + Quoted(file) + "\n");
}

// The six values are written as given, not in thousandths like the coordinates.
void TGVXOutputDriver::SetTransform(double a, double b, double c, double d, double e, double f) {
    std::string line = "TM";
    for (double v : {a, b, c, d, e, f}) line += " " + DoubleToStr(v);
    Line(line + "\n");
}

void TGVXOutputDriver::SetViewOnly(int32_t flag) { Line("DM" + Numbers({flag & 0xFF}) + "\n"); }

void TGVXOutputDriver::BeginDocument() { Line("DS\n"); }

void TGVXOutputDriver::EndDocumentContent() {
    // The fonts are collected before the DF line that closes the content.
    CollectDocumentFonts(gvxDocument.get());
    Line("DF\n");
}

void TGVXOutputDriver::FinishDocument() {}

void TGVXOutputDriver::NewPage() {
    TGVXDocument& doc = *gvxDocument;
    // A new page takes over no colours or fonts from the one before, so all of them are written
    // again when next used.
    doc.fillPending = doc.linePending = doc.textPending = doc.fontPending = doc.fontObjectPending = true;
    doc.varColorState = 0;
    Line("NP\n");
    // Repeats the last F line right away. The pending flag stays set, so the next text still
    // writes an F line from the current state.
    if (!doc.lastFontLine.empty()) Line(doc.lastFontLine);
}

void TGVXOutputDriver::EndPage() {
    Line("EP\n");
    TGVXDocument& doc = *gvxDocument;
    doc.fillPending = doc.linePending = doc.textPending = doc.fontPending = true;
}

// Later drawing goes to another page, so colours and the font must be written again there, as
// after EndPage.
void TGVXOutputDriver::SelectPage(int32_t page) {
    Line("SP" + Numbers({page}) + "\n");
    TGVXDocument& doc = *gvxDocument;
    doc.fillPending = doc.linePending = doc.textPending = doc.fontPending = true;
}

void TGVXOutputDriver::SetPageFormat(int32_t width, int32_t height) {
    // The size is remembered because DrawBackgroundForm stretches its image over the whole page.
    gvxDocument->pageWidth = width;
    gvxDocument->pageHeight = height;
    Line("PF" + Numbers({width, height}) + "\n");
}

void TGVXOutputDriver::SetCropHeight(int32_t height) { Line("CH" + Numbers({height}) + "\n"); }

void TGVXOutputDriver::SetProperty(const uwstring& key, const uwstring& value) {
    // The background form is kept for DrawBackgroundForm and gets no P line. The key is matched
    // ignoring case, and a later value replaces the earlier one.
    if (key.caseCompare(u"BACKGROUNDFORM", U_FOLD_CASE_DEFAULT) == 0) {
        backgroundFormName = value;
        return;
    }
    Line("P " + EscapedQuoted(key) + " " + EscapedQuoted(value) + "\n");
}

void TGVXOutputDriver::SetMetaInfo(const uwstring& id, const uwstring& title, const uwstring& description) {
    // One filled field is enough for the line; the empty ones are then written as "" so that the
    // three keep their places.
    if (id.isEmpty() && title.isEmpty() && description.isEmpty()) return;
    auto field = [](const uwstring& s) { return Quoted(EscapeQuotedText(s).ToUTF8()); };
    Line("MI " + field(id) + " " + field(title) + " " + field(description) + "\n");
}

void TGVXOutputDriver::BeginSVGPath(int32_t cursor, int32_t pointerEvents, const uwstring& events) {
    Line("SVGbp" + Numbers({cursor, pointerEvents}) + " " + EscapedQuoted(events) + "\n");
}

void TGVXOutputDriver::BeginSVGGroup(int32_t cursor, const uwstring& events) {
    Line("SVGbg" + Numbers({cursor}) + " " + EscapedQuoted(events) + "\n");
}

void TGVXOutputDriver::EndSVGGroup() { Line("SVGeg\n"); }

void TGVXOutputDriver::EndSVGPath() { Line("SVGep\n"); }

void TGVXOutputDriver::BeginWatermark() { Line("BW\n"); }

void TGVXOutputDriver::EndWatermark() { Line("EW\n"); }

void TGVXOutputDriver::MarkField(const uwstring& name, int32_t x, int32_t y, int32_t w, int32_t h) {
    Line("CI" + Numbers({x, y, w, h}) + " " + GvxLineText(name) + "\n");
}

void TGVXOutputDriver::SetTextContext(int32_t after, const uwstring& text) {
    Line("CTC" + Numbers({after & 0xFF}) + " " + GvxLineText(text) + "\n");
}

void TGVXOutputDriver::DrawBackgroundForm() {
    // Needs the BACKGROUNDFORM property and the page size to be set first. The form is looked up
    // as an image of the "system" partition with no language, and writes nothing if no file is
    // found.
    if (backgroundFormName.isEmpty()) return;
    DrawImage(0, 0, gvxDocument->pageWidth, gvxDocument->pageHeight, u"system", u"", backgroundFormName, 2, 60);
}

}  // namespace qvt
