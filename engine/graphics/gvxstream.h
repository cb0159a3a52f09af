// Reading a GVX page-description stream back: each line becomes a record of typed
// arguments (TGvxStreamParser), and a renderer replays the records onto any output driver
// (TGvxStreamRenderer). The reader is lenient: unknown lines are skipped and missing or
// malformed arguments take fixed fallbacks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "api/hashtable.h"
#include "api/stringlist.h"
#include "api/uwstring.h"
#include "output/svgstyle.h"

namespace qvt {

class TPRTOutputDriver;
class TGvxStreamParser;
class TGvxStreamRenderer;

class TGvxArg {
public:
    enum Kind : int32_t { Byte = 0, Integer = 1, Double = 2, Boolean = 3, String = 4 };
    explicit TGvxArg(int32_t kind) : kind(kind) {}
    virtual ~TGvxArg() = default;
    int32_t kind;
};

class TGvxByte : public TGvxArg {
public:
    explicit TGvxByte(uint8_t v) : TGvxArg(Byte), value(v) {}
    uint8_t value;
};

class TGvxInteger : public TGvxArg {
public:
    explicit TGvxInteger(int32_t v) : TGvxArg(Integer), value(v) {}
    int32_t value;
};

class TGvxDouble : public TGvxArg {
public:
    explicit TGvxDouble(double v) : TGvxArg(Double), value(v) {}
    double value;
};

class TGvxBoolean : public TGvxArg {
public:
    explicit TGvxBoolean(bool v) : TGvxArg(Boolean), value(v) {}
    bool value;
};

class TGvxString : public TGvxArg {
public:
    explicit TGvxString(uwstring v) : TGvxArg(String), value(std::move(v)) {}
    uwstring value;
};

// One parsed line: its command and its arguments in the order of the command's row.
class TGvxStreamRecord {
public:
    explicit TGvxStreamRecord(int32_t op) : op(op) {}
    TGvxStreamRecord(const TGvxStreamRecord&) = delete;
    TGvxStreamRecord& operator=(const TGvxStreamRecord&) = delete;

    int32_t GetIntArg(size_t i) const;
    double GetDoubleArg(size_t i) const;
    uint8_t GetByteArg(size_t i) const;
    bool GetBoolArg(size_t i) const;
    uwstring GetStringArg(size_t i) const;
    size_t ArgCount() const { return args.size(); }

    // Replays the record through the renderer's driver and path state.
    bool Execute(TGvxStreamRenderer& renderer);

    int32_t op;
    int32_t refCount = 1;
    std::vector<std::unique_ptr<TGvxArg>> args;
};

// A command of the stream; each reads its own arguments from the line.
class TGvxCommand {
public:
    explicit TGvxCommand(TGvxStreamParser* parser) : parser(parser) {}
    virtual ~TGvxCommand() = default;
    virtual TGvxStreamRecord* CreateRecord(const uwstring& line) {
        (void)line;
        return nullptr;
    }

protected:
    // Reads the arguments a pattern names, one letter each: I integer, Y byte, D double,
    // B Boolean, Q quoted text, R rest of the line, S token; "n" reads a count and then
    // that many groups of the letters after it up to ")" (DP's "n(II)I").
    TGvxStreamRecord* Read(int32_t op, const char* pattern, const uwstring& line);
    TGvxStreamParser* parser;
};

class TGvxStreamParser {
public:
    TGvxStreamParser();
    ~TGvxStreamParser();
    TGvxStreamParser(const TGvxStreamParser&) = delete;
    TGvxStreamParser& operator=(const TGvxStreamParser&) = delete;

    void SetRenderer(TGvxStreamRenderer* r) { renderer = r; }
    // One record per recognised line into the renderer's list; false when none was made.
    bool ParseLines(const TUWStringList<void*>& lines);
    // The record of one line, or null when its command is unknown (caller owns it).
    TGvxStreamRecord* ParseLine(const uwstring& line);

    uwstring NextToken(const uwstring& line);
    bool HasMoreTokens(const uwstring& line);
    TGvxString* ReadQuotedString(const uwstring& line);
    TGvxString* ReadRestOfLine(const uwstring& line);
    TGvxString* ReadTokenString(const uwstring& line);
    TGvxInteger* ReadInteger(const uwstring& line);
    TGvxByte* ReadByte(const uwstring& line);
    TGvxDouble* ReadDouble(const uwstring& line);
    TGvxBoolean* ReadBoolean(const uwstring& line);
    // Units of the line not read yet.
    int32_t Remaining(const uwstring& line) const { return line.length() - position; }

private:
    void Register(const char16_t* name, TGvxCommand* handler);
    TUWHashMap<TGvxCommand*> commands{500, 75};
    TGvxStreamRenderer* renderer = nullptr;
    int32_t position = 0;
};

class TGvxStreamRenderer {
public:
    TGvxStreamRenderer();
    virtual void DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text);
    virtual void DrawRotatedContextText(int32_t x, int32_t y, int32_t third, int32_t fourth, const uwstring& text);
    virtual ~TGvxStreamRenderer();
    TGvxStreamRenderer(const TGvxStreamRenderer&) = delete;
    TGvxStreamRenderer& operator=(const TGvxStreamRenderer&) = delete;

    // Replays the first page's drawing on the driver's current page, framed as a watermark.
    void DrawWatermark();

    // A stream may fill or stroke its path again and again (it persists across DPf): the
    // segments of paths drawn again in one replay (one page of a watermark) stay within this
    // budget. A path's first drawing is free, as the writer begins each path with DPb.
    static constexpr int64_t kPathRedrawBudget = 100'000;
    // False, with the document's error once, when drawing the current path would exceed it.
    bool ChargePathDrawing();
    int64_t pathSegmentsRedrawn = 0;
    bool pathDrawn = false;    // since the last DPb
    bool pathRefused = false;  // since the last DPb: the path collects no more segments

    std::vector<TGvxStreamRecord*> records;
    TPRTOutputDriver* driver = nullptr;  // not owned
    // The last font line and colours: they hold across pages until the next line of their
    // kind, so a new or selected page is given them again (drivers start each page without).
    struct TFontLine {
        uwstring family;
        int32_t weight = 400;
        bool italic = false;
        double size = 0;
        bool exact = false;
    };
    std::optional<TFontLine> font;
    struct TColour {
        bool gray = false;
        uint8_t red = 0, green = 0, blue = 0;
    };
    std::optional<TColour> fillColour, lineColour, textColour;
    void ApplyFont();
    void ApplyColours();
    std::vector<std::unique_ptr<TPathCommand>> path;
    std::vector<std::unique_ptr<TPathCommand>> clipPath;
    TSVGStyle pathStyle;
};

// The earliest position at or after start holding a character of the set; -1 when none.
int32_t FindFirstOf(const uwstring& set, const uwstring& text, int32_t start);

// Replays a stream onto a driver line by line. appending: the driver's document is already
// begun, so DS and DF lines are skipped.
// The number of pages the stream began.
int32_t ReplayGvxStream(const uwstring& text, TPRTOutputDriver* driver, bool appending);

}  // namespace qvt
