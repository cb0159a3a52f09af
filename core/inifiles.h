#pragma once
// Settings files: ini files whose values are UTF-8 text, and their layering.
//
// Format: "[section]" opens a section, "key=value" lines hold its entries, lines
// beginning ";" are comments. Section and key names match without regard to ASCII
// case. A value is read as the text after the first "=", blanks around it removed
// and one pair of enclosing quotes (double or single) removed. A write replaces a
// key in place, appends a new key to its section and a new section to the file.
// A value that reading would change (blanks at its ends, enclosing quotes) is written
// in double quotes, so every value reads back as it was written.
// Every write reaches the disk at once (temporary file renamed over the old one),
// so other objects on the same file see it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The common base of the settings-file classes; typed reads and writes go through
// ReadString and WriteString.
class TCustomIniFile {
public:
    explicit TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                   const std::string& Default) const = 0;
    virtual void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) = 0;
    virtual void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const = 0;
    virtual void ReadSections(std::vector<std::string>& Strings) const = 0;
    virtual void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const = 0;
    virtual void EraseSection(const std::string& Section) = 0;
    virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
    virtual void UpdateFile() = 0;

    // Integers in decimal, or hexadecimal after "$" or "0x".
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    // Any integer other than 0 is true; "1" and "0" are written.
    bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
    void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
    // "." is the decimal separator; "," is accepted on reading.
    double ReadFloat(const std::string& Section, const std::string& Ident, double Default) const;
    void WriteFloat(const std::string& Section, const std::string& Ident, double Value);

    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Ident) const;

private:
    std::string FFileName;
};

// One ini file on disk. Reads come from a copy parsed from the file, parsed again
// when the file changes on disk. Safe to read from several threads.
class TUTF8IniFile : public TCustomIniFile {
public:
    explicit TUTF8IniFile(const std::string& fileName);
    ~TUTF8IniFile() override;

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const override;
    // Raises EIniFileException when the file cannot be written. Names and values
    // holding a line break are refused the same way: written as they are they would
    // split into other keys and sections.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const override;
    void ReadSections(std::vector<std::string>& Strings) const override;
    void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const override;
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    void UpdateFile() override;

private:
    struct TDocument;
    std::unique_ptr<TDocument> FDoc;
    mutable std::mutex FLock;
};

// An ini file stacked over a fallback that it owns: reads look in the own file
// first (a value "NO_VALUE", in any case, counts as missing), then in the fallback;
// writes go to the own file only.
class TUTF8ConfigFile : public TUTF8IniFile {
public:
    TUTF8ConfigFile(const std::string& fileName, std::unique_ptr<TCustomIniFile> fallback);
    ~TUTF8ConfigFile() override;

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const override;
    // The fallback's names first, then the own names it lacks.
    void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const override;
    void ReadSections(std::vector<std::string>& Strings) const override;
    void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const override;

    TCustomIniFile* Fallback() const { return FFallbackIni.get(); }

private:
    std::unique_ptr<TCustomIniFile> FFallbackIni;
};

} // namespace qv
