// The objects of a PostScript file held in memory while it is built: names, numbers,
// arrays, dictionaries, font data, gradient patterns and image resources. Each writes its
// own PostScript text; containers own what they hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/drvimage.h"
#include "output/keyedtables.h"
#include "output/matrix.h"
#include "output/svgstyle.h"

namespace qvt {

class TPDFColor;
class TPSDocument;
class TPSArray;

struct TPSColor {
    int32_t kind = 0;  // 0 grey, 1 RGB, 2 CMYK
    bool unknown = false;
    uint8_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;

    // "R" + three bytes or "G" + one byte; anything else black. Always RGB.
    void SetFromCode(const std::string& code);
    // New array of the components in thousandths of 255.
    TPSArray* ToArray() const;
    bool Equals(const TPDFColor& color) const;
};

class TPSName;

class TPSBase {
public:
    TPSBase() = default;
    TPSBase(const TPSBase&) = delete;
    TPSBase& operator=(const TPSBase&) = delete;
    virtual ~TPSBase() = default;
    // Both handed over; dictionaries store them, the others ignore them (and leak nothing:
    // they are not theirs to free either).
    virtual void SetEntry(TPSName* key, TPSBase* value) { (void)key, (void)value; }
    virtual void AppendData(const std::string& bytes) { (void)bytes; }
    virtual std::string ToString() { return std::string(); }
};

// The PostScript text of a name: "/name" when PostScript reads it back as that one
// token, else "(...) cvn" (PostScript has no escape inside a literal name).
std::string PSNameText(const std::string& name);

// The PostScript text that looks a name up and pushes its value: the bare name when it
// stays one token, else "(...) cvn load".
std::string PSNameValue(const std::string& name);

// A copy of a name fit for a DSC comment line: nothing in it can end the line or the
// comment, so a font's or an encoding's name never runs as code.
std::string PSDscText(const std::string& name);

class TPSName : public TPSBase {
public:
    explicit TPSName(std::string bytes) : name(std::move(bytes)) {}
    std::string ToString() override { return PSNameText(name); }
    int32_t hash = 0;
    std::string name;
};

class TPSNumber : public TPSBase {
public:
    explicit TPSNumber(int32_t value) : value(value) {}
    std::string ToString() override;
    int32_t value;
};

// Thousandths, written with three decimals.
class TPSFloat : public TPSBase {
public:
    explicit TPSFloat(double thousandths);
    std::string ToString() override;
    int32_t value;
};

class TPSBool : public TPSBase {
public:
    explicit TPSBool(bool flag) : flag(flag ? 1 : 0) {}
    std::string ToString() override { return flag ? "true" : "false"; }
    uint8_t flag;
};

class TPSArray : public TPSBase {
public:
    TPSArray() = default;
    TPSArray(int32_t a, int32_t b, int32_t c, int32_t d);
    ~TPSArray() override;
    // [ 1 0 0 1 0 0 ] (font matrices of Type 42 fonts).
    static TPSArray* IdentityMatrix();
    void Add(TPSBase* element) { elements.push_back(element); }
    std::string ToString() override;
    std::vector<TPSBase*> elements;
};

class TPSDictionary : public TPSBase {
public:
    TPSDictionary() = default;
    explicit TPSDictionary(const std::string& type);
    ~TPSDictionary() override;
    void SetEntry(TPSName* key, TPSBase* value) override;
    void Put(const std::string& key, TPSBase* value) { SetEntry(new TPSName(key), value); }
    TPSBase* Get(const std::string& key) const;
    std::string ToString() override;
    TPsHashTable<TPSBase*> entries;
};

class TPSFunction : public TPSDictionary {
public:
    // /FunctionType type, /Domain [ 0.000 1.000 ].
    explicit TPSFunction(int32_t functionType);
};

class TPSShading : public TPSDictionary {
public:
    TPSShading(TPSDocument* document, int32_t shadingType);
    ~TPSShading() override;
    // Stores /Coords for the placement and returns the pattern's /Matrix (new array).
    // minX, maxY, maxX, minY and H in thousandths, PostScript orientation.
    TPSArray* SetGeometry(int32_t minX, int32_t maxY, int32_t maxX, int32_t minY, int32_t H,
                          const TMatrix& transform);
    bool UserSpace() const { return gradient && gradient->units == TDRV_Gradient::UserSpace; }
    TDRV_Gradient* gradient = nullptr;  // owned copy
    TPSDocument* document;
};

class TPSPattern : public TPSDictionary {
public:
    TPSPattern(TPSDocument* document, const std::string& name, const TDRV_Gradient& gradient);
    void BuildAxial(const TDRV_LinearGradient& gradient);
    void BuildRadial(const TDRV_RadialGradient& gradient);
    void SetMatrix(int32_t minX, int32_t maxY, int32_t maxX, int32_t minY, int32_t H, const TMatrix& transform);
    std::string name;
    TPSDocument* document;
    TPSShading* shading = nullptr;  // the /Shading entry's value

private:
    TPSShading* NewShading(int32_t type, TDRV_Gradient* copy);
};

class TPSStream : public TPSBase {
public:
    TPSStream() = default;
    explicit TPSStream(std::string bytes) : data(std::move(bytes)) {}
    void AppendData(const std::string& bytes) override { data += bytes; }
    std::string ToString() override { return data; }
    std::string data;
};

// One table of a TrueType font for the sfnts array.
struct TPSFontTable {
    std::string tag;
    std::string data;
    // Offsets into data, ascending, where a string of the array must end.
    std::vector<int32_t> breaks;
};

// The text of a Type 42 font's sfnts array: hexadecimal strings of at most 30000 bytes.
class TPSFontStream : public TPSStream {
public:
    explicit TPSFontStream(const std::vector<TPSFontTable>& tables);
};

// The PostScript resource of one image: an ASCII85 data array and a form that draws it
// into the unit square. For an EPS image the texts stay empty.
class TPSImageStream {
public:
    TPSImageStream(const std::string& name, TDRV_Image* image);
    virtual ~TPSImageStream() = default;
    std::string name;
    std::string dataPrologue;
    std::string formDefinition;
    TDRV_Image* image;  // not owned
};

// An EPS file placed as an image; the box comes from its %%BoundingBox comment.
class TEPSImage : public TDRV_Image {
public:
    explicit TEPSImage(const TImageBytes& bytes);
    // Reads the box; a DOS EPS binary header gives way to its PostScript section first.
    void ParseBoundingBox();
    void GetBoundingBox(int32_t& l, int32_t& t, int32_t& r, int32_t& b) const override {
        l = left, t = top, r = right, b = bottom;
    }
    int32_t GetWidth() const override { return right - left; }
    int32_t GetHeight() const override { return bottom - top; }
    int32_t GetBitsPerComponent() const override { return 8; }
    // Whether the box has width and height.
    bool HasUsableBox() const { return right != left && top != bottom; }

    int32_t left = 0;    // first number
    int32_t top = 0;     // fourth number
    int32_t right = 0;   // third number
    int32_t bottom = 0;  // second number
};

}  // namespace qvt
