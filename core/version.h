#pragma once
// Version information of a program file. The running program's own information is
// compiled in from the build's version; other files carry none on this platform.

#include <cstdint>
#include <string>

namespace qv {

const char* QVBuildVersion();

struct TVerNumber {
    uint16_t Major = 0;
    uint16_t Minor = 0;
    uint16_t Release = 0;
    uint16_t Build = 0;
    friend bool operator==(const TVerNumber&, const TVerNumber&) = default;
};

class TVerInfo {
public:
    // Names of the string values by index 0 .. 11.
    static const char* const StringNames[12];

    TVerInfo();  // reads the running program
    virtual ~TVerInfo() = default;

    const std::string& FileName() const { return fFileName; }
    // Empty means the running program's own file.
    void SetFileName(const std::string& name);
    bool HaveInfo() const { return fHaveInfo; }

    uint32_t FileOS() const;
    uint32_t FileType() const;
    uint32_t FileSubtype() const;
    uint32_t FileFlagsMask() const;
    uint32_t FileFlags() const;
    TVerNumber FileVersionNumber() const;
    TVerNumber ProductVersionNumber() const;

    int NumTranslations() const { return fNumTranslations; }
    int CurrentTranslation() const { return fCurrentTranslation; }
    void SetCurrentTranslation(int index);  // outside 0 .. NumTranslations - 1 gives -1
    uint16_t LanguageCode() const;
    std::string Language() const;
    uint16_t CharSetCode() const;
    std::string CharSet() const;

    std::string GetStringFileInfo(const std::string& name) const;
    std::string StringValue(int index) const;

protected:
    virtual void ClearInfo();
    virtual void ReadInfo();

private:
    bool isRunningProgram() const;

    std::string fFileName;
    bool fHaveInfo = false;
    int fNumTranslations = 0;
    int fCurrentTranslation = -1;
};

}  // namespace qv
