#pragma once
// The input mask of the time edit: fixed digit positions for hours, minutes,
// seconds and fraction digits with delimiters between them, and the key rules
// that keep every position valid. Toolkit-free; the edit control drives it.

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

class TTimeMask {
public:
    TTimeMask() { SetRange(4, 2); }

    // Characters between hours and minutes, minutes and seconds, and before the
    // fraction; a missing one is a blank. Takes effect at the next SetRange.
    void SetDelimiters(const std::string& d) { FDelimiters = d; }
    // length digits in all, decPos of them after the hours: (4, 2) is HH:MM.
    void SetRange(int length, int decPos);
    int Length() const { return FLength; }
    int DecPos() const { return FDecPos; }
    // The mask in the edit-mask language: "23\:50;0;0" for (4, 2).
    const std::string& EditMask() const { return FEditMask; }

    const std::string& Text() const { return FText; }
    int Caret() const { return FCaret; }
    void SetCaret(int pos);
    bool IsEditable(int pos) const;

    // A typed character at the caret, replacing a selection of more than one
    // character first; false when refused (the caller beeps).
    bool Type(char c, int selStart = -1, int selLength = 0);
    void Backspace(int selStart = -1, int selLength = 0);
    void Delete(int selStart = -1, int selLength = 0);

    // The digits of the text as one number: 09:30 is 930.
    int64_t ETimeComp() const;
    void SetETimeComp(int64_t value);
    // Seconds since midnight read with the mask's own delimiters; none when a part
    // is out of range.
    std::optional<int> TimeOfDay() const;
    // Writes hours, minutes (and seconds where the mask has them) of the time.
    void SetTimeOfDay(int seconds);

private:
    void ClearRange(int start, int length);
    int NextEditable(int pos) const;

    std::string FDelimiters = "::,";
    std::string FEditMask;
    std::string FPattern;  // per text position: a mask character, or 'L' for a literal
    std::string FText;
    int FLength = 4;
    int FDecPos = 2;
    int FCaret = 0;
};

}  // namespace qv
