// The "CFF " table of an OpenType font: its header, the four leading INDEX structures, the
// Top DICT entries the engine uses, and a writer that rewrites a name-keyed font as a
// CID-keyed one (one Font DICT, identity charset) for embedding as CIDFontType0C.
// Every range is checked inside the table: a table that does not hold together is marked
// failed and gives no font program.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace qvt {

// --- DICT operands ---

class TCFFArg {
public:
    virtual ~TCFFArg() = default;
    virtual int32_t Value() const { return 0; }
    virtual std::string Text() const { return std::string(); }
};

class TNumArg : public TCFFArg {
public:
    explicit TNumArg(int32_t v) : value(v) {}
    int32_t Value() const override { return value; }
    int32_t value;
};

// A real number, kept as its text.
class TStringArg : public TCFFArg {
public:
    explicit TStringArg(std::string t) : text(std::move(t)) {}
    std::string Text() const override { return text; }
    std::string text;
};

// --- output items: laid out in order, fixed up, then written into one buffer ---

class TCFFItem {
public:
    virtual ~TCFFItem() = default;
    virtual void Layout(int64_t& position) { this->position = position; }
    virtual void Write(std::string& out) const { (void)out; }
    virtual void FixUp() {}
    int64_t position = -1;
};

class TUInt8Item : public TCFFItem {
public:
    explicit TUInt8Item(uint8_t v) : value(v) {}
    void Layout(int64_t& p) override { position = p; p += 1; }
    void Write(std::string& out) const override;
    uint8_t value;
};

class TUInt16Item : public TCFFItem {
public:
    explicit TUInt16Item(uint16_t v) : value(v) {}
    void Layout(int64_t& p) override { position = p; p += 2; }
    void Write(std::string& out) const override;
    uint16_t value;
};

class TStringItem : public TCFFItem {
public:
    explicit TStringItem(std::string b) : bytes(std::move(b)) {}
    void Layout(int64_t& p) override { position = p; p += static_cast<int64_t>(bytes.size()); }
    void Write(std::string& out) const override;
    std::string bytes;
};

// Bytes of the source table, copied when written.
class TRangeItem : public TCFFItem {
public:
    TRangeItem(const std::string* source, int64_t offset, int64_t length) : source(source), offset(offset), length(length) {}
    void Layout(int64_t& p) override { position = p; p += length; }
    void Write(std::string& out) const override;
    const std::string* source;
    int64_t offset, length;
};

class TDictNumberItem : public TCFFItem {
public:
    TDictNumberItem(int32_t v, int32_t s) : value(v), size(s) {}
    void Layout(int64_t& p) override { position = p; p += size; }
    void Write(std::string& out) const override;
    int32_t value, size;
};

// A DICT offset whose value a marker sets.
class TDictOffsetItem : public TDictNumberItem {
public:
    explicit TDictOffsetItem(int32_t s) : TDictNumberItem(0, s) {}
};

class TIndexOffsetItem : public TCFFItem {
public:
    TIndexOffsetItem(int32_t v, int32_t s) : value(v), size(s) {}
    void Layout(int64_t& p) override { position = p; p += size; }
    void Write(std::string& out) const override;
    int32_t value, size;
};

class TMarkerItem : public TCFFItem {
public:
    explicit TMarkerItem(TDictOffsetItem* target) : target(target) {}
    void FixUp() override { target->value = static_cast<int32_t>(position); }
    TDictOffsetItem* target;
};

class TIndexBaseItem : public TCFFItem {};

class TIndexMarkerItem : public TCFFItem {
public:
    TIndexMarkerItem(TIndexOffsetItem* offset, TIndexBaseItem* base) : offset(offset), base(base) {}
    void FixUp() override { offset->value = static_cast<int32_t>(position - base->position + 1); }
    TIndexOffsetItem* offset;
    TIndexBaseItem* base;
};

// --- the reader ---

class TCFFFont {
public:
    struct TFontRecord {
        std::string name;
        std::string fullName;
        std::string familyName;
        bool cidKeyed = false;
        int32_t privateOffset = -1, privateSize = -1;
        int32_t subrs = -1;
        int32_t charStrings = -1, encoding = -1, charset = -1, fdArray = -1, fdSelect = -1;
        std::vector<int32_t> fdPrivateOffsets, fdPrivateSizes;
    };

    // Reads the table of cffLength bytes at cffOffset of the stream.
    TCFFFont(std::istream& stream, uint32_t cffOffset, uint32_t cffLength);

    // A standard string, a custom one, or empty.
    std::string GetString(int32_t sid) const;
    // The names a name-keyed font's charset gives its glyphs, by glyph id (empty where it
    // has none); none for a CID-keyed font or a table that does not hold.
    std::vector<std::string> GlyphNames(const TFontRecord& record) const;
    // Where a font's local Subrs INDEX starts; -1 when that is outside the table.
    int32_t SubrsPosition(const TFontRecord& record) const;
    // The boundaries of the INDEX at a table position ({-1} when empty); returns its
    // offset size (0 for an empty INDEX), or -1 when the INDEX leaves the table.
    int32_t ReadIndex(int32_t position, std::vector<int32_t>& offsets) const;
    // One DICT entry from the read position, never past end.
    void ReadDictEntry(int64_t end);
    // The whole table as a CID-keyed font named fontName (the record's name, matched
    // ignoring ASCII case); empty when no record has it or the table does not hold.
    std::string WriteCIDFont(const std::string& fontName);
    // A range over the whole INDEX at a table position; null when it leaves the table.
    std::unique_ptr<TRangeItem> GetIndexRange(int32_t position) const;
    const TFontRecord* FindFont(const std::string& fontName) const;

    bool failed = false;
    const std::string& TableBytes() const { return table_; }
    uint8_t major = 0, minor = 0, headerSize = 0, offsetSize = 0;
    int32_t nameIndexStart = 0, topDictIndexStart = 0, stringIndexStart = 0, globalSubrIndexStart = 0;
    std::vector<int32_t> nameOffsets, topDictOffsets, stringOffsets, globalSubrOffsets;
    std::string currentOperator;
    std::vector<std::unique_ptr<TCFFArg>> currentOperands;
    std::vector<std::unique_ptr<TFontRecord>> fonts;
    int32_t glyphCount = -1;
    int32_t firstFreeStringId = -1;

    // The position the DICT reader is at.
    int64_t readPosition = 0;

private:
    int32_t IndexEnd(int32_t position, std::vector<int32_t>& offsets);
    void ReadDict(int64_t start, int64_t end, TFontRecord& record, bool topDict);
    uint32_t U8(int64_t at) const;
    uint32_t U16(int64_t at) const;
    std::string table_;
};

// The name of a DICT operator (b1 is the second byte of a 12 escape).
std::string CFFOperatorName(int32_t b0, int32_t b1);

}  // namespace qvt
