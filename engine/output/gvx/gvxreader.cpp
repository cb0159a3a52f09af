/*
 * Turns a GVX stream back into calls on an output driver. ReplayGvx cuts the stream into lines,
 * wraps each in a TGvxLine and picks a branch by its mnemonic; the branch takes its arguments
 * strictly from left to right, since the cursor only moves forward. Most commands become a driver
 * call at once, but path and clip segments are collected over several lines and handed over by the
 * closing "DPf" or "CPf". Missing numbers read as 0, so a short line does not stop the replay.
 */
#include "output/gvx/gvxreader.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "api/escapes.h"
#include "output/outputdriver.h"

namespace qvt {

void TGvxLine::SkipBlanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
}

// Looks ahead with a copy of the position, so asking does not consume blanks that a following
// Text() would have to return.
bool TGvxLine::HasMore() const {
    size_t p = pos_;
    while (p < line_.size() && line_[p] == ' ') ++p;
    return p < line_.size();
}

std::string TGvxLine::Token() {
    SkipBlanks();
    const size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ') ++pos_;
    std::string token(line_.substr(start, pos_ - start));
    // Only one blank is consumed. In "T 10 20  ab", with two blanks before the text, Integer()
    // eats the first after 20 and Text() returns " ab" with the second intact.
    if (pos_ < line_.size()) ++pos_;  // one past the blank that ended it
    return token;
}

int32_t TGvxLine::Integer() {
    const std::string token = Token();
    // Parsing stops at the first character that does not fit, so "12.7" gives 12, and an empty or
    // non-numeric token gives 0.
    return static_cast<int32_t>(std::strtol(token.c_str(), nullptr, 10));
}

double TGvxLine::Real() {
    std::string token = Token();
    // Turns "12,5" into "12.5"; strtod would otherwise stop at the comma and return 12.
    for (char& c : token)
        if (c == ',') c = '.';
    // strtod follows the C locale here: the engine never changes LC_NUMERIC.
    return std::strtod(token.c_str(), nullptr);
}

std::string TGvxLine::Quoted() {
    SkipBlanks();
    // The opening quote is optional: without it the value still runs to the next quote or the end
    // of the line.
    if (pos_ < line_.size() && line_[pos_] == '"') ++pos_;
    const size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != '"') ++pos_;
    std::string value(line_.substr(start, pos_ - start));
    if (pos_ < line_.size()) ++pos_;  // the closing quote
    // Steps over the separator as Token() does, so that Text() called next would not start with
    // it.
    if (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    return value;
}

std::string TGvxLine::Text() {
    std::string text(pos_ < line_.size() ? line_.substr(pos_) : std::string_view());
    // Leaves nothing behind: after this HasMore() is false and further numbers read as 0.
    pos_ = line_.size();
    return text;
}

// Decodes UTF-8 first and resolves the escapes on the decoded text. Fields written without escapes
// go through U() instead, where a backslash stays as it is.
uwstring GvxUnescaped(const std::string& quoted) { return UnescapeQuotedText(uwstring::fromUTF8(quoted)); }

namespace {

uwstring U(const std::string& utf8) { return uwstring::fromUTF8(utf8); }

// Collected "DPx"/"CPx" segments; coordinates go back to points.
struct TPathBuilder {
    // Owns the segments; View() hands out bare pointers into this list, which are valid only until
    // it is cleared.
    std::vector<std::unique_ptr<TPathCommand>> owned;

