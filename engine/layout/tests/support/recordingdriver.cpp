/*
 * Turns driver calls into lines of text that tests can compare. An override hands its name and
 * arguments to Add, which formats them through the Put overloads and appends one line to the log
 * behind FLog; Calls then picks lines out by prefix. Nothing is drawn, and no override here
 * forwards to the base class. Some arguments are reduced or left out: paths and glyph strings
 * appear as a size, styles and gradients not at all.
 */
#include "recordingdriver.h"

#include <sstream>

namespace qvt::testing {

std::string Utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

namespace {
// Each Put writes its own leading blank, so Add needs no separators. Texts are not quoted: the
// empty middle argument of SetMetaInfo("a", "", "c") shows only as two blanks in "SetMetaInfo a
// c".
void Put(std::ostringstream& s, const uwstring& v) { s << ' ' << Utf8(v); }
// Points come out as " (0,0) (10,5)"; an empty list adds nothing to the line.
void Put(std::ostringstream& s, const TDriverPoints& points) {
    for (const auto& p : points) s << " (" << p.x << ',' << p.y << ')';
}
// An empty list still shows as "[]", so it can be told from a missing argument.
void Put(std::ostringstream& s, const std::vector<int32_t>& v) {
    s << " [";
    for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
    s << ']';
}
// Each pair is written as first:second, with commas between pairs.
void Put(std::ostringstream& s, const TGlyphPositions& v) {
    s << " [";
    for (size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i].first << ':' << v[i].second;
    s << ']';
}
void Put(std::ostringstream& s, bool v) { s << ' ' << (v ? 1 : 0); }
// A stream would write uint8_t as a character; the cast makes 255 appear as "255" rather than as a
// raw byte.
void Put(std::ostringstream& s, uint8_t v) { s << ' ' << static_cast<int>(v); }
// Takes the types without an overload of their own, such as int32_t, size_t and double. Doubles
// get the stream's default six significant digits: 12.0 is logged as "12" and 0.12345678 as
// "0.123457", so expected lines must be written in that form.
template <typename T>
void Put(std::ostringstream& s, const T& v) {
    s << ' ' << v;
}
}  // namespace

// The comma fold runs Put from left to right, so arguments appear in the order passed. With no
// arguments the line is the bare name, such as "NewPage". The line is appended only once it is
// complete.
template <typename... Args>
void TRecordingDriver::Add(const char* name, const Args&... args) {
    std::ostringstream s;
    s << name;
    (Put(s, args), ...);
    FLog->push_back(s.str());
}

// A plain prefix match: "SetFont" also finds SetFontExact and SetFontObject lines, while "SetFont
// " with the blank finds SetFont alone. An empty prefix returns the whole log. The result is a
// copy that later calls do not extend.
std::vector<std::string> TRecordingDriver::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : *FLog)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

