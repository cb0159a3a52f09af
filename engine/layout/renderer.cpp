/*
 * Passes drawing calls from the layout to a single output driver and turns the text of lengths,
 * font sizes and colours into numbers and codes. Coordinates are 32-bit integers in thousandths of
 * a point, with y growing down the page. The matrix FA to FF and the degree total FRotation are
 * shared state: lines, rectangles, clips and text positions go through them before they reach the
 * driver, and an FRotation of 0 takes a direct path that ignores the matrix. FState holds the
 * current font and size, which em lengths, leaders and text measuring read, so SetFont has to come
 * before those. Both constructors already begin the document on the driver they get.
 */
#include "layout/renderer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <unicode/uchar.h>

#include "api/numbers.h"
#include "api/textutil.h"
#include "fonts/fontbase.h"
#include "fonts/fontinfo.h"
#include "graphics/colormanager.h"
#include "output/gvx/gvxdriver.h"
#include "output/pdfdriver.h"
#include "output/postscript/psdriver.h"

namespace qvt {

// Matches the whole name without regard to case. An unknown name gives None, which the constructor
// reports through ok.
TDriverKind DriverKindFor(const uwstring& format) {
    static const struct {
        const char16_t* name;
        TDriverKind kind;
    } kTable[] = {{u"PDF", TDriverKind::Pdf},        {u"PDF1.4", TDriverKind::Pdf},   {u"PDF-1.4", TDriverKind::Pdf},
                  {u"PDF14", TDriverKind::Pdf},      {u"PDF-14", TDriverKind::Pdf},   {u"PDFA", TDriverKind::PdfA},
                  {u"PDF/A", TDriverKind::PdfA},     {u"PDF/A-1b", TDriverKind::PdfA}, {u"GVX", TDriverKind::Gvx},
                  {u"PS", TDriverKind::PostScript}};
    for (const auto& row : kTable) {
        if (EqualsNoCase(format, row.name)) return row.kind;
    }
    return TDriverKind::None;
}

// An unknown format leaves FDriver null and ok false. The object can still be called then, because
// the methods that forward to the driver test FDriver first. PDF and PDF/A share one driver class
// and differ only in its last argument.
TPRTRenderer::TPRTRenderer(TPRTDocument* document, const uwstring& format, std::string* output, bool& ok) {
    switch (DriverKindFor(format)) {
        case TDriverKind::Pdf: FDriver = std::make_unique<TPDFOutputDriver>(document, output, false); break;
        case TDriverKind::Gvx: FDriver = std::make_unique<TGVXOutputDriver>(document, output); break;
        case TDriverKind::PostScript: FDriver = std::make_unique<TPSOutputDriver>(document, output); break;
        case TDriverKind::PdfA: FDriver = std::make_unique<TPDFOutputDriver>(document, output, true); break;
        case TDriverKind::None: break;
    }
    ok = FDriver != nullptr;
    if (FDriver) FDriver->BeginDocument();
}

// Takes ownership of a driver built by the caller; a null one is accepted and gives a renderer
// that draws nothing.
TPRTRenderer::TPRTRenderer(TPRTDocument* /*document*/, std::unique_ptr<TPRTOutputDriver> driver)
    : FDriver(std::move(driver)) {
    if (FDriver) FDriver->BeginDocument();
}

TPRTRenderer::~TPRTRenderer() = default;

// Returns thousandths of a point. A comma counts as a decimal point, so "1,5pt" gives 1500. A
// percentage is taken of reference as a whole number, so "50%" of 20000 gives 10000. plainFactor
// applies to a number without a known unit, and empty or unreadable text gives 0.
int32_t TPRTRenderer::ParseLengthWith(int32_t reference, const uwstring& input, double plainFactor) {
    uwstring text = Trim(input);
    text.findAndReplace(uwstring(u","), uwstring(u"."));
    if (text.isEmpty()) return 0;
    if (text.charAt(text.length() - 1) == u'%') {
        // The product is formed in 64 bits because reference times percent can leave the 32-bit
        // range before the division by 100.
        const int64_t percent = StrToIntDef(Trim(uwstring(text, 0, text.length() - 1)), 0);
        return ClampToInt32(static_cast<double>(static_cast<int64_t>(reference) * percent / 100));
    }
    double factor = plainFactor;
    uwstring number = text;
    if (text.length() >= 2) {
        // The last two characters are tried as a unit. For "12" they are digits and match no row,
        // so the whole text stays the number and plainFactor stays in force.
        const uwstring unit = Trim(uwstring(text, text.length() - 2));
        static const struct {
            const char16_t* unit;
            double factor;
        } kUnits[] = {{u"CM", 28346.4567}, {u"MM", 2834.64567}, {u"PT", 1000}, {u"IN", 72000},
                      {u"TW", 50},         {u"PX", 800},        {u"EM", 0}};
        for (const auto& row : kUnits) {
            if (!EqualsNoCase(unit, row.unit)) continue;
            factor = row.factor;
            // The 0 in the table marks EM, whose factor depends on the current font: at 12 pt,
            // "2em" gives 24000. Without a font size an em counts as 10 pt.
            if (factor == 0) factor = FState.fontSize > 0 ? 1000.0 * FState.fontSize : 10000.0;
            number = Trim(uwstring(text, 0, text.length() - 2));
            break;
        }
    }
    double value = 0;
    int errorPos = 0;
    StrToFloatEx(number, value, errorPos, u".,");
    // Anything but -1 in errorPos discards the value, so a number followed by stray characters
    // gives 0 and not its readable part.
    if (errorPos != -1) return 0;
    return RoundToInt32(value * factor);
}

// A bare number counts like px, 800 units each: "10" gives 8000, which is 8 pt.
int32_t TPRTRenderer::ParseLength(int32_t reference, const uwstring& text) {
    return ParseLengthWith(reference, text, 800);
}

// A bare number counts as points here: "10" gives 10000.
int32_t TPRTRenderer::ParseLengthPt(int32_t reference, const uwstring& text) {
    return ParseLengthWith(reference, text, 1000);
}

// Works in points, while ParseLength works in thousandths, hence the scaling both ways: "150%" of
// 12 becomes 18000 and then 18.0. A bare number follows the px rule of ParseLength, so "10" gives
// 8 pt. Empty text gives 12 and not the reference. Unreadable text parses as 0 and so ends in the
// out-of-range branch.
double TPRTRenderer::ParseFontSize(double reference, const uwstring& text) {
    if (Trim(text).isEmpty()) return 12.0;
    const double size = ParseLength(RoundToInt32(reference * 1000.0), text) / 1000.0;
    if (size >= kMinFontSize && size <= kMaxFontSize) return size;
    // Text of no size prints nothing, a negative one mirrored over its neighbours, a huge one
    // off the page: the text keeps the size it would have had, and the user learns why.
    const double kept = reference >= kMinFontSize && reference <= kMaxFontSize ? reference : 12.0;
    if (FDriver) {
        char shown[32];
        // to_chars writes no terminating zero, so the string below is built from the range that
        // ends at this pointer.
        const auto end = std::to_chars(shown, shown + sizeof shown, kept).ptr;
        FDriver->ReportDrawingProblem(u"Font size \"" + Trim(text) + u"\" out of range (0.1 to 1000 pt): " +
                                      uwstring::fromUTF8(std::string(shown, end)) + u" pt used");
    }
    return kept;
}

// The result is a tag byte followed by its components: 'G' with one, 'R' with three, 'K' with
// four. Text that no parser accepts gives an empty code, which ApplyCode takes as no change.
TColorCode TPRTRenderer::ParseColorCode(const uwstring& text) {
    // Five characters are the least that leave a digit after the four-letter word; a bare "gray"
    // goes on to the general colour parsers.
    if (text.length() >= 5) {
        const uwstring head(text, 0, 4);
        if (EqualsNoCase(head, u"GRAY") ||
            EqualsNoCase(head, u"GREY")) {
            // The number is a percentage of darkness, while the stored byte is brightness: 0 gives
            // 255, 50 gives 255 - 127 = 128, and 100 gives 0.
            const int32_t p = std::clamp<int32_t>(StrToIntDef(uwstring(text, 4), 0), 0, 100);
            return TColorCode{'G', static_cast<char>(255 - p * 255 / 100)};
        }
    }
    uint8_t r, g, b, k;
    if (ParseColor(text, r, g, b)) return TColorCode{'R', static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    if (ParseColorComponents(text, r, g, b, k))
        return TColorCode{'K', static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(k)};
    return TColorCode();
}

void TPRTRenderer::BeginDocument() {
    if (FDriver) FDriver->BeginDocument();
}
void TPRTRenderer::EndDocumentContent() {
    if (FDriver) FDriver->EndDocumentContent();
}
void TPRTRenderer::FinishDocument() {
    if (FDriver) FDriver->FinishDocument();
}
void TPRTRenderer::NewPage() {
    if (FDriver) FDriver->NewPage();
}
void TPRTRenderer::EndPage() {
    if (FDriver) FDriver->EndPage();
}
void TPRTRenderer::SetProperty(const uwstring& key, const uwstring& value) {
    if (FDriver) FDriver->SetProperty(key, value);
}
void TPRTRenderer::SelectPage(int32_t index) {
    if (FDriver) FDriver->SelectPage(index);
}
// The size is also kept here because CountWordsOffPage needs the page edges; until it is set, that
// method counts nothing.
void TPRTRenderer::SetPageFormat(int32_t width, int32_t height) {
    FPageWidth = width;
    FPageHeight = height;
    if (FDriver) FDriver->SetPageFormat(width, height);
}

// Adds to FWordsOffPage the words that fall outside the page. If the text lies wholly outside,
// each word counts; if it only runs over a side edge, just the words beyond the tolerance do. On a
// page 595000 wide, a word ending at 595900 is kept and one ending at 597000 is counted.
void TPRTRenderer::CountWordsOffPage(int32_t x, int32_t y, int32_t width, const uwstring& text, TPRT_BaseFont* font,
                                     double size) {
    // A turned drawing is the drawing's own business; a page without a size has no edges.
    if (FRotation != 0 || FPageWidth <= 0 || FPageHeight <= 0) return;
    // The edges are 64-bit so that x plus width cannot overflow, and a negative width counts as
    // zero.
    const int64_t left = x, right = int64_t{x} + std::max(width, 0);
    // y is the baseline: a glyph whose descent reaches below the page is cut at its edge.
    const int64_t bottom = font ? int64_t{y} + std::abs(int64_t{font->GetMetric(kMetricDescent, size)}) : y;
    // A tolerance of a point keeps a word that merely touches an edge.
    constexpr int64_t kTolerance = 1000;
    const bool wholly = y < 0 || y > FPageHeight || left >= FPageWidth || right <= 0 || bottom > int64_t{FPageHeight} + kTolerance;
    if (!wholly && right <= FPageWidth && left >= -kTolerance) return;
    // The words, and (when only a part runs over the left or right edge) those that begin
    // before the left edge or end beyond the right one.
    int64_t lost = 0;
    double advance = 0;  // up to i, measured piece by piece: a long text stays linear
    for (int32_t i = 0; i < text.length();) {
        int32_t end = i;
        const bool blank = u_isWhitespace(text.char32At(i));
        while (end < text.length() && u_isWhitespace(text.char32At(end)) == blank) end += U16_LENGTH(text.char32At(end));
        const int64_t start = left + std::llround(advance);
        if (font) advance += font->GetStringWidth(uwstring(text, i, end - i)) * size;
        const bool over = start < -kTolerance || left + std::llround(advance) > int64_t{FPageWidth} + kTolerance;
        // Without a font no widths are known and the position of a word cannot be told, so each
        // word counts as lost.
        if (!blank && (wholly || !font || over)) ++lost;
        i = end;
    }
    FWordsOffPage += lost;
}
void TPRTRenderer::SetCropHeight(int32_t height) {
    if (FDriver) FDriver->SetCropHeight(height);
}
void TPRTRenderer::SetMetaInfo(const uwstring& t1, const uwstring& t2, const uwstring& t3) {
    if (FDriver && !(t1.isEmpty() && t2.isEmpty() && t3.isEmpty())) FDriver->SetMetaInfo(t1, t2, t3);
}
void TPRTRenderer::MarkField(const uwstring& name, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (FDriver && !name.isEmpty()) FDriver->MarkField(name, x, y, w, h);
}
void TPRTRenderer::BeginSVGPath(int32_t cursor, int32_t pointerEvents, const uwstring& events) {
    if (FDriver) FDriver->BeginSVGPath(cursor, pointerEvents, events);
}
void TPRTRenderer::BeginSVGGroup(int32_t cursor, const uwstring& events) {
    if (FDriver) FDriver->BeginSVGGroup(cursor, events);
}
void TPRTRenderer::EndSVGGroup() {
    if (FDriver) FDriver->EndSVGGroup();
}
void TPRTRenderer::EndSVGPath() {
    if (FDriver) FDriver->EndSVGPath();
}
bool TPRTRenderer::SupportsGlyphRuns() { return FDriver && FDriver->SupportsGlyphRuns(); }

// Changes only FState; the driver is not called. If no font is found, the previous one stays in
// force. If the lookup yields the current font object at the same size, nothing is written, so the
// stored name, weight and italic flag remain those of the earlier call.
void TPRTRenderer::SetFont(const uwstring& name, int32_t weight, bool italic, double size) {
    TPRT_BaseFont* font = FindFont(name, static_cast<int16_t>(weight), italic);
    if (!font || (font == FState.currentFont && size == FState.fontSize)) return;
    FState.currentFont = font;
    FState.requestedFont = font;
    FState.weight = static_cast<int16_t>(weight);
    FState.italic = italic ? 1 : 0;
    FState.fontSize = size;
    FState.fontName = name;
}

namespace {
using ColorSetter = void (TPRTOutputDriver::*)(uint8_t, uint8_t, uint8_t);
using GreySetter = void (TPRTOutputDriver::*)(uint8_t);

// One decoder serves text, line and fill colours; the caller passes the pair of driver methods to
// use. The size checks keep a short code from being read past its end.
void ApplyCode(TPRTOutputDriver* driver, const TColorCode& code, ColorSetter rgb, GreySetter grey) {
    if (!driver || code.empty()) return;
    if (code[0] == 'R' && code.size() >= 4)
        (driver->*rgb)(static_cast<uint8_t>(code[1]), static_cast<uint8_t>(code[2]), static_cast<uint8_t>(code[3]));
    else if (code[0] == 'G' && code.size() >= 2)
        (driver->*grey)(static_cast<uint8_t>(code[1]));
}
}  // namespace

void TPRTRenderer::SetTextColorCode(const TColorCode& code) {
    ApplyCode(FDriver.get(), code, &TPRTOutputDriver::SetTextColorRGB, &TPRTOutputDriver::SetTextColorGray);
}
void TPRTRenderer::SetLineColorCode(const TColorCode& code) {
    ApplyCode(FDriver.get(), code, &TPRTOutputDriver::SetLineColorRGB, &TPRTOutputDriver::SetLineColorGray);
}
void TPRTRenderer::SetFillColorCode(const TColorCode& code) {
    ApplyCode(FDriver.get(), code, &TPRTOutputDriver::SetFillColorRGB, &TPRTOutputDriver::SetFillColorGray);
}

void TPRTRenderer::SetMatrix(double a, double b, double c, double d, double e, double f) {
    if (FDriver) FDriver->SetTransform(a, b, c, d, e, f);
}

// Turns the axes counter-clockwise on the page and, starting from the identity, keeps the point
// (left, top) in place. For 90 degrees about (100, 200), the point (150, 200) goes to (100, 150).
// Zero degrees leaves the present matrix untouched.
void TPRTRenderer::ComposeRotation(int32_t degrees, int32_t left, int32_t top) {
    if (degrees == 0) return;
    const double t = degrees * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(t), sn = std::sin(t);
    // All four products need the old values, so they are computed into locals before a member is
    // overwritten.
    const double a = FA * cs + FB * sn, b = FB * cs - FA * sn;
    const double c = FC * cs + FD * sn, d = FD * cs - FC * sn;
    FA = a, FB = b, FC = c, FD = d;
    FE = left * (1 - cs) - top * sn;
    FF = top * (1 - cs) + left * sn;
    FRotation += degrees;
}

TMatrix TPRTRenderer::GetRotationMatrix() const {
    // Only the offsets carry a unit and are converted to points; the other four entries are plain
    // ratios.
    TMatrix m(FA, FB, FC, FD, FE / 1000.0, FF / 1000.0);
    m.totalRotation = FRotation;
    return m;
}

// The matrix and FRotation must be reset together, because the drawing methods look at FRotation
// alone to decide whether the matrix applies.
void TPRTRenderer::ResetTransform() {
    FA = 1, FB = 0, FC = 0, FD = 1, FE = 0, FF = 0;
    FRotation = 0;
}

// x and y are taken by value, so a caller may pass the same variables as input and output, as
// DrawLine does.
void TPRTRenderer::TransformPoint(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const {
    if (FRotation == 0) {
        outX = x, outY = y;
        return;
    }
    outX = ClampToInt32(FA * x + FC * y + FE);
    outY = ClampToInt32(FB * x + FD * y + FF);
}

// Returns the corners in drawing order with the first repeated as the fifth, which closes the
// outline.
TDriverPoints TPRTRenderer::RectPoints(int32_t x, int32_t y, int32_t w, int32_t h) const {
    // 64-bit corners: x + w may leave the 32-bit range before the transform clamps it.
    const int64_t xs[5] = {x, int64_t{x} + w, int64_t{x} + w, x, x};
    const int64_t ys[5] = {y, y, int64_t{y} + h, int64_t{y} + h, y};
    TDriverPoints points(5);
    for (int i = 0; i < 5; ++i) {
        points[static_cast<size_t>(i)].x = ClampToInt32(FA * static_cast<double>(xs[i]) + FC * static_cast<double>(ys[i]) + FE);
        points[static_cast<size_t>(i)].y = ClampToInt32(FB * static_cast<double>(xs[i]) + FD * static_cast<double>(ys[i]) + FF);
    }
    return points;
}

void TPRTRenderer::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    if (!FDriver) return;
    TransformPoint(x1, y1, x1, y1);
    TransformPoint(x2, y2, x2, y2);
    FDriver->DrawLine(x1, y1, x2, y2, width);
}

// A turned rectangle no longer has sides parallel to the page, so it goes to the driver as a
// polygon; FillRect and ClipRect do the same.
void TPRTRenderer::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) {
    if (!FDriver) return;
    if (FRotation == 0)
        FDriver->DrawRect(x, y, w, h, width);
    else
        FDriver->DrawPolygon(RectPoints(x, y, w, h), width);
}

void TPRTRenderer::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!FDriver) return;
    if (FRotation == 0)
        FDriver->FillRect(x, y, w, h);
    else
        FDriver->FillPolygon(RectPoints(x, y, w, h));
}

