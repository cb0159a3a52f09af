// The in-memory object tree of a PDF file. Every object writes its own PDF text with
// ToString; nothing is written until the file is assembled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/keyedtables.h"

namespace qvt {

class TPDFRef;
class TPDFBase;

// Inflates what zlib deflated; false for bytes it cannot read.
bool InflatePDFData(const std::string& deflated, std::string& out);
// Appends what raw deflate blocks (no zlib header or checksum) inflate to; false as above.
bool InflateRawData(const std::string& blocks, std::string& out);

// "/" plus the name with delimiters, blanks, '#' and bytes outside 0x21..0x7E as #XX.
std::string EscapePDFName(const std::string& name);

// The list of indirect objects of a PDF file, in object-number order. Not owning.
// An object that will not change again may be frozen: its final bytes are kept, deflated a
// batch at a time, its tree is freed and its entry in objects becomes null.
class TPDFObjectList {
public:
    virtual ~TPDFObjectList() = default;
    std::vector<TPDFRef*> objects;

    // Freezes ref's object and every indirect object it owns. ref itself stays valid (a
    // reference without target); the owned references inside are deleted with the tree.
    void Freeze(TPDFRef* ref);
    // Deflates what was frozen since the last call into one batch.
    void PackFrozen();
    bool IsFrozen(size_t index) const { return index < frozen.size() && frozen[index].batch >= 0; }
    // Appends object index (0-based), live or frozen, and records its offset; false when it
    // is neither.
    bool WriteObjectAt(size_t index, std::string* output);
    int64_t ObjectOffset(size_t index) const;
    // About the bytes object index will take in the file, mostly more.
    size_t SizeHint(size_t index);
    // Frees the frozen bytes once the file is written; their offsets stay.
    void ReleaseFrozenBytes();

private:
    struct TFrozen {
        int32_t batch = -1;
        uint32_t begin = 0;
        uint32_t length = 0;
        int64_t offset = 0;
    };
    struct TBatch {
        std::string bytes;
        bool deflated = false;
    };
    void FreezeOwned(TPDFBase* object);
    void FreezeOne(TPDFRef* ref);
    const std::string* BatchBytes(int32_t batch);

    std::vector<TFrozen> frozen;  // by object index
    std::vector<TBatch> batches;
    std::string pending;  // frozen bytes not yet deflated: the batch batches.size()
    int32_t openBatch = -1;  // the batch inflated in openBytes
    std::string openBytes;
};

class TPDFBase {
public:
    TPDFBase() = default;
    TPDFBase(const TPDFBase&) = delete;
    TPDFBase& operator=(const TPDFBase&) = delete;
    virtual ~TPDFBase() = default;

    virtual TPDFBase* Resolve() { return this; }
    // True when the object took ownership of key and value; otherwise the caller keeps them
    // (objects that hold no entries, a null key or value).
    virtual bool SetEntry(class TPDFName* key, TPDFBase* value);
    virtual void AppendData(const std::string&) {}
    virtual int CountPages() { return 0; }
    virtual std::string ToString() { return {}; }
};

class TPDFName : public TPDFBase {
public:
    explicit TPDFName(std::string bytes) : name(std::move(bytes)) {}
    std::string ToString() override { return EscapePDFName(name); }

    int32_t hash = 0;  // 0: not computed yet
    std::string name;
};

// Escaped text without delimiters (width arrays and the like).
class TPDFLiteral : public TPDFBase {
public:
    explicit TPDFLiteral(std::string bytes) : text(std::move(bytes)) {}
    std::string ToString() override;
    std::string text;
};

class TPDFString : public TPDFBase {
public:
    explicit TPDFString(std::string data) : bytes(std::move(data)) {}
    std::string ToString() override;
    std::string bytes;
};

class TPDFNumber : public TPDFBase {
public:
    explicit TPDFNumber(int32_t v) : value(v) {}
    std::string ToString() override;
    int32_t value;
};

// A fixed-point value in thousandths, written with three decimals.
class TPDFFloat : public TPDFBase {
public:
    // Rounded half away from zero: callers pass thousandths.
    explicit TPDFFloat(double thousandths);
    std::string ToString() override;
    int32_t value;
};

class TPDFBool : public TPDFBase {
public:
    explicit TPDFBool(bool v) : flag(v) {}
    std::string ToString() override { return flag ? "true" : "false"; }
    uint8_t flag;
};

class TPDFArray;

class TPDFColor : public TPDFBase {
public:
    enum Kind : int32_t { Gray = 0, RGB = 1, CMYK = 2 };
    enum Usage : int32_t { NonStroking = 0, Stroking = 1 };

    TPDFColor(int32_t kind, int32_t usage, uint8_t c1, uint8_t c2 = 0, uint8_t c3 = 0, uint8_t c4 = 0)
        : kind(kind), usage(usage), c1(c1), c2(c2), c3(c3), c4(c4) {}
    // "R" + red, green, blue bytes or "G" + one grey byte; anything else is black. Always RGB fill.
    explicit TPDFColor(const std::string& packed);