    void Add(int32_t kind, TGvxLine& line, int points) {
        auto cmd = std::make_unique<TPathCommand>();
        cmd->kind = kind;
        // Stream coordinates are whole thousandths: "DPm 1500 2000" gives the arguments 1.5 and
        // 2.0. A curve passes 3 points and so reads six numbers, a close passes 0 and reads none.
        for (int i = 0; i < points * 2; ++i) cmd->args.push_back(std::make_unique<TPathDouble>(line.Integer() / 1000.0));
        owned.push_back(std::move(cmd));
    }
    TPathCommands View() const {
        TPathCommands view;
        for (const auto& c : owned) view.push_back(c.get());
        return view;
    }
};

TDriverPoints ReadPoints(TGvxLine& line) {
    const int32_t count = line.Integer();
    TDriverPoints points;
    // The count is only an upper limit: the loop also ends with the line, so a count that is too
    // large cannot produce endless zero points. A negative count gives an empty list.
    for (int32_t i = 0; i < count && line.HasMore(); ++i) {
        TDriverPoint p;
        p.x = line.Integer();
        p.y = line.Integer();
        points.push_back(p);
    }
    return points;
}

void ReadStops(TGvxLine& line, TDRV_Gradient& gradient) {
    const int32_t count = line.Integer();
    for (int32_t i = 0; i < count && line.HasMore(); ++i) {
        TSVGStop stop;
        // Offsets are stored in hundredths, so 50 becomes 0.5.
        stop.offset = line.Integer() / 100.0;
        const std::string colour = line.Token();
        // The colour is hexadecimal with alpha in the top byte: 80FF0000 gives an opacity of
        // 128/255, about 0.5, and the colour bytes FF, 00, 00.
        const uint32_t argb = static_cast<uint32_t>(std::strtoul(colour.c_str(), nullptr, 16));
        stop.opacity = ((argb >> 24) & 0xFF) / 255.0;
        // Builds four bytes, the letter R and three raw colour values. These may be zero, so the
        // string has to be handled by its length and not as a C string.
        stop.color = std::string("R") + static_cast<char>((argb >> 16) & 0xFF) + static_cast<char>((argb >> 8) & 0xFF) +
                     static_cast<char>(argb & 0xFF);
        gradient.stops.push_back(stop);
    }
}

struct TFontLine {
    std::string name;
    bool italic = false;
    int32_t weight = 400;
    double size = 0;
};

TFontLine ReadFont(TGvxLine& line) {
    TFontLine f;
    f.name = line.Quoted();
    f.italic = line.Flag();
    f.weight = line.Integer();
    f.size = line.Integer();
    // Has to be consumed even though it is not used, because the check for a further token below
    // would otherwise take it for the size.
    line.Token();  // the encoding name: the font itself knows its encoding
    // A trailing real number overrides the whole-number size: with 10 before the encoding name and
    // 10.5 after it, the size becomes 10.5.
    if (line.HasMore()) f.size = line.Real();
    return f;
}

}  // namespace