void TPRTRenderer::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!FDriver) return;
    if (FRotation == 0)
        FDriver->ClipRect(x, y, w, h);
    else
        FDriver->ClipPolygon(RectPoints(x, y, w, h));
}

// Stores the box untransformed, along with the matrix in force, so that PopAreaClip can set the
// same clip again after the matrix has changed.
void TPRTRenderer::PushAreaClip(int32_t x, int32_t y, int32_t w, int32_t h) {
    FAreaClips.push_back({x, y, w, h, FRotation, FA, FB, FC, FD, FE, FF});
    ClipRect(x, y, w, h);
}

// Removes the innermost box, clears the driver's clip and sets the box that is now on top again.
// Calls must pair with PushAreaClip in stack order.
void TPRTRenderer::PopAreaClip() {
    if (FAreaClips.empty() || !FDriver) return;
    FAreaClips.pop_back();
    FDriver->ResetClip();
    if (FAreaClips.empty()) return;
    // The enclosing box's clip, in the transform it was set under.
    const TAreaClip& outer = FAreaClips.back();
    // ClipRect reads the matrix from the members, so the outer box's matrix is put there for that
    // one call and the caller's is restored afterwards.
    const int32_t rotation = FRotation;
    const double a = FA, b = FB, c = FC, d = FD, e = FE, f = FF;
    FRotation = outer.rotation;
    FA = outer.a, FB = outer.b, FC = outer.c, FD = outer.d, FE = outer.e, FF = outer.f;
    ClipRect(outer.x, outer.y, outer.w, outer.h);
    FRotation = rotation;
    FA = a, FB = b, FC = c, FD = d, FE = e, FF = f;
}

