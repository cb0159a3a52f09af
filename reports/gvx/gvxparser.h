#pragma once
// Reads GVX text line by line into command records and hands each to the renderer.
// GVX text is outside input: reading is bounded, and every failure names its line.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reports/gvx/gvxrecord.h"

namespace qv {

class TGvxRenderer;

// Limits of what the player reads.
inline constexpr size_t kMaxGvxTextBytes = size_t{1} << 30;
inline constexpr size_t kMaxGvxLineBytes = size_t{16} << 20;
inline constexpr int32_t kMaxGvxPages = 100'000;
inline constexpr int32_t kMaxGvxPoints = 1'000'000;  // points of a polygon, stops of a gradient
inline constexpr int32_t kMinGvxPageSide = 1'000;     // 1 pt
inline constexpr int32_t kMaxGvxPageSide = 14'400'000; // 200 in

// A GVX line that cannot be read. line is 1-based (0 when no line is known).
class EGvxError : public std::runtime_error {
public:
    EGvxError(int32_t line, const std::string& reason);
    int32_t line() const { return fline; }
    const std::string& reason() const { return freason; }

private:
    int32_t fline;
    std::string freason;
};

// Splits a GVX text into lines: CR LF, LF and CR each end one. Bytes that are not UTF-8
// read as U+FFFD. Throws EGvxError for a text or a line beyond the limits.
std::vector<std::string> SplitGvxLines(std::string_view text);

class TGvxParser {
public:
    explicit TGvxParser(TGvxRenderer& renderer);

    // Reads every line in order; the records go to the renderer. On an error the records
    // of the lines before stay with the renderer and EGvxError names the line.
    void parse(const std::vector<std::string>& input);
    // The same over a whole text: CR LF, LF and CR end a line; bytes that are not UTF-8
    // read as U+FFFD.
    void parseText(std::string_view text);

    // The routine that reads one command's arguments (used by the command table).
    using TReader = TGvxRecord* (*)(TGvxParser&);

    // Argument readers, each from the current position.
    std::string readWord();
    int32_t readInteger();
    uint8_t readByte();
    bool readBoolean();
    double readNumber();
    std::string readQuoted();
    std::string readRest();
    bool hasMoreWord() const;
    // A count of items of `width` words each that must still fit on the line.
    int32_t readCount(int32_t wordsPerItem);

private:
    std::string_view word();
    void parseLine(std::string_view raw, int32_t number);

    std::string_view currentline;
    size_t currentpos = 0; // 0-based
    TGvxRenderer& frenderer;
};

} // namespace qv
