// Cuts a UTF-16 range into maximal runs of one Unicode script for shaping.
#pragma once

#include <cstdint>

#include <unicode/uobject.h>
#include <unicode/uscript.h>

namespace qvt {

class ScriptRun : public icu::UObject {
public:
    static constexpr int kBracketStackSize = 128;

    struct BracketEntry {
        int32_t pairSlot = 0;
        int32_t openScript = 0;
    };

    ScriptRun() = default;
    ScriptRun(const char16_t* text, int32_t start, int32_t length) { reset(text, start, length); }
    ~ScriptRun() override;

    // Starts over on [start, start + length) of text with an empty bracket stack.
    void reset(const char16_t* text, int32_t start, int32_t length);

    // Advances to the next run; false once the previous run reached the range limit.
    bool next();

    int32_t getScriptStart() const { return runStart; }
    int32_t getScriptEnd() const { return runLimit; }
    UScriptCode getScriptCode() const { return static_cast<UScriptCode>(runScript); }

    // Index of ch in the table of paired characters (even opens, odd closes), or -1.
    static int32_t getPairIndex(UChar32 ch);
    static bool sameScript(int32_t a, int32_t b) { return a <= USCRIPT_INHERITED || b <= USCRIPT_INHERITED || a == b; }

    UClassID getDynamicClassID() const override;
    static UClassID getStaticClassID();

    int32_t rangeStart = 0;
    int32_t rangeLimit = 0;
    const char16_t* textUnits = nullptr;
    int32_t runStart = 0;
    int32_t runLimit = 0;
    int32_t runScript = -1;
    BracketEntry bracketStack[kBracketStackSize];
    int32_t bracketTop = -1;

private:
    void push(int32_t pairSlot, int32_t openScript);
};

}  // namespace qvt