// With a rotation, only the start point goes through the matrix; the direction of the text is
// passed to the driver as degrees.
void TPRTRenderer::DrawText(int32_t x, int32_t y, const uwstring& text) {
    if (!FDriver) return;
    if (FRotation == 0) {
        FDriver->DrawText(x, y, text);
        return;
    }
    TransformPoint(x, y, x, y);
    FDriver->DrawRotatedText(x, y, FRotation, text);
}

// The colours or gradient are set before DrawPath, which uses them. The path itself is passed on
// unchanged, without applying FA to FF.
void TPRTRenderer::DrawStyledPath(const TPathCommands& path, const TSVGStyle& style, const TDRV_Gradient* server,
                                  bool hasServer) {
    if (!FDriver) return;
    SetLineColorCode(style.strokeColor);
    // Drivers copy the gradient they are given, so one that is missing (a pattern) is never
    // passed on; such a fill falls back to the plain fill colour.
    if (hasServer && server && server->stops.empty()) {
        // A gradient without stops paints nothing; the stroke is still drawn.
        TSVGStyle unfilled = style;
        unfilled.fill = 0;
        FDriver->DrawPath(path, unfilled);
        return;
    }
    if (hasServer && server)
        FDriver->SetFillGradient(*server, style);
    else
        SetFillColorCode(style.fillColor);
    FDriver->DrawPath(path, style);
}

