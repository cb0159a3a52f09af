/*
 * Turns each drawing operation into one string and appends it to a public list in order of
 * arrival, so a test can compare a whole replay with a list of expected lines. The overrides
 * format their arguments with the static helpers further down and pass the finished line to add.
 * Nothing is drawn and no argument is checked or corrected. The list is the only state added to
 * the base driver, and it grows until its user clears it.
 */
#pragma once
// A GVX device that writes every call it gets as one line of text: the operation's name,
// then its arguments separated by blanks, texts in brackets exactly as received.

#include <string>
#include <vector>

#include "reports/gvx/gvxdriver.h"

namespace qv::testing {

// Tests compare these lines literally, so a changed blank, number format or argument order here
// changes what they must expect.
class TRecordingDevice : public TGVXDriver {
public:
    // Not emptied by startpage: a test that replays twice clears it in between, or it sees both
    // replays in one list.
    std::vector<std::string> calls;

    void setfont(const std::string& fontname, bool italic, int32_t weight, double fontsize,
                 const std::string& encoding) override
    {
        // Italic becomes 0 or 1 and the size loses trailing zeros, as in "setfont [Liberation
        // Serif] 1 700 11.5 [UnicodeBig]".
        add("setfont [" + fontname + "] " + b(italic) + " " + n(weight) + " " + dbl(fontsize) + " [" + encoding + "]");
    }
    void drawtext(int32_t x, int32_t y, const std::string& txt) override { add("drawtext " + n(x) + " " + n(y) + " [" + txt + "]"); }
    void drawrtext(int32_t x, int32_t y, int32_t angle, const std::string& txt) override
    {
        add("drawrtext " + n(x) + " " + n(y) + " " + n(angle) + " [" + txt + "]");
    }
    void drawcomplextext(int32_t x, int32_t y, int32_t flags, const std::string& txt) override
    {
        add("drawcomplextext " + n(x) + " " + n(y) + " " + n(flags) + " [" + txt + "]");
    }
    void drawrcomplextext(int32_t x, int32_t y, int32_t flags, int32_t angle, const std::string& txt) override
    {
        add("drawrcomplextext " + n(x) + " " + n(y) + " " + n(flags) + " " + n(angle) + " [" + txt + "]");
    }
    void setcomplextextcontext(bool suffix, const std::string& txt) override
    {
        // The base class keeps the prefix and suffix texts, which tests read back from its fields,
        // so it has to be called besides recording.
        TGVXDriver::setcomplextextcontext(suffix, txt);
        add("setcomplextextcontext " + b(suffix) + " [" + txt + "]");
    }
    void drawrect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lw) override { add("drawrect " + ns({x, y, w, h, lw})); }
    void fillrect(int32_t x, int32_t y, int32_t w, int32_t h) override { add("fillrect " + ns({x, y, w, h})); }
    void cliprect(int32_t x, int32_t y, int32_t w, int32_t h) override { add("cliprect " + ns({x, y, w, h})); }
    // The number of points comes first, then the pairs: two points with line width 3 give
    // "drawpoly 2 0,0 5,5 lw 3".
    void drawpoly(std::span<const TQVPoint> pts, int32_t lw) override { add("drawpoly " + points(pts) + " lw " + n(lw)); }
    void fillpoly(std::span<const TQVPoint> pts) override { add("fillpoly " + points(pts)); }
    void clippoly(std::span<const TQVPoint> pts) override { add("clippoly " + points(pts)); }
    // The grey and the three-part colour overloads record the same name; one number or three after
    // it tells them apart.
    void setfillcolor(uint8_t g) override { add("setfillcolor " + n(g)); }
    void setfillcolor(uint8_t r, uint8_t g, uint8_t bl) override { add("setfillcolor " + ns({r, g, bl})); }
    void setstrokecolor(uint8_t g) override { add("setstrokecolor " + n(g)); }
    void setstrokecolor(uint8_t r, uint8_t g, uint8_t bl) override { add("setstrokecolor " + ns({r, g, bl})); }
    void setfontcolor(uint8_t g) override { add("setfontcolor " + n(g)); }
    void setfontcolor(uint8_t r, uint8_t g, uint8_t bl) override { add("setfontcolor " + ns({r, g, bl})); }
    void setvarcolor(bool v) override { add("setvarcolor " + b(v)); }
    void setprintignore(bool v) override { add("setprintignore " + b(v)); }
    void drawline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lw) override { add("drawline " + ns({x1, y1, x2, y2, lw})); }
    void drawexternalobject(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& id) override
    {
        add("drawexternalobject " + ns({x, y, w, h}) + " [" + id + "]");
    }
    void drawbitmap(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& part, const std::string& lang,
                    const std::string& file, int32_t p1, int32_t p2) override
    {
        // The texts stand between the two groups of numbers, and an empty one still shows as [],
        // so every argument keeps its place.
        add("drawbitmap " + ns({x, y, w, h}) + " [" + part + "] [" + lang + "] [" + file + "] " + ns({p1, p2}));
    }
    void settransform(double a, double bb, double c, double d, double tx, double ty) override
    {
        add("settransform " + dbl(a) + " " + dbl(bb) + " " + dbl(c) + " " + dbl(d) + " " + dbl(tx) + " " + dbl(ty));
    }
    void setpageformat(int32_t w, int32_t h) override { add("setpageformat " + ns({w, h})); }
    void endpage() override { add("endpage"); }
    void startpage() override { add("startpage"); }
    void setmetainfo(const std::string& id, const std::string& title, const std::string& desc) override
    {
        add("setmetainfo [" + id + "] [" + title + "] [" + desc + "]");
    }
    void startsvgpath(int32_t cursor, int32_t pe, const std::string& events) override
    {
        add("startsvgpath " + ns({cursor, pe}) + " [" + events + "]");
    }
    void startsvggroup(int32_t cursor, const std::string& events) override { add("startsvggroup " + n(cursor) + " [" + events + "]"); }
    void endsvgpath() override { add("endsvgpath"); }
    void endsvggroup() override { add("endsvggroup"); }
    void drawpath(const TPathCommandList& cmds, const TPathAttributes& a, const TSVGGradientFill& g) override
    {
        // The three flags are run together as digits: 101 means filled, not stroked, even-odd.
        // Width, cap, join and miter limit follow, then the gradient type as its enum number.
        std::string s = "drawpath" + path(cmds) + " attr " + b(a.fill_flag) + b(a.stroke_flag) + b(a.even_odd) + " " +
                        ns({a.strokewidth, a.line_cap, a.line_join}) + " " + dbl(a.miter_limit) + " grad " +
                        n(static_cast<int>(g.typ));
        // Stops are written only for a real gradient, so stops left over under gt_none do not
        // appear. A half-way opaque black stop reads "0.5:FF000000".
        if (g.typ != TGradientType::gt_none)
            for (const auto& st : g.stops)
                s += " " + dbl(st.offset) + ":" + hex(st.argb);
        add(s);
    }
    void makeclippath(const TPathCommandList& cmds, bool eo) override { add("makeclippath" + path(cmds) + " " + b(eo)); }
    void removeclippath() override { add("removeclippath"); }

    // Taking 64 bits lets colour bytes, coordinates and counts share one helper; a byte prints as
    // a number, not as a character.
    static std::string n(int64_t v) { return std::to_string(v); }
    static std::string b(bool v) { return v ? "1" : "0"; }
    static std::string dbl(double v)
    {
        char buf[32];
        // %g keeps six significant digits and drops trailing zeros: 12.0 gives "12", but 1000000
        // gives "1e+06".
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }
    static std::string hex(uint32_t v)
    {
        char buf[16];
        // Always eight upper-case digits, so 80aabbcc in a record is expected as 80AABBCC.
        std::snprintf(buf, sizeof buf, "%08X", v);
        return buf;
    }
    static std::string ns(std::initializer_list<int64_t> vs)
    {
        std::string s;
        // The blank goes before every number but the first: {4, 8} gives "4 8".
        for (int64_t v : vs)
            s += (s.empty() ? "" : " ") + n(v);
        return s;
    }
    static std::string points(std::span<const TQVPoint> pts)
    {
        // An empty list still records its count, "0".
        std::string s = n(static_cast<int64_t>(pts.size()));
        for (const auto& p : pts)
            s += " " + n(p.X) + "," + n(p.Y);
        return s;
    }
    static std::string path(const TPathCommandList& cmds)
    {
        // Indexed by the number of the command type, so the letters must stand in the order of
        // that enum.
        static const char* names[] = {"M", "L", "C", "Z", "A"};
        std::string s;
        for (const auto& c : cmds) {
            s += std::string(" ") + names[static_cast<int>(c.cmdtype())];
            // hasArg ends the list, so each command prints as many numbers as it has:
            // "C1,2,3,4,5,6", but a bare "Z".
            for (int32_t i = 0; c.hasArg(i); ++i)
                s += (i ? "," : "") + n(c.getIntArg(i));
        }
        return s;
    }

private:
    void add(std::string s) { calls.push_back(std::move(s)); }
};

} // namespace qv::testing
