#include "fonts/scriptrun.h"

#include <algorithm>

namespace qvt {

namespace {

// Sorted; an opening character at an even index, its closing partner right after it.
constexpr UChar32 kPairedChars[34] = {
    0x0028, 0x0029, 0x003C, 0x003E, 0x005B, 0x005D, 0x007B, 0x007D, 0x00AB, 0x00BB, 0x2018, 0x2019,
    0x201C, 0x201D, 0x2039, 0x203A, 0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F,
    0x3010, 0x3011, 0x3014, 0x3015, 0x3016, 0x3017, 0x3018, 0x3019, 0x301A, 0x301B,
};

char gScriptRunClassId = 0;

}  // namespace

ScriptRun::~ScriptRun() = default;

UClassID ScriptRun::getStaticClassID() { return static_cast<UClassID>(&gScriptRunClassId); }
UClassID ScriptRun::getDynamicClassID() const { return getStaticClassID(); }

void ScriptRun::reset(const char16_t* text, int32_t start, int32_t length) {
    textUnits = text;
    rangeStart = start;
    rangeLimit = start + length;
    runStart = runLimit = start;
    runScript = -1;
    bracketTop = -1;
}

int32_t ScriptRun::getPairIndex(UChar32 ch) {
    int32_t index = ch >= kPairedChars[2] ? 2 : 0;
    for (int32_t probe = 16; probe > 0; probe >>= 1) {
        if (index + probe < 34 && ch >= kPairedChars[index + probe]) index += probe;
    }
    return kPairedChars[index] == ch ? index : -1;
}

void ScriptRun::push(int32_t pairSlot, int32_t openScript) {
    // A full stack forgets its oldest bracket, so deep nesting never writes past the end.
    if (bracketTop == kBracketStackSize - 1) {
        std::move(bracketStack + 1, bracketStack + kBracketStackSize, bracketStack);
        --bracketTop;
    }
    bracketStack[++bracketTop] = BracketEntry{pairSlot, openScript};
}

bool ScriptRun::next() {
    if (runLimit >= rangeLimit) return false;

    int32_t runStackBase = bracketTop;
    runScript = USCRIPT_COMMON;
    runStart = runLimit;

    while (runLimit < rangeLimit) {
        UChar32 ch = textUnits[runLimit];
        if (ch >= 0xD800 && ch <= 0xDBFF && runLimit < rangeLimit - 1) {
            const UChar32 low = textUnits[runLimit + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ch = (ch - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
                ++runLimit;
            }
        }

        UErrorCode status = U_ZERO_ERROR;
        int32_t sc = uscript_getScript(ch, &status);
        if (U_FAILURE(status)) sc = USCRIPT_COMMON;
        const int32_t pairSlot = getPairIndex(ch);

        if (pairSlot >= 0) {
            if ((pairSlot & 1) == 0) {
                // A push that drops the oldest entry shifts the entries of this run down too.
                if (bracketTop == kBracketStackSize - 1 && runStackBase >= 0) --runStackBase;
                push(pairSlot, runScript);
            } else if (bracketTop >= 0) {
                const int32_t openSlot = pairSlot & ~1;
                while (bracketTop >= 0 && bracketStack[bracketTop].pairSlot != openSlot) --bracketTop;
                runStackBase = std::min(runStackBase, bracketTop);
                if (bracketTop >= 0) sc = bracketStack[bracketTop].openScript;
            }
        }

        if (!sameScript(runScript, sc)) {
            if (ch >= 0x10000) --runLimit;
            break;
        }
        if (runScript <= USCRIPT_INHERITED && sc > USCRIPT_INHERITED) {
            runScript = sc;
            // Brackets opened before the run knew its script take it now.
            while (runStackBase < bracketTop) bracketStack[++runStackBase].openScript = runScript;
        }
        if (pairSlot >= 0 && (pairSlot & 1) != 0 && bracketTop >= 0) {
            --bracketTop;
            // Never below -1: the fix-up loop above would otherwise write before the stack.
            runStackBase = std::min(runStackBase, bracketTop);
        }
        ++runLimit;
    }
    return true;
}

}  // namespace qvt