int32_t TPRTRenderer::DrawFillMark(int32_t x, int32_t y, int32_t w, int32_t h, int32_t kind) {
    if (kind != 8 && kind != 9) return 1;
    if (!FDriver) return 0;
    FDriver->SetLineColorGray(0);
    if (kind == 8) {
        DrawLine(x, y, x + w, y, 1000);
        DrawLine(x + w, y, x, y + h, 1000);
        DrawLine(x, y + h, x + w, y + h, 1000);
    } else {
        DrawLine(x, y, x + w, y + h, 1000);
        DrawLine(x, y + h, x + w, y, 1000);
    }
    return 0;
}

// Fills the width w with copies of one mark, or draws a solid bar for kind 6. Other kinds draw
// nothing.
void TPRTRenderer::DrawLeader(int32_t x, int32_t y, int32_t w, int32_t h, int32_t kind, int32_t align) {
    const char16_t* mark = nullptr;
    switch (kind) {
        case 3: mark = u"\u2022"; break;
        case 4: mark = u"."; break;
        case 5: mark = u"#"; break;
        case 7: mark = u"*"; break;
        case 6:
            // The negative height makes the bar grow upwards from its lower edge: with h = 10000
            // it spans y - 1500 to y - 4500.
            FillRect(x, y - ClampToInt32(h * 0.15), w, -ClampToInt32(h * 0.3));
            return;
        default: return;
    }
    const int32_t g = FState.GetTextWidth(uwstring(mark));
    // A mark without width would otherwise cause a division by zero below.
    if (g <= 0 || w <= 0) return;
    const int32_t n = w / g;
    if (n <= 0) return;
    uwstring text;
    for (int32_t i = 0; i < n; ++i) text.append(mark);
    // Only whole marks fit, so a remainder is left: w = 10000 and g = 3000 give three marks and
    // 1000 over. With align 1 that gap goes in front, and the last mark ends at the right edge.
    DrawText(align == 1 ? x + w - n * g : x, y, text);
}

