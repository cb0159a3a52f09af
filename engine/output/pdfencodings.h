// Text encodings of the PDF and PostScript writers: a uwstring to the bytes of a named
// encoding and back (Windows-1252, PDFDocEncoding, UTF-16BE, the symbol fonts, code page
// 437, anything else through ICU), and Base64. Encoding names ignore case.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/hashtable.h"
#include "api/uwstring.h"

namespace qvt {

// One symbol-font conversion. The name passed is the encoding looked up (unused).
class IExtraEncoding {
public:
    virtual ~IExtraEncoding() = default;
    // Characters the encoding cannot hold are left out.
    virtual std::string FromUnicode(const uwstring& text, const uwstring& name) = 0;
    // Stops before the first character it cannot hold: firstBad is its index (-1 when none),
    // count the number of characters converted.
    virtual std::string FromUnicodeChecked(const uwstring& text, int32_t& firstBad, int32_t& count,
                                           const uwstring& name) = 0;
    virtual uwstring ToUnicode(const std::string& bytes, const uwstring& name) = 0;
};

// Shared walk of the symbol conversions: encode(unit, byte) says whether the unit encodes.
class TTableConversion : public IExtraEncoding {
public:
    std::string FromUnicode(const uwstring& text, const uwstring& name) override;
    std::string FromUnicodeChecked(const uwstring& text, int32_t& firstBad, int32_t& count,
                                   const uwstring& name) override;
    uwstring ToUnicode(const std::string&, const uwstring&) override { return uwstring(); }

protected:
    virtual bool EncodeUnit(char16_t unit, uint8_t& byte) const = 0;
};

class TWingdingsConversion : public TTableConversion {
protected:
    bool EncodeUnit(char16_t unit, uint8_t& byte) const override;
};

// The Symbol font's table (symbol true) or the ZapfDingbats table (false).
class TSymbolConversion : public TTableConversion {
public:
    explicit TSymbolConversion(bool symbol);

protected:
    bool EncodeUnit(char16_t unit, uint8_t& byte) const override;

private:
    TUWCharHashTable<char16_t> table_;
};

// Symbol TrueType fonts: codes below U+0100 and the private-use page U+F000..U+F0FF.
class TSymbolTTConversion : public TTableConversion {
protected:
    bool EncodeUnit(char16_t unit, uint8_t& byte) const override;
};

class TCp437Conversion : public TTableConversion {
public:
    TCp437Conversion();
    uwstring ToUnicode(const std::string& bytes, const uwstring& name) override;

protected:
    bool EncodeUnit(char16_t unit, uint8_t& byte) const override;

private:
    TUWCharHashTable<char16_t> table_;
};

class TPDFEncodings {
public:
    TPDFEncodings();
    virtual ~TPDFEncodings();
    TPDFEncodings(const TPDFEncodings&) = delete;
    TPDFEncodings& operator=(const TPDFEncodings&) = delete;

    TUWCharHashTable<char16_t> winAnsiCodes;  // Windows-1252 bytes 0x80..0xA0
    TUWCharHashTable<char16_t> pdfDocCodes;   // PDFDocEncoding bytes 0x80..0xA0
    TUWHashMap<IExtraEncoding*> conversions;  // owned
};

// The decoding tables (U+FFFD for an undefined byte).
extern const char16_t kWindows1252Table[256];
extern const char16_t kPdfDocTable[256];
extern const char16_t kCp437UpperTable[128];

// Builds the process-wide tables once; later calls return the same object.
TPDFEncodings* InitPDFEncodings();
// Frees them (library unload); the next use builds them again.
void DonePDFEncodings();

std::string EncodeText(const uwstring& text, const uwstring& name);
std::string EncodeTextChecked(const uwstring& text, int32_t& firstBad, int32_t& count, const uwstring& name);
// Throws encoding_error for "UnicodeBig" bytes without the FE FF mark.
uwstring DecodeText(const std::string& bytes, const uwstring& name);

// The same with the encoding name as 8-bit text (read as Windows-1252).
std::string EncodeForFont(const uwstring& text, const std::string& fontEncoding);
std::string EncodeForFontChecked(const uwstring& text, int32_t& firstBad, int32_t& count,
                                 const std::string& fontEncoding);
uwstring DecodeFromFont(const std::string& bytes, const std::string& fontEncoding);
// Whether a font's encoding name names an 8-bit table or converter (one byte for each
// character) this library has.
bool IsKnownFontEncoding(const std::string& fontEncoding);
// The name the font code uses for the checked conversion.
inline std::string EncodeForFontCounted(const uwstring& text, int32_t& stop, int32_t& count,
                                        const std::string& fontEncoding) {
    return EncodeForFontChecked(text, stop, count, fontEncoding);
}

// The Windows-1252 code of a unit, 0 when it has none (0x80..0xA0 range lookups).
char16_t UnicodeToWinAnsiTable(char16_t unit);

std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const uwstring& text);

}  // namespace qvt
