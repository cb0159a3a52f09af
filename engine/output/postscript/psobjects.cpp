/*
 * Builds PostScript objects in memory and turns them into text. Dictionaries and arrays own the
 * objects put into them and produce their text by calling ToString on their children, so a whole
 * tree is written from its root and freed with it. Fractions are carried as integer thousandths
 * until they are printed. Font tables and image forms skip the tree and assemble their text in the
 * constructor, while an EPS image yields just a box, and only after ParseBoundingBox has run.
 */
#include "output/postscript/psobjects.h"

#include <algorithm>
#include <cmath>

#include "api/escapes.h"
#include "api/numbers.h"
#include "output/pdfobjects.h"
#include "output/postscript/psdocument.h"

namespace qvt {

namespace {

// Bytes that end a PostScript name token or cannot stand in one unquoted.
bool PsIsNameDelimiter(unsigned char c) {
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

TPSArray* PsFloatArray(std::initializer_list<double> values) {
    auto* array = new TPSArray;
    for (double v : values) array->Add(new TPSFloat(v));
    return array;
}

const char kPsHex[] = "0123456789ABCDEF";

}  // namespace

// One delimiter is enough to switch the whole name to the string form: Arial gives /Arial, while
// My Font becomes a string converted by cvn. An empty name counts as plain and gives a lone slash.
std::string PSNameText(const std::string& name) {
    bool plain = true;
    for (unsigned char c : name)
        if (PsIsNameDelimiter(c)) plain = false;
    if (plain) return "/" + name;
    return "(" + EscapePdfString(name) + ") cvn";
}

std::string PSNameValue(const std::string& name) {
    const std::string literal = PSNameText(name);
    // The empty name has no bare form.
    return literal[0] == '/' && literal.size() > 1 ? literal.substr(1) : "(" + EscapePdfString(name) + ") cvn load";
}

std::string PSDscText(const std::string& name) {
    std::string clean = name;
    for (char& c : clean)
        if (PsIsNameDelimiter(static_cast<unsigned char>(c))) c = '_';
    return clean;
}

// --- colour ------------------------------------------------------------------------------

void TPSColor::SetFromCode(const std::string& code) {
    // Cleared first so that an unknown or too short code comes out black. c4 is left alone, since
    // ToArray and Equals ignore it for kind 1.
    c1 = c2 = c3 = 0;
    if (code.size() >= 4 && code[0] == 'R') {
        c1 = static_cast<uint8_t>(code[1]);
        c2 = static_cast<uint8_t>(code[2]);
        c3 = static_cast<uint8_t>(code[3]);
    } else if (code.size() >= 2 && code[0] == 'G') {
        c1 = c2 = c3 = static_cast<uint8_t>(code[1]);
    }
    kind = 1;
}

TPSArray* TPSColor::ToArray() const {
    auto* array = new TPSArray;
    // The kind decides how many components are written; a kind outside 0 to 2 gives an empty
    // array. A byte of 255 becomes 1000 thousandths and 51 becomes 200, written 0.200.
    const int count = kind == 0 ? 1 : kind == 1 ? 3 : kind == 2 ? 4 : 0;
    const uint8_t comps[4] = {c1, c2, c3, c4};
    for (int i = 0; i < count; ++i) array->Add(new TPSFloat(comps[i] * 1000.0 / 255.0));
    return array;
}

bool TPSColor::Equals(const TPDFColor& color) const {
    if (kind != color.kind) return false;
    switch (kind) {
        case 0: return c1 == color.c1;
        case 1: return c1 == color.c1 && c2 == color.c2 && c3 == color.c3;
        case 2: return c1 == color.c1 && c2 == color.c2 && c3 == color.c3 && c4 == color.c4;
        default: return false;
    }
}

// --- numbers -----------------------------------------------------------------------------

std::string TPSNumber::ToString() { return IntToStr(value); }

TPSFloat::TPSFloat(double thousandths) : value(RoundToLayout(thousandths)) {}

std::string TPSFloat::ToString() { return FixedToStr(value, 3); }

// --- arrays ------------------------------------------------------------------------------

TPSArray::TPSArray(int32_t a, int32_t b, int32_t c, int32_t d) {
    for (int32_t v : {a, b, c, d}) Add(new TPSNumber(v));
}

// The array owns its elements, so the same object must not be added twice or also stored in a
// dictionary.
TPSArray::~TPSArray() {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) delete *it;
}

TPSArray* TPSArray::IdentityMatrix() {
    auto* array = new TPSArray;
    for (int32_t v : {1, 0, 0, 1, 0, 0}) array->Add(new TPSNumber(v));
    return array;
}

std::string TPSArray::ToString() {
    std::string out = "[";
    for (size_t i = 0; i < elements.size(); ++i) {
        // A null element is left out of the text but still counts towards the line break, which
        // comes after index 8, 16 and so on: nine elements on the first line, then eight.
        if (elements[i]) out += " " + elements[i]->ToString();
        if (i > 0 && i % 8 == 0) out += "\n";
    }
    out += " ]";
    return out;
}

// --- dictionaries ------------------------------------------------------------------------

TPSDictionary::TPSDictionary(const std::string& type) { Put("Type", new TPSName(type)); }

TPSDictionary::~TPSDictionary() {
    entries.ForEach([](TPSName* key, TPSBase* value) {
        delete key;
        delete value;
    });
}

void TPSDictionary::SetEntry(TPSName* key, TPSBase* value) {
    if (!key || !value) return;
    bool replaced = false;
    // On a repeated key the table hands back the old value and keeps the key it already has, so
    // the old value and the new key are freed here. Storing the same value pointer again would
    // therefore delete it while it is in use.
    TPSBase* old = entries.Put(key, value, nullptr, replaced);
    if (replaced) {
        delete old;
        delete key;
    }
}

TPSBase* TPSDictionary::Get(const std::string& key) const {
    TPSName probe(key);
    return entries.Get(&probe, nullptr);
}

std::string TPSDictionary::ToString() {
    // An empty dictionary prints nothing at all, not even the brackets.
    if (entries.Count() == 0) return std::string();
    std::string out = "<<";
    bool first = true;
    entries.ForEach([&](TPSName* key, TPSBase* value) {
        if (!key || !value) return;
        out += first ? " " : "   ";
        out += key->ToString() + " " + value->ToString() + "\n";
        first = false;
    });
    if (first) out += "\n";
    out += ">>";
    return out;
}

TPSFunction::TPSFunction(int32_t functionType) {
    Put("FunctionType", new TPSNumber(functionType));
    Put("Domain", PsFloatArray({0.0, 1000.0}));
}

// --- sfnts -------------------------------------------------------------------------------

TPSFontStream::TPSFontStream(const std::vector<TPSFontTable>& tables) {
    constexpr int32_t kMaxString = 30000;
    data = "[";
    for (const TPSFontTable& table : tables) {
        data += "<";
        size_t breakIndex = 0;
        // limit is the byte length of the current string. Breaks are absolute offsets, so each
        // later limit is the difference between two of them: breaks 4 and 10 give strings of 4 and
        // 6 bytes, and after the last break the limit is 30000.
        int32_t limit = table.breaks.empty() ? kMaxString : table.breaks[0];
        int32_t counter = 0;
        char line[72];
        size_t used = 0;
        auto next = [&]() {
            ++breakIndex;
            if (breakIndex < table.breaks.size())
                limit = table.breaks[breakIndex] - table.breaks[breakIndex - 1];
            else
                limit = kMaxString;
        };
        // A break at offset 0 closes an empty string before the first byte.
        while (limit <= 0 && breakIndex < table.breaks.size()) {
            data += ">\n<";
            next();
        }
        for (unsigned char byte : table.data) {
            line[used++] = kPsHex[byte >> 4];
            line[used++] = kPsHex[byte & 15];
            ++counter;
            if (counter >= limit) {
                data.append(line, used);
                data += ">\n<";
                used = 0;
                counter = 0;
                next();
            } else if (used == sizeof line) {
                // 72 characters hold 36 bytes of two digits each, so the buffer fills exactly and
                // a byte is never split between lines.
                data.append(line, used);
                data += "\n";
                used = 0;
            }
        }
        data.append(line, used);
        data += ">\n";
    }
    data += "]\n";
}

// --- image resources ---------------------------------------------------------------------

TPSImageStream::TPSImageStream(const std::string& name, TDRV_Image* image) : name(name), image(image) {
    if (!image || image->kind == kImageEPS) return;
    int32_t l = 0, t = 0, r = 0, b = 0;
    image->GetBoundingBox(l, t, r, b);
    const std::string W = IntToStr(r - l);
    const std::string H = IntToStr(b - t);
    const std::string B = IntToStr(image->GetBitsPerComponent());
    // The ASCII85 data must follow directly after this text, since currentfile reads it from
    // there, and formDefinition must come after the data: its first word, def, completes the
    // definition begun here, and its last, end, closes BVPRTprocs begin.
    dataPrologue = "BVPRTprocs begin\n/" + name + "ImageData currentfile /ASCII85Decode filter ";
    if (image->IsJpeg()) dataPrologue += "/DCTDecode filter ";
    dataPrologue += "CreateDataArray\n";
    std::string space, decode;
    switch (image->GetColorSpace()) {
        case 0:
            space = "\t\t/DeviceCMYK setcolorspace";
            decode = image->NeedsCmykInversion() ? "\t\t\t/Decode [1 0 1 0 1 0 1 0]" : "\t\t\t/Decode [0 1 0 1 0 1 0 1]";
            break;
        case 2:
            space = "\t\t/DeviceGray setcolorspace";
            decode = "\t\t\t/Decode [0 1]";
            break;
        default:
            space = "\t\t/DeviceRGB setcolorspace";
            decode = "\t\t\t/Decode [0 1 0 1 0 1 ]";
            break;
    }
    // PaintProc resets i to 0 because each DataSource call fetches one string of the data array
    // and advances i; without the reset a second painting would start past the data. The
    // ImageMatrix maps the unit square to samples with the first row at the top: for 200 by 100 it
    // is [200 0 0 -100 0 100], taking (0, 1) to sample (0, 0).
    const std::string lines[] = {"def",
                                 "/" + name + "Form  <<",
                                 "\t/FormType 1",
                                 "\t/BBox [ 0 0 1 1 ]",
                                 "\t/Matrix [ 1 0 0 1 0 0 ]",
                                 "\t/PaintProc",
                                 "\t{",
                                 "\t\tpop",
                                 "\t\tuserdict /i 0 put",
                                 space,
                                 "\t\t1 1 scale",
                                 "\t\t<<",
                                 "\t\t\t/ImageType 1",
                                 "\t\t\t/Width\t" + W,
                                 "\t\t\t/Height " + H,
                                 "\t\t\t/BitsPerComponent " + B,
                                 "\t\t\t/ImageMatrix [ " + W + " 0 0 -" + H + " 0 " + H + " ]",
                                 "\t\t\t/DataSource\t{" + name + "ImageData i get /i i 1 add store } bind",
                                 decode,
                                 "\t\t>> image",
                                 "\t}",
                                 ">> def",
                                 "end"};
    for (const std::string& line : lines) formDefinition += line + "\n";
}

// --- EPS ---------------------------------------------------------------------------------

TEPSImage::TEPSImage(const TImageBytes& bytes) {
    // Only stores the bytes; the box stays at zero, and HasUsableBox false, until ParseBoundingBox
    // finds a readable comment.
    kind = kImageEPS;
    data = bytes;
}

namespace {

uint32_t PsReadLE32(const std::string& s, size_t at) {
    // Each byte goes through unsigned char so that values from 0x80 up are not sign-extended into
    // the higher bits. The caller must make sure that at + 3 is inside the string.
    return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// The four numbers of a %%BoundingBox comment at pos (after the comment's name); false for
// "(atend)" or text that is not four integers.
bool PsReadBox(const std::string& text, size_t pos, int32_t box[4], int32_t& read) {
    read = 0;
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    size_t i = pos;
    while (read < 4) {
        while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= end) break;
        size_t j = i;
        while (j < end && text[j] != ' ' && text[j] != '\t') ++j;
        int error = -1;
        const int32_t value = StrToIntStd(text.substr(i, j - i), error);
        // A negative error means the number was read. box may be partly filled when this returns
        // false, so its values count only on true.
        if (error >= 0) return false;
        box[read++] = value;
        i = j;
    }
    return read == 4;
}

}  // namespace

void TEPSImage::ParseBoundingBox() {
    left = top = right = bottom = 0;
    if (!data) return;
    const std::string& all = *data;
    // A DOS EPS file: a binary header points at the PostScript section.
    if (all.size() >= 30 && static_cast<unsigned char>(all[0]) == 0xC5 && static_cast<unsigned char>(all[1]) == 0xD0 &&
        static_cast<unsigned char>(all[2]) == 0xD3 && static_cast<unsigned char>(all[3]) == 0xC6) {
        const uint32_t start = PsReadLE32(all, 4);
        const uint32_t length = PsReadLE32(all, 8);
        // The order matters: start is checked against the size first, so the subtraction cannot
        // wrap. With 1000 bytes, start 900 and length 200, 200 exceeds the remaining 100 and the
        // file is refused.
        if (start < 30 || start > all.size() || length > all.size() - start || length < 2 ||
            all.compare(start, 2, "%!") != 0) {
            data.reset();  // no usable PostScript section: nothing to place
            return;
        }
        // The copy is finished before data lets go of the old string, but all may dangle
        // afterwards; text is therefore bound to the new data below. A second call finds the bare
        // section and keeps it.
        data = std::make_shared<const std::string>(all, start, length);
    }
    const std::string& text = *data;
    static const std::string kComment = "%%BoundingBox:";
    int32_t box[4] = {0, 0, 0, 0};
    int32_t read = 0;
    bool found = false;
    // Searching with the leading newline finds the comment only at the start of a line.
    size_t at = text.find("\n" + kComment);
    while (at != std::string::npos && !found) {
        found = PsReadBox(text, at + 1 + kComment.size(), box, read);
        // "(atend)": the trailer repeats the comment with the numbers; take the last one.
        if (!found) at = text.find("\n" + kComment, at + 1);
    }
    if (!found) {
        // A trailer's comment may close a file saved with carriage returns only.
        const size_t last = text.rfind("\r" + kComment);
        if (last != std::string::npos) found = PsReadBox(text, last + 1 + kComment.size(), box, read);
    }
    if (!found) return;
    // The comment gives the lower left corner, then the upper right: 10 20 210 120 sets left 10,
    // bottom 20, right 210 and top 120.
    left = box[0];
    bottom = box[1];
    right = box[2];
    top = box[3];
}

}  // namespace qvt