int32_t TPRTRenderer::FontAscent() {
    return FState.currentFont ? FState.currentFont->GetMetric(kMetricAscent, FState.fontSize) : 0;
}

int32_t TPRTRenderer::FontHeight() {
    return FState.currentFont ? FState.currentFont->GetMetric(kMetricLineHeight, FState.fontSize) : 0;
}

// Fills positions with the running width after each unit, so entry i is the right edge of unit i,
// and returns the last entry limited to 32 bits. Unscaled widths are summed first and each sum is
// then multiplied by the font size, so rounding errors do not add up: widths 500 and 600 at size
// 10 give 5000 and 11000. Without a font the list is empty and the result is 0.
int32_t TPRTRenderer::GetCharPositions(const uwstring& text, std::vector<int64_t>& positions) {
    positions.clear();
    if (!FState.currentFont) return 0;
    FUnitWidths.clear();
    FUnitWidths.reserve(static_cast<size_t>(text.length()));  // one advance per unit
    FState.currentFont->SplitByFontCoverage(text, FUnitWidths);
    positions.resize(FUnitWidths.size());
    int64_t sum = 0;
    for (size_t i = 0; i < FUnitWidths.size(); ++i) positions[i] = sum += FUnitWidths[i];
    // Documents of layout version 4.0 and lower keep the first entry unscaled.
    const double version = FContext ? FContext->GetLayoutVersion() : 3.0;
    constexpr double kBound = 9.0e18;  // inside int64_t, far beyond any real text
    for (size_t i = version <= 4.0 ? 1 : 0; i < positions.size(); ++i) {
        const double v = static_cast<double>(positions[i]) * FState.fontSize;
        // Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. Converting NaN or an
        // out-of-range double to an integer is undefined behaviour, hence the test and the clamp
        // before the cast.
        positions[i] = std::isnan(v) ? 0 : static_cast<int64_t>(std::clamp(v < 0 ? v - 0.5 : v + 0.5, -kBound, kBound));
    }
    return positions.empty() ? 0 : SaturateInt32(positions.back());
}

}  // namespace qvt
