// The records a paragraph group is laid out from: font attributes of inline texts, the
// paragraph's attribute block, the run kinds, and the interfaces through which the layout
// reaches the inline texts and line areas of the formatting objects above it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "api/uwstring.h"

namespace qvt {

class TParagraphText;
class TPRTFontInstance;
class TParagraphArea;

struct TFontAttributes {
    uwstring family;
    int16_t weight = 400;
    uint8_t italic = 0;
    uint32_t flags = 0;
    double size = 10.0;   // points
    double size2 = 10.0;  // a second size some formatting objects keep
    std::string colour;
};

struct TParagraphInsets {
    int32_t values[4] = {0, 0, 0, 0};
    uint8_t flags[2] = {0, 0};
};

struct TParagraphAttributes {
    enum Alignment : int32_t { Justified = 3 };
    int32_t alignment = 0;
    int32_t leftIndent = 0;  // 1/1000 pt
    int32_t firstLineIndent = 0;
    int32_t rightIndent = 0;
    int32_t further[4] = {-100, -100, 0, 0};
    uint8_t bidi[8] = {};  // bidi[0]: the paragraph's bidi level
    int32_t furtherValue = 0;

    uint8_t BidiLevel() const { return bidi[0]; }
};

// An inline text of a paragraph: its text, its font and its own area making.
class TInlineText {
public:
    virtual ~TInlineText() = default;
    virtual uwstring GetText() const = 0;
    virtual const TFontAttributes& GetFontAttributes() const = 0;
    virtual void CreateAreas(TParagraphArea* parent) = 0;
};

// The paragraph formatting object a group belongs to.
class TParagraphObject {
public:
    virtual ~TParagraphObject() = default;
    virtual const TParagraphInsets& GetInsets() const = 0;
    virtual const TParagraphAttributes& GetAttributes() const = 0;
};

struct TBaseRun {
    virtual ~TBaseRun() = default;
    int32_t start = 0;  // inclusive
    int32_t limit = 0;  // exclusive
};

struct TTextRun : TBaseRun {
    TParagraphText* owner = nullptr;
    TFontAttributes attributes;
    TInlineText* inlineObject = nullptr;
};

struct TScriptRun : TBaseRun {
    int32_t script = 0;  // ICU script code
};

// The font of a stretch of text (named apart from the fallback splitter's TFontRun).
struct TParagraphFontRun : TBaseRun {
    TPRTFontInstance* instance = nullptr;
};

struct TLevelRun : TBaseRun {
    uint8_t level = 0;
};

struct TLocaleRun : TBaseRun {
    const icu::Locale* locale = nullptr;
};

struct TJustifyRun : TBaseRun {
    enum Kind : int32_t { Whole = 0, Blank = 1, Word = 2 };
    int32_t kind = Whole;
};

struct TStyleRun : TBaseRun {
    int32_t level = 0, text = 0, script = 0, font = 0, locale = 0, justify = 0;
};

// One piece of a line in display order, shaped in one font.
struct TVisualRun {
    TPRTFontInstance* fontInstance = nullptr;
    bool rightToLeft = false;
    TFontAttributes attributes;
    int32_t glyphCount = 0;
    uwstring text;           // the run's characters
    uwstring contextBefore;  // the same bidi run's characters before and after it on the line
    uwstring contextAfter;
    std::vector<uint32_t> glyphs;
    std::vector<float> positions;  // 2n + 2, points, x continuing from the previous run
    std::vector<int32_t> charIndices;  // relative to the run's first character
    int32_t firstChar = 0;  // index of the run's first character in the paragraph text
};

struct TLayoutLine {
    std::vector<std::unique_ptr<TVisualRun>> runs;
};

// A line area made by the paragraph's area.
class TLineArea {
public:
    virtual ~TLineArea() = default;
    // Takes the line's visual runs, in order.
    virtual void AddRuns(const TParagraphAttributes& attributes, TParagraphArea* parent,
                         std::unique_ptr<TLayoutLine> line) = 0;
    virtual void SetFollowedByLine(bool followed) = 0;
};

// The paragraph area that receives the lines.
class TParagraphArea {
public:
    virtual ~TParagraphArea() = default;
    // 1/1000 pt.
    virtual int32_t GetInnerWidth() const = 0;
    virtual TLineArea* CreateLineArea(bool firstLine) = 0;
};

}  // namespace qvt