    bool Equals(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3) const;
    // The colour operator, components truncated to thousandths.
    std::string ToString() override;
    // New array of the components as rounded thousandths (a shading function's ends).
    TPDFArray* ToArray() const;

    int32_t kind;
    int32_t usage;
    uint8_t c1, c2, c3, c4;
};

// Owns its elements; a null element is kept but not written.
class TPDFArray : public TPDFBase {
public:
    TPDFArray() = default;
    ~TPDFArray() override;
    void Add(TPDFBase* element) { elements.push_back(element); }
    std::string ToString() override;

    std::vector<TPDFBase*> elements;
};

class TPDFRect : public TPDFArray {
public:
    // With real set the values are thousandths written as points, else plain integers.
    TPDFRect(int32_t left, int32_t bottom, int32_t right, int32_t top, bool real);
};

// Owns keys and values. Entries are written in the entry table's bucket order.
class TPDFDictionary : public TPDFBase {
public:
    TPDFDictionary() = default;
    // A dictionary with /Type set to the name typeName.
    explicit TPDFDictionary(const std::string& typeName);
    ~TPDFDictionary() override;

    bool SetEntry(TPDFName* key, TPDFBase* value) override;
    std::string ToString() override;

    // Convenience over SetEntry with a new name object.
    void Put(const std::string& key, TPDFBase* value);
    TPDFBase* GetEntry(const std::string& key) const;
    // Deletes the entry's key and value; nothing when absent.
    void RemoveEntry(const std::string& key);

    TPdfHashTable<TPDFBase*> entries;
};

class TPDFFilter {
public:
    virtual ~TPDFFilter() = default;
    // Replaces data by its encoded form; false leaves data as it was.
    virtual bool Encode(std::string& data) = 0;
    // The /Filter name that undoes this encoder.
    virtual const char* FilterName() const = 0;
};

class TPDFFlateFilter : public TPDFFilter {
public:
    explicit TPDFFlateFilter(int level = 9) : level(level) {}
    bool Encode(std::string& data) override;
    int level;
    const char* FilterName() const override { return "FlateDecode"; }
};

class TPDFASCII85Filter : public TPDFFilter {
public:
    bool Encode(std::string& data) override;
    const char* FilterName() const override { return "ASCII85Decode"; }
};

// ASCII85 appended to out as bytes arrive (a line break after every 16 groups, "~>" at the
// end): the same text as TPDFASCII85Filter, without the whole input at hand.
class TASCII85Writer {
public:
    explicit TASCII85Writer(std::string& out) : out(out) {}
    void Add(const char* bytes, size_t length);
    void Finish();

private:
    void Group(uint32_t value);
    std::string& out;
    unsigned char pending[4] = {};
    size_t pendingCount = 0;
    size_t groups = 0;
};

class TPDFStream : public TPDFDictionary {
public:
    enum FilterKind : int { None = 0, ASCII85 = 1, Flate = 2, DCT = 3, FlateASCII85 = 4 };

    explicit TPDFStream(int filterKind);
    ~TPDFStream() override;

    void AppendData(const std::string& bytes) override { data += bytes; }
    // Encodes once, at the first call; data appended later is written as it stands.
    std::string ToString() override;

    std::unique_ptr<TPDFFilter> firstEncoder;
    std::unique_ptr<TPDFFilter> secondEncoder;
    std::string data;
    uint8_t encoded = 0;

private:
    void DropFilterName(const char* filterName);
};

// A font program, deflated; /Length keeps the unencoded size until the stream is written.
class TPDFFontStream : public TPDFStream {
public:
    // /Length1, /Length2 ... from the lengths of the program's segments.
    TPDFFontStream(const std::string& program, const std::vector<int32_t>& segmentLengths);
    // /Subtype from the text, when it is not empty.
    TPDFFontStream(const std::string& program, const std::string& subtype);
};

// An indirect object and the reference to it. Takes its object number from the list it
// joins at creation, so numbers follow the order of creation.
class TPDFRef : public TPDFBase {
public:
    TPDFRef(TPDFObjectList* document, TPDFBase* target, bool ownsTarget);
    // A non-owning copy: same target, number and generation.
    TPDFRef(const TPDFRef& other);
    ~TPDFRef() override;

    TPDFBase* Resolve() override { return target; }
    bool SetEntry(TPDFName* key, TPDFBase* value) override;
    void AppendData(const std::string& bytes) override;
    int CountPages() override { return target ? target->CountPages() : 0; }
    std::string ToString() override;

    std::string WriteObject();
    // Records the byte offset of the object in *output and appends the object.
    void WriteTo(std::string* output);

    TPDFBase* target;
    uint8_t ownsTarget;
    int64_t offset = 0;
    int32_t number = 0;
    int32_t generation = 0;
};

}  // namespace qvt
