// Reading the GVX stream: a line is a mnemonic and arguments of fixed kinds. TGvxLine takes
// the arguments of one line in order; ReplayGvx plays a whole stream onto an output driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/uwstring.h"

namespace qvt {

class TPRTOutputDriver;

class TGvxLine {
public:
    explicit TGvxLine(std::string_view line) : line_(line) {}

    // The first token; empty for an empty line.
    std::string Mnemonic() { return Token(); }
    std::string Token();
    int32_t Integer();
    double Real();  // a comma counts as the decimal point
    bool Flag() { return Token() != "0"; }
    uint8_t Byte() { return static_cast<uint8_t>(Integer()); }
    // Runs to the next double quote (or the end of the line); no escapes inside.
    std::string Quoted();
    // Everything from here to the end of the line, leading blanks included.
    std::string Text();
    // Whether another token follows (blanks skipped).
    bool HasMore() const;

private:
    void SkipBlanks();
    std::string_view line_;
    size_t pos_ = 0;
};

// A quoted field written escaped ("P", "MI", "SVGbp", "SVGbg"), back to its text.
uwstring GvxUnescaped(const std::string& quoted);

// Plays the stream's commands onto the driver. A driver that has already begun its document
// gets no second "DS"/"DF" (documentBegun). Unknown mnemonics and empty lines are skipped.
void ReplayGvx(const std::string& stream, TPRTOutputDriver& driver, bool documentBegun);

}  // namespace qvt