void ReplayGvx(const std::string& stream, TPRTOutputDriver& driver, bool documentBegun) {
    // Both builders live outside the loop because a path is spread over many lines. They are
    // separate, so clip segments do not mix with those of a drawn path.
    TPathBuilder path;
    TPathBuilder clip;
    TSVGStyle style;  // paths arrive mapped onto the page already: identity matrix
    size_t start = 0;
    while (start < stream.size()) {
        size_t end = stream.find('\n', start);
        // A last line without a newline is still played; start then moves past the end of the
        // stream and the loop stops.
        if (end == std::string::npos) end = stream.size();
        TGvxLine line(std::string_view(stream).substr(start, end - start));
        start = end + 1;
        const std::string m = line.Mnemonic();
        // These have no effect on the driver. A mnemonic matched by no branch below is dropped
        // just as silently.
        if (m.empty() || m == "V" || m == "Fs" || m == "PB" || m == "TG" || m == "RTG") continue;
        if (m == "P") {
            // The key is read in its own statement because C++ does not fix the order in which
            // call arguments are evaluated. With both reads inside the call, key and value could
            // be swapped. The other branches that read several fields follow the same rule.
            const uwstring key = GvxUnescaped(line.Quoted());
            driver.SetProperty(key, GvxUnescaped(line.Quoted()));
        } else if (m == "DS") {
            // Skipped together with "DF" when the caller has already begun the document, so the
            // driver does not get either call twice.
            if (!documentBegun) driver.BeginDocument();
        } else if (m == "DF") {
            if (!documentBegun) driver.EndDocumentContent();
        } else if (m == "PF") {
            const int32_t w = line.Integer();
            driver.SetPageFormat(w, line.Integer());
        } else if (m == "NP") {
            driver.NewPage();
        } else if (m == "EP") {
            driver.EndPage();
        } else if (m == "SP") {
            driver.SelectPage(line.Integer());
        } else if (m == "CH") {
            driver.SetCropHeight(line.Integer());
        } else if (m == "F" || m == "Fx") {
            const TFontLine f = ReadFont(line);
            if (m == "F")
                driver.SetFont(U(f.name), f.weight, f.italic, f.size, false);
            else
                driver.SetFontExact(U(f.name), f.weight, f.italic, f.size, true);
        } else if (m == "T") {
            const int32_t x = line.Integer(), y = line.Integer();
            driver.DrawText(x, y, U(line.Text()));
        } else if (m == "RT") {
            const int32_t x = line.Integer(), y = line.Integer(), a = line.Integer();
            driver.DrawRotatedText(x, y, a, U(line.Text()));
        } else if (m == "CT") {
            const int32_t x = line.Integer(), y = line.Integer(), fl = line.Integer();
            driver.DrawContextText(x, y, fl, U(line.Text()));
        } else if (m == "RCT") {
            const int32_t x = line.Integer(), y = line.Integer(), fl = line.Integer(), a = line.Integer();
            driver.DrawRotatedContextText(x, y, fl, a, U(line.Text()));
        } else if (m == "CTC") {
            const bool suffix = line.Flag();
            driver.SetTextContext(suffix ? 1 : 0, U(line.Text()));
        } else if (m == "TCr" || m == "FCr" || m == "LCr") {
            // Byte() keeps the low eight bits, so a value of 256 would arrive as 0.
            const uint8_t r = line.Byte(), g = line.Byte(), b = line.Byte();
            // The first letter selects the target: T for text, F for fill, otherwise line.
            if (m[0] == 'T') driver.SetTextColorRGB(r, g, b);
            else if (m[0] == 'F') driver.SetFillColorRGB(r, g, b);
            else driver.SetLineColorRGB(r, g, b);
        } else if (m == "TCg" || m == "FCg" || m == "LCg") {
            const uint8_t v = line.Byte();
            if (m[0] == 'T') driver.SetTextColorGray(v);
            else if (m[0] == 'F') driver.SetFillColorGray(v);
            else driver.SetLineColorGray(v);
        } else if (m == "DL" || m == "DR") {
            const int32_t a = line.Integer(), b = line.Integer(), c = line.Integer(), d = line.Integer();
            const int32_t width = line.Integer();
            if (m == "DL") driver.DrawLine(a, b, c, d, width);
            else driver.DrawRect(a, b, c, d, width);
        } else if (m == "FR" || m == "CR") {
            const int32_t x = line.Integer(), y = line.Integer(), w = line.Integer(), h = line.Integer();
            if (m == "FR") driver.FillRect(x, y, w, h);
            else if (w == 0 || h == 0) driver.ResetClip();
            else driver.ClipRect(x, y, w, h);
        } else if (m == "DP") {
            // The points have to be taken before the width, which follows them on the line.
            const TDriverPoints points = ReadPoints(line);
            driver.DrawPolygon(points, line.Integer());
        } else if (m == "FP") {
            driver.FillPolygon(ReadPoints(line));
        } else if (m == "CP") {
            driver.ClipPolygon(ReadPoints(line));
        } else if (m == "DPb") {
            // Drops segments left over from a path that never reached its "DPf".
            path.owned.clear();
        } else if (m == "DPm" || m == "DPl") {
            path.Add(m == "DPm" ? TPathCommand::MoveTo : TPathCommand::LineTo, line, 1);
        } else if (m == "DPc") {
            path.Add(TPathCommand::CurveTo, line, 3);
        } else if (m == "DPz") {
            path.Add(TPathCommand::Close, line, 0);
        } else if (m == "DPf") {
            // A fresh style for each path, so nothing carries over from the one before. Its flags
            // count as set unless the token is exactly "0", which includes a missing token.
            TSVGStyle s;
            s.fill = line.Flag();
            s.stroke = line.Flag();
            s.evenOdd = line.Flag();
            // Line widths are in thousandths but the miter limit is in hundredths: 1500 becomes
            // 1.5, and a limit of 400 becomes 4.0.
            s.strokeWidth = line.Integer() / 1000.0;
            s.lineCap = line.Integer();
            s.lineJoin = line.Integer();
            s.miterLimit = line.Integer() / 100.0;
            driver.DrawPath(path.View(), s);
            // Only after DrawPath has returned, since the view passed to it points to these
            // segments; a driver must not keep the pointers.
            path.owned.clear();
        } else if (m == "CPb") {
            clip.owned.clear();
            // Unlike "DPb", this reaches the driver at once, before the segments are collected.
            driver.BeginClipPath();
        } else if (m == "CPm" || m == "CPl") {
            clip.Add(m == "CPm" ? TPathCommand::MoveTo : TPathCommand::LineTo, line, 1);
        } else if (m == "CPc") {
            clip.Add(TPathCommand::CurveTo, line, 3);
        } else if (m == "CPz") {
            clip.Add(TPathCommand::Close, line, 0);
        } else if (m == "CPf") {
            // Segments go first, then the even-odd flag closes the clip path; clearing comes last
            // because the view borrows the segments.
            driver.ClipPathSegments(clip.View(), style);
            driver.EndClipPath(line.Flag());
            clip.owned.clear();
        } else if (m == "CPr") {
            driver.RestoreClip();
        } else if (m == "FGl") {
            TDRV_LinearGradient g;
            g.units = line.Integer();
            g.spread = line.Integer();
            // Gradient coordinates are in thousandths like path coordinates, while units and
            // spread are passed on as plain integers.
            g.x1 = line.Integer() / 1000.0;
            g.y1 = line.Integer() / 1000.0;
            g.x2 = line.Integer() / 1000.0;
            g.y2 = line.Integer() / 1000.0;
            ReadStops(line, g);
            driver.SetFillGradient(g, style);
        } else if (m == "FGr") {
            TDRV_RadialGradient g;
            g.units = line.Integer();
            g.spread = line.Integer();
            g.cx = line.Integer() / 1000.0;
            g.cy = line.Integer() / 1000.0;
            g.r = line.Integer() / 1000.0;
            g.fx = line.Integer() / 1000.0;
            g.fy = line.Integer() / 1000.0;
            ReadStops(line, g);
            driver.SetFillGradient(g, style);
        } else if (m == "TM") {
            double v[6];
            // Fills a to f in stream order; these are real numbers and are not scaled.
            for (double& x : v) x = line.Real();
            driver.SetTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (m == "DB") {
            // Holds x, y, w, h, compression and quality; the last two are passed after the names,
            // although they precede them on the line.
            int32_t n[6];
            for (int32_t& x : n) x = line.Integer();
            const std::string partition = line.Quoted();
            const std::string language = line.Quoted();
            driver.DrawImage(n[0], n[1], n[2], n[3], U(partition), U(language), U(line.Quoted()), n[4], n[5]);
        } else if (m == "EO") {
            const int32_t x = line.Integer(), y = line.Integer(), w = line.Integer(), h = line.Integer();
            driver.DrawNamedObject(x, y, w, h, U(line.Text()));
        } else if (m == "CI") {
            const int32_t x = line.Integer(), y = line.Integer(), w = line.Integer(), h = line.Integer();
            driver.MarkField(U(line.Text()), x, y, w, h);
        } else if (m == "MI") {
            // All three fields are escaped, so they go through GvxUnescaped, unlike the names of
            // "DB".
            const uwstring id = GvxUnescaped(line.Quoted());
            const uwstring title = GvxUnescaped(line.Quoted());
            driver.SetMetaInfo(id, title, GvxUnescaped(line.Quoted()));
        } else if (m == "SVGbp") {
            const int32_t cursor = line.Integer(), pe = line.Integer();
            driver.BeginSVGPath(cursor, pe, GvxUnescaped(line.Quoted()));
        } else if (m == "SVGbg") {
            const int32_t cursor = line.Integer();
            driver.BeginSVGGroup(cursor, GvxUnescaped(line.Quoted()));
        } else if (m == "SVGep") {
            driver.EndSVGPath();
        } else if (m == "SVGeg") {
            driver.EndSVGGroup();
        } else if (m == "VC") {
            // Reduces the token to 1 or 0, so a value such as 2 reaches the driver as 1.
            driver.SetVisibility(line.Flag() ? 1 : 0);
        } else if (m == "PI") {
            driver.SetNoImageLoad(line.Flag() ? 1 : 0);
        } else if (m == "DM") {
            driver.SetViewOnly(line.Flag() ? 1 : 0);
        } else if (m == "BW") {
            driver.BeginWatermark();
        } else if (m == "EW") {
            driver.EndWatermark();
        }
    }
}

}  // namespace qvt