void TRecordingDriver::SetFont(const uwstring& f, int32_t w, bool i, double s, bool e) { Add("SetFont", f, w, i, s, e); }
void TRecordingDriver::SetFontExact(const uwstring& f, int32_t w, bool i, double s, bool e) {
    Add("SetFontExact", f, w, i, s, e);
}
// Logs whether a font was given as 1 or 0, not its address, which could differ from run to run.
void TRecordingDriver::SetFontObject(TPRT_BaseFont* font, double size) { Add("SetFontObject", font != nullptr, size); }
void TRecordingDriver::DrawText(int32_t x, int32_t y, const uwstring& t) { Add("DrawText", x, y, t); }
void TRecordingDriver::DrawRotatedText(int32_t x, int32_t y, int32_t a, const uwstring& t) {
    Add("DrawRotatedText", x, y, a, t);
}
// The line ends with contextBefore and contextAfter, which are driver state and not arguments, so
// it shows what they held at the moment of the call. The rotated variant below leaves them out.
void TRecordingDriver::DrawContextText(int32_t x, int32_t y, int32_t f, const uwstring& t) {
    Add("DrawContextText", x, y, f, t, contextBefore, contextAfter);
}
void TRecordingDriver::DrawRotatedContextText(int32_t x, int32_t y, int32_t f, int32_t a, const uwstring& t) {
    Add("DrawRotatedContextText", x, y, f, a, t);
}
// The glyph string is logged by its length only; the text, character indices and positions follow
// in full.
void TRecordingDriver::DrawGlyphText(int32_t x, int32_t y, const uwstring& g, const uwstring& t,
                                     const std::vector<int32_t>& c, const TGlyphPositions& p) {
    Add("DrawGlyphText", x, y, g.length(), t, c, p);
}
void TRecordingDriver::DrawRotatedGlyphText(int32_t x, int32_t y, int32_t a, const uwstring& g, const uwstring& t,
                                            const std::vector<int32_t>& c, const TGlyphPositions& p) {
    Add("DrawRotatedGlyphText", x, y, a, g.length(), t, c, p);
}
void TRecordingDriver::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w) {
    Add("DrawLine", x1, y1, x2, y2, w);
}
void TRecordingDriver::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lw) { Add("DrawRect", x, y, w, h, lw); }
void TRecordingDriver::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) { Add("FillRect", x, y, w, h); }
void TRecordingDriver::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) { Add("ClipRect", x, y, w, h); }
void TRecordingDriver::DrawNamedObject(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& n) {
    Add("DrawNamedObject", x, y, w, h, n);
}
void TRecordingDriver::FillPolygon(const TDriverPoints& p) { Add("FillPolygon", p); }
// The width follows the points: "DrawPolygon (0,0) (10,0) (10,5) 2".
void TRecordingDriver::DrawPolygon(const TDriverPoints& p, int32_t w) { Add("DrawPolygon", p, w); }
void TRecordingDriver::ClipPolygon(const TDriverPoints& p) { Add("ClipPolygon", p); }
// Only the number of segments is logged, so two different paths of equal size give the same line.
void TRecordingDriver::DrawPath(const TPathCommands& s, const TSVGStyle&) { Add("DrawPath", s.size()); }
void TRecordingDriver::BeginClipPath() { Add("BeginClipPath"); }
void TRecordingDriver::ClipPathSegments(const TPathCommands& s, const TSVGStyle&) { Add("ClipPathSegments", s.size()); }
void TRecordingDriver::EndClipPath(bool e) { Add("EndClipPath", e); }
void TRecordingDriver::RestoreClip() { Add("RestoreClip"); }
void TRecordingDriver::ResetClip() { Add("ResetClip"); }
void TRecordingDriver::SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) { Add("SetFillColorRGB", r, g, b); }
void TRecordingDriver::SetFillColorGray(uint8_t g) { Add("SetFillColorGray", g); }
void TRecordingDriver::SetFillGradient(const TDRV_Gradient&, const TSVGStyle&) { Add("SetFillGradient"); }
void TRecordingDriver::SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) { Add("SetLineColorRGB", r, g, b); }
void TRecordingDriver::SetLineColorGray(uint8_t g) { Add("SetLineColorGray", g); }
void TRecordingDriver::SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) { Add("SetTextColorRGB", r, g, b); }
void TRecordingDriver::SetTextColorGray(uint8_t g) { Add("SetTextColorGray", g); }
void TRecordingDriver::SetVisibility(int32_t f) { Add("SetVisibility", f); }
void TRecordingDriver::ToggleVisibility(int32_t f) { Add("ToggleVisibility", f); }
void TRecordingDriver::SetNoImageLoad(int32_t f) { Add("SetNoImageLoad", f); }
// Reports every image as 0 by 0, so callers get no natural size from this driver. The line holds
// the inputs only.
void TRecordingDriver::GetImageInfo(const uwstring& p, const uwstring& l, const uwstring& n, int32_t c, int32_t q,
                                    int32_t& w, int32_t& h) {
    Add("GetImageInfo", p, l, n, c, q);
    w = h = 0;
}
void TRecordingDriver::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& p, const uwstring& l,
                                 const uwstring& n, int32_t c, int32_t q) {
    // Runs before the line is added, so driver calls made by the callback appear in the log ahead
    // of their DrawImage line.
    if (onDrawImage) onDrawImage(onDrawImageData);
    Add("DrawImage", x, y, w, h, p, l, n, c, q);
}
void TRecordingDriver::SetTransform(double a, double b, double c, double d, double e, double f) {
    Add("SetTransform", a, b, c, d, e, f);
}
void TRecordingDriver::SetViewOnly(int32_t f) { Add("SetViewOnly", f); }
void TRecordingDriver::BeginDocument() { Add("BeginDocument"); }
void TRecordingDriver::EndDocumentContent() { Add("EndDocumentContent"); }
void TRecordingDriver::FinishDocument() { Add("FinishDocument"); }
void TRecordingDriver::NewPage() { Add("NewPage"); }
void TRecordingDriver::EndPage() { Add("EndPage"); }
void TRecordingDriver::SelectPage(int32_t p) { Add("SelectPage", p); }
void TRecordingDriver::SetPageFormat(int32_t w, int32_t h) { Add("SetPageFormat", w, h); }
void TRecordingDriver::SetCropHeight(int32_t h) { Add("SetCropHeight", h); }
// The pair is only logged; nothing is stored for a later lookup.
void TRecordingDriver::SetProperty(const uwstring& k, const uwstring& v) { Add("SetProperty", k, v); }
void TRecordingDriver::SetMetaInfo(const uwstring& a, const uwstring& b, const uwstring& c) { Add("SetMetaInfo", a, b, c); }
void TRecordingDriver::BeginSVGPath(int32_t c, int32_t p, const uwstring& e) { Add("BeginSVGPath", c, p, e); }
void TRecordingDriver::BeginSVGGroup(int32_t c, const uwstring& e) { Add("BeginSVGGroup", c, e); }
void TRecordingDriver::EndSVGGroup() { Add("EndSVGGroup"); }
void TRecordingDriver::EndSVGPath() { Add("EndSVGPath"); }
void TRecordingDriver::BeginWatermark() { Add("BeginWatermark"); }
void TRecordingDriver::EndWatermark() { Add("EndWatermark"); }
// The name comes before the rectangle here, whereas DrawNamedObject logs it last.
void TRecordingDriver::MarkField(const uwstring& n, int32_t x, int32_t y, int32_t w, int32_t h) {
    Add("MarkField", n, x, y, w, h);
}
void TRecordingDriver::DrawBackgroundForm() { Add("DrawBackgroundForm"); }

}  // namespace qvt::testing
