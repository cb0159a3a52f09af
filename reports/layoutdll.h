#pragma once
// The binding to the layout engine: libqvtypeset.so is loaded at run time, by absolute
// path, the first time any engine service is asked for, and each export is looked up
// once. Every use of the engine goes through the one object LayoutDLL().

#include "app/roomrender.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

enum TDLLErrorStatus { dllOk = 0, dllUnresolvedFnc = 1, dllInitFailure = 2 };

// An export the loaded library lacks; the message names it.
class ELayoutDLLError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVIRidaruDLL;
using TOnLayoutDLLInitialize = void (*)(TVIRidaruDLL& ASender);

class TVIRidaruDLL : public IQVLayoutEngineBinding {
public:
    // libraryPath must be absolute; a relative or empty path never loads (no search of
    // the current folder or the loader's path).
    explicit TVIRidaruDLL(std::string libraryPath);
    // The library stays mapped until the process ends: the engine's callbacks and
    // static data may still be referenced by code running at exit.
    ~TVIRidaruDLL() override;
    TVIRidaruDLL(const TVIRidaruDLL&) = delete;
    TVIRidaruDLL& operator=(const TVIRidaruDLL&) = delete;

    // Loads the library unless a load has already succeeded.
    void initialize();
    bool Loaded() const { return FDLLHandle != nullptr; }
    const std::string& LibraryPath() const { return FLibraryPath; }
    const std::string& DLLVersion() const { return FDLLVersion; }
    TDLLErrorStatus ErrorState() const { return FLastError; }
    TOnLayoutDLLInitialize OnInitialize = nullptr;
    // How many loads were tried (tests).
    int LoadAttempts() const { return FLoadAttempts; }

    // Documents.
    uint32_t doc_create(const std::string& docid, const std::string& outputformat);
    int32_t doc_destroy(uint32_t dochandle);
    int32_t doc_setencoding(uint32_t dochandle, const std::string& encodingname);
    int32_t doc_output2file(uint32_t dochandle, const std::string& filename);
    int32_t doc_output2buf(uint32_t dochandle, char* suppliedbuf, int32_t& suppliedbufsize);
    const char* doc_getbuf(uint32_t dochandle);
    uint32_t doc_find(const std::string& docid);
    int32_t doc_appendxml(uint32_t dochandle, const std::string& inbuf);
    int32_t doc_appendgvx(uint32_t dochandle, const std::string& inbuf);
    int32_t doc_finish(uint32_t dochandle);
    // Report elements.
    int32_t rpt_startelement(uint32_t dochandle, const std::string& objtype);
    int32_t rpt_endelement(uint32_t dochandle, const std::string& objtype);
    int32_t rpt_setattribute(uint32_t dochandle, const std::string& attr, const std::string& value);
    int32_t rpt_printtext(uint32_t dochandle, const std::string& text);
    int32_t rpt_printxml(uint32_t dochandle, const std::string& text);
    std::string xsi_convert(const std::string& xsiname);
    // ICU services.
    uint32_t icu_regex_create(const std::string& regexp, int32_t flags);
    bool icu_regex_match(uint32_t regexphandle, const std::string& input);
    void icu_regex_close(uint32_t regexhandle);
    uint32_t icu_translit_create(const std::string& id, const std::string& rules);
    int32_t icu_translit_exec(uint32_t translithandle, const std::string& instr, std::string& outstring);
    void icu_translit_close(uint32_t translithandle);
    // Engine state.
    int32_t reset();
    int32_t clearimages();
    int32_t setproperty(uint32_t dochandle, const std::string& key, const std::string& value);
    std::string getproperty(uint32_t dochandle, const std::string& key);
    std::string geterror();

    // IQVLayoutEngineBinding (the shell's start-up hook uses these).
    void setfontconfig(const std::string& xml) override;
    void setimagedata(const std::string& key, const std::string& bytes, int32_t type) override;
    void setresolver_imagedata(TImageDataResolver resolver) override;
    void setresolver_font(TFontResolver resolver) override;
    void setresolver_image(TImageResolver resolver) override;
    int32_t setfontconfig_code(const std::string& configdata);

    // Export entries, one per export, filled on first use (an index into FEntries).
    enum TExport : int {
        exDocCreate, exDocDestroy, exDocSetEncoding, exDocOutput2File, exDocOutput2Buf, exDocGetBuf, exDocFind,
        exDocAppendXml, exDocAppendGvx, exDocFinish, exRptStartElement, exRptEndElement, exRptSetAttribute,
        exRptPrintText, exRptPrintXml, exXsiConvert, exRegexCreate, exRegexMatch, exRegexClose, exTranslitCreate,
        exTranslitExec, exTranslitClose, exReset, exClearImages, exSetProperty, exGetProperty, exSetFontConfig,
        exSetImageData, exSetResolverImage, exSetResolverImageData, exSetResolverFont, exGetError, exCount
    };
    // The bound address of an export (binding it when needed); for benchmarks and tests.
    void* Entry(TExport e);

private:
    // Steps every wrapper runs first; false when no library is loaded.
    bool Enter(bool resetState = true);
    void* ResolveFunction(TExport e);
    void ReadDLLVersion();

    std::string FLibraryPath;
    void* FDLLHandle = nullptr;
    bool FDLLInitialized = false;
    std::string FDLLVersion;
    TDLLErrorStatus FLastError = dllOk;
    int FLoadAttempts = 0;
    bool FFailureShown = false;
    void* FEntries[exCount] = {};
};

// The program's binding: libqvtypeset.so beside the running program; its OnInitialize
// sets the engine's XSIPATH to the data folder beside the library and runs the shell's
// LayoutEngineInitHook().
TVIRidaruDLL& LayoutDLL();
// What the program's binding runs once after its first load: XSIPATH, then the hook.
void InitializeProgramEngine(TVIRidaruDLL& dll);
// The engine's font configuration for reports: Arial as the installed Liberation Sans (four
// styles, Unicode, embedded subsets) with fallback fonts for the scripts it lacks (Chinese,
// Japanese, Korean, Arabic, Hebrew, Devanagari, Thai);
// empty when Liberation Sans is not installed.
std::string ReportFontConfiguration();
// The absolute path of libqvtypeset.so beside the running program.
std::string DefaultLayoutLibraryPath();

// Shows the load failure; by default it goes to the log. The window side replaces it
// with a message box. Called once per program run; later failures retry silently.
std::function<void(const std::string& message)>& LayoutDLLFailureNotice();

// Converts between the program's UTF-8 and the engine's UTF-16.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const char16_t* text);

// The pictures the engine asked for since the last call for which no file was found,
// each by its name without extension; the record starts again.
std::vector<std::string> TakeMissingPictures();
// Notes a picture a run asked for by its name (a path for a picture file), found or not;
// it is named by its file name.
void NotePicture(const std::string& partition, const std::string& name, bool found);

} // namespace qv
