/*
 * Loads the typesetting engine's shared library on first use and wraps its C functions in methods
 * that take and return UTF-8 text. A wrapper enters through Enter, which loads the library if
 * needed, and takes the function's address from a per-object table that is filled on demand. The
 * engine asks for fonts and pictures through C trampolines, which forward to resolvers held in
 * file-wide variables; a shared map notes which pictures were found. LayoutDLL hands out the
 * program's one instance, whose initialisation hook sets the data folder and a font configuration
 * built from the installed fonts.
 */
#include "reports/layoutdll.h"

#include "core/logger.h"
#include "core/utf8.h"
#include "core/texts.h"
#include "core/xmlescape.h"

#include "engine/api/qvtypeset.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace qv {

namespace {

// Indexed by TExport, so the names must follow the order of that enum. A name left out would not
// stop the build: the array would end in null pointers.
const char* const kExportNames[TVIRidaruDLL::exCount] = {
    "lyt_doc_create", "lyt_doc_destroy", "lyt_doc_setencoding", "lyt_doc_output2file", "lyt_doc_output2buf",
    "lyt_doc_getbuf", "lyt_doc_find", "lyt_doc_appendxml", "lyt_doc_appendgvx", "lyt_doc_finish",
    "lyt_rpt_startelement", "lyt_rpt_endelement", "lyt_rpt_setattribute", "lyt_rpt_printtext",
    "lyt_rpt_printxml", "lyt_xsi_convert", "icu_regex_create", "icu_regex_match", "icu_regex_close",
    "icu_translit_create", "icu_translit_exec", "icu_translit_close", "lyt_reset", "lyt_clearimages",
    "lyt_setproperty", "lyt_getproperty", "lyt_setfontconfig", "lyt_setimagedata", "lyt_setresolver_image",
    "lyt_setresolver_imagedata", "lyt_setresolver_font", "lyt_geterror"};

// Nothing checks the type given here against the real function, so each signature written below
// has to match the engine's export exactly.
template <typename F>
F As(void* p)
{
    return reinterpret_cast<F>(p);
}

// The engine calls back through plain C functions; they forward to the resolvers the
// shell installed. One engine per process, so one set of resolvers.
IQVLayoutEngineBinding::TImageDataResolver gImageDataResolver;
IQVLayoutEngineBinding::TFontResolver gFontResolver;
IQVLayoutEngineBinding::TImageResolver gImageResolver;
std::string gImageResult;
// Owns the text ImageTrampoline returns a pointer to. It is global because the engine reads the
// text after the trampoline has returned.
std::u16string gImageResult16;

void FontTrampoline(const uwchar_t* family, intn_t weight, intn_t italic)
{
    // No C++ exception may travel through the engine's C frames, so whatever a resolver throws is
    // logged and dropped here. The engine then goes on as if no font had been supplied.
    try {
        if (gFontResolver)
            gFontResolver(Utf16ToUtf8(family), weight, italic != 0);
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("Font resolver: ") + e.what());
    }
}

// Set when the host hands the engine a picture's bytes.
bool gImageDataGiven = false;

void ImageDataTrampoline(const uwchar_t* objectid, const uwchar_t* imagename)
{
    try {
        if (gImageDataResolver) {
            const std::string name = Utf16ToUtf8(imagename);
            // Lowered before the resolver runs, because the resolver answers by calling
            // setimagedata, which raises it. Afterwards it tells whether this one request brought
            // any bytes.
            gImageDataGiven = false;
            gImageDataResolver(Utf16ToUtf8(objectid), name);
            // A picture file a card or report names: one that is not there is told.
            if (name.size() > 4 && SameAsciiNoCase(name.substr(0, 4), "EXT:"))
                NotePicture("EXT", name.substr(4), gImageDataGiven);
        }
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("Image resolver: ") + e.what());
    }
}

// The pictures the engine asked for, by partition and name without extension (it tries
// one name with several extensions and never says which it was given), and whether a
// file was found for any of them.
std::map<std::string, std::pair<std::string, bool>> gPictureAsks;

void NotePictureAsk(const std::string& partition, const std::string& fileName, const std::string& path)
{
    // Only the last extension goes, so "logo.png" and "logo.jpg" share the entry "logo", while
    // "logo.small.png" becomes "logo.small".
    const size_t dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    auto& [name, found] = gPictureAsks[partition + "/" + stem];
    name = stem;
    // With an error code, a path that cannot be examined counts as not found instead of throwing.
    std::error_code ec;
    // The mark is only ever raised: a failed try with another extension does not undo an earlier
    // hit.
    if (!path.empty() && std::filesystem::is_regular_file(path, ec))
        found = true;
}

const uwchar_t* ImageTrampoline(const uwchar_t* partition, const uwchar_t* language, const uwchar_t* filename,
                                const uwchar_t* extensions)
{
    (void)extensions;
    // Emptied first, so that a missing resolver or an exception yields an empty text and not the
    // path of the previous picture.
    gImageResult16.clear();
    try {
        if (gImageResolver) {
            const std::string part = Utf16ToUtf8(partition), name = Utf16ToUtf8(filename);
            gImageResult = gImageResolver(part, Utf16ToUtf8(language), name);
            gImageResult16 = Utf8ToUtf16(gImageResult);
            NotePictureAsk(part, name, gImageResult);
        }
    } catch (const std::exception& e) {
        TQVLogger::Log(std::string("Image resolver: ") + e.what());
    }
    // Never null, and valid only until the next picture request overwrites the buffer.
    return gImageResult16.c_str();
}

std::string NormaliseVersion(std::string v)
{
    std::string out;
    for (char c : v) {
        if (c == ' ')
            continue;
        out += c == ',' ? '.' : c;
    }
    return out;
}

} // namespace

// Decodes one sequence per round. A byte that starts no sequence, or one cut off by the end of the
// text, becomes U+FFFD and moves the position on by a single byte, so the loop always ends.
std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    // Enough for any input: one to three bytes give one UTF-16 unit, and four bytes give two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            // For the bytes C3 A9 this is (3 << 6) | 0x29, which is 0xE9.
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            // Characters beyond 16 bits become a surrogate pair. U+1F389 leaves 0xF389, whose
            // upper ten bits 0x3C give D83C and whose lower ten bits 0x389 give DF89.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Null gives an empty string, so engine results can be passed in directly. Reading stops at the
// first zero unit.
std::string Utf16ToUtf8(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t cp = *p;
        // Looking at p[1] stays inside the text: *p is not zero, so the next unit is at worst the
        // terminator, which is no low surrogate.
        if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // Half a pair on its own has no UTF-8 form and becomes U+FFFD.
            cp = 0xFFFD;
        }
        AppendUtf8(out, uint32_t(cp));
    }
    return out;
}

// Returns a reference, so the shell can put its own notice in place of the default one, which only
// logs. Being local to the function, it exists as soon as anyone asks for it.
std::function<void(const std::string& message)>& LayoutDLLFailureNotice()
{
    static std::function<void(const std::string&)> notice = [](const std::string& m) { TQVLogger::Log(m); };
    return notice;
}

TVIRidaruDLL::TVIRidaruDLL(std::string libraryPath) : FLibraryPath(std::move(libraryPath)) {}

TVIRidaruDLL::~TVIRidaruDLL() = default;

// A failed load leaves FDLLInitialized false, so the next engine call tries again and counts
// another attempt.
void TVIRidaruDLL::initialize()
{
    if (FDLLInitialized)
        return;
    ++FLoadAttempts;
    // Only an absolute path: never the current folder or the loader's search path, where
    // a planted library would run inside the program.
    if (std::filesystem::path(FLibraryPath).is_absolute())
        FDLLHandle = dlopen(FLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FDLLHandle) {
        FLastError = dllInitFailure;
        // The notice appears once per object, although every later call may fail to load again.
        if (!FFailureShown) {
            FFailureShown = true;
            if (LayoutDLLFailureNotice())
                LayoutDLLFailureNotice()("Fatal error: Unable to load libqvtypeset.so");
        }
        return;
    }
    ReadDLLVersion();
    // Must be set before the hook runs: the hook calls engine functions on this same object, and
    // Enter would otherwise start initialize again, without end.
    FDLLInitialized = true;
    if (OnInitialize)
        OnInitialize(*this);
}

void TVIRidaruDLL::ReadDLLVersion()
{
    FDLLVersion.clear();
    // This export is optional. Without it, or without the tag in its text, the version stays empty
    // and loading carries on.
    auto info = As<const uwchar_t* (*)()>(dlsym(FDLLHandle, "getfileversioninfou"));
    if (!info)
        return;
    const std::string text = Utf16ToUtf8(info());
    const auto b = text.find("<FileVersion>");
    if (b == std::string::npos)
        return;
    // 13 is the length of "<FileVersion>".
    const auto start = b + 13;
    const auto e = text.find("</FileVersion>", start);
    if (e == std::string::npos)
        return;
    FDLLVersion = NormaliseVersion(text.substr(start, e - start));
}

// Returns false when the library could not be loaded. With resetState false, the error of an
// earlier call stays in FLastError unless loading fails now.
bool TVIRidaruDLL::Enter(bool resetState)
{
    if (resetState)
        FLastError = dllOk;
    if (!FDLLInitialized)
        initialize();
    return FDLLHandle != nullptr;
}

// Unlike a library that will not load, which gives neutral results, a missing function throws.
// Only a found address is stored, so a failed lookup is repeated on the next call.
void* TVIRidaruDLL::ResolveFunction(TExport e)
{
    void* p = dlsym(FDLLHandle, kExportNames[e]);
    if (!p) {
        FLastError = dllUnresolvedFnc;
        throw ELayoutDLLError(std::string("Function ") + kExportNames[e] + " could not be resolved!");
    }
    FEntries[e] = p;
    return p;
}

void* TVIRidaruDLL::Entry(TExport e)
{
    if (!Enter())
        return nullptr;
    return FEntries[e] ? FEntries[e] : ResolveFunction(e);
}

// Opens a wrapper: returns the neutral value from that wrapper if there is no library, otherwise
// leaves the typed function in fn. It declares a variable and may return, so it belongs once, at
// the start of a body. Void wrappers pass an empty neutral argument.
#define QV_BIND(e, type, neutral)                                  \
    if (!Enter())                                                  \
        return neutral;                                            \
    auto fn = As<type>(FEntries[e] ? FEntries[e] : ResolveFunction(e))

// The same without clearing FLastError, for calls that must not hide an error recorded before
// them.
#define QV_BIND_KEEP(e, type, neutral)                             \
    if (!Enter(false))                                             \
        return neutral;                                            \
    auto fn = As<type>(FEntries[e] ? FEntries[e] : ResolveFunction(e))

uint32_t TVIRidaruDLL::doc_create(const std::string& docid, const std::string& outputformat)
{
    QV_BIND(exDocCreate, uintn_t (*)(const uwchar_t*, const uwchar_t*), 0);
    // The converted strings are temporaries that live until the call returns, so the pointers hold
    // for its duration only.
    return fn(Utf8ToUtf16(docid).c_str(), Utf8ToUtf16(outputformat).c_str());
}

int32_t TVIRidaruDLL::doc_destroy(uint32_t dochandle)
{
    QV_BIND(exDocDestroy, intn_t (*)(uintn_t), 0);
    return fn(dochandle);
}

int32_t TVIRidaruDLL::doc_setencoding(uint32_t dochandle, const std::string& encodingname)
{
    QV_BIND(exDocSetEncoding, intn_t (*)(uintn_t, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(encodingname).c_str());
}

int32_t TVIRidaruDLL::doc_output2file(uint32_t dochandle, const std::string& filename)
{
    QV_BIND(exDocOutput2File, intn_t (*)(uintn_t, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(filename).c_str());
}

int32_t TVIRidaruDLL::doc_output2buf(uint32_t dochandle, char* suppliedbuf, int32_t& suppliedbufsize)
{
    QV_BIND(exDocOutput2Buf, intn_t (*)(uintn_t, char*, intn_t*), 0);
    // The size goes in by address, so the engine can change the caller's variable.
    return fn(dochandle, suppliedbuf, &suppliedbufsize);
}

const char* TVIRidaruDLL::doc_getbuf(uint32_t dochandle)
{
    QV_BIND(exDocGetBuf, const char* (*)(uintn_t), nullptr);
    // The engine's own pointer is passed on without copying, so its lifetime is the engine's
    // affair; null means no library.
    return fn(dochandle);
}

uint32_t TVIRidaruDLL::doc_find(const std::string& docid)
{
    QV_BIND(exDocFind, uintn_t (*)(const uwchar_t*), 0);
    return fn(Utf8ToUtf16(docid).c_str());
}

int32_t TVIRidaruDLL::doc_appendxml(uint32_t dochandle, const std::string& inbuf)
{
    QV_BIND_KEEP(exDocAppendXml, intn_t (*)(uintn_t, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(inbuf).c_str());
}

int32_t TVIRidaruDLL::doc_appendgvx(uint32_t dochandle, const std::string& inbuf)
{
    QV_BIND(exDocAppendGvx, intn_t (*)(uintn_t, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(inbuf).c_str());
}

int32_t TVIRidaruDLL::doc_finish(uint32_t dochandle)
{
    QV_BIND(exDocFinish, intn_t (*)(uintn_t), 0);
    return fn(dochandle);
}

int32_t TVIRidaruDLL::rpt_startelement(uint32_t dochandle, const std::string& objtype)
{
    QV_BIND(exRptStartElement, intn_t (*)(uintn_t, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(objtype).c_str());
}

int32_t TVIRidaruDLL::rpt_endelement(uint32_t dochandle, const std::string& objtype)
{
    QV_BIND(exRptEndElement, intn_t (*)(uintn_t, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(objtype).c_str());
}

int32_t TVIRidaruDLL::rpt_setattribute(uint32_t dochandle, const std::string& attr, const std::string& value)
{
    QV_BIND(exRptSetAttribute, intn_t (*)(uintn_t, const uwchar_t*, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(attr).c_str(), Utf8ToUtf16(value).c_str());
}

int32_t TVIRidaruDLL::rpt_printtext(uint32_t dochandle, const std::string& text)
{
    QV_BIND(exRptPrintText, intn_t (*)(uintn_t, const uwchar_t*), 0);
    // Empty text is not sent. The check follows the binding, so the library is still loaded and a
    // missing function still throws.
    if (text.empty())
        return 0;
    return fn(dochandle, Utf8ToUtf16(text).c_str());
}

int32_t TVIRidaruDLL::rpt_printxml(uint32_t dochandle, const std::string& text)
{
    QV_BIND(exRptPrintXml, intn_t (*)(uintn_t, const uwchar_t*), 0);
    if (text.empty())
        return 0;
    return fn(dochandle, Utf8ToUtf16(text).c_str());
}

std::string TVIRidaruDLL::xsi_convert(const std::string& xsiname)
{
    QV_BIND(exXsiConvert, const uwchar_t* (*)(const uwchar_t*), {});
    // The engine's text is copied into a string at once, so the caller holds no pointer into the
    // library.
    return Utf16ToUtf8(fn(Utf8ToUtf16(xsiname).c_str()));
}

uint32_t TVIRidaruDLL::icu_regex_create(const std::string& regexp, int32_t flags)
{
    QV_BIND(exRegexCreate, uintn_t (*)(const uwchar_t*, intn_t), 0);
    return fn(Utf8ToUtf16(regexp).c_str(), flags);
}

bool TVIRidaruDLL::icu_regex_match(uint32_t regexphandle, const std::string& input)
{
    QV_BIND(exRegexMatch, char (*)(uintn_t, const uwchar_t*), false);
    // 0 is what icu_regex_create returns without a library; such a handle matches nothing.
    if (regexphandle == 0)
        return false;
    return fn(regexphandle, Utf8ToUtf16(input).c_str()) != 0;
}

void TVIRidaruDLL::icu_regex_close(uint32_t regexhandle)
{
    QV_BIND(exRegexClose, void (*)(uintn_t), );
    fn(regexhandle);
}

uint32_t TVIRidaruDLL::icu_translit_create(const std::string& id, const std::string& rules)
{
    QV_BIND(exTranslitCreate, uintn_t (*)(const uwchar_t*, const uwchar_t*), 0);
    const std::u16string r = Utf8ToUtf16(rules);
    // Having no rules is told to the engine as null, not as an empty text.
    return fn(Utf8ToUtf16(id).c_str(), rules.empty() ? nullptr : r.c_str());
}

int32_t TVIRidaruDLL::icu_translit_exec(uint32_t translithandle, const std::string& instr, std::string& outstring)
{
    QV_BIND(exTranslitExec, intn_t (*)(uintn_t, const uwchar_t*, intn_t, uwchar_t*, intn_t), 0);
    const std::u16string in = Utf8ToUtf16(instr);
    // One unit more than the 200 announced below, so a zero always follows the result.
    std::vector<char16_t> buffer(201, 0);
    intn_t result = fn(translithandle, in.c_str(), static_cast<intn_t>(in.size()), buffer.data(), 200);
    // A positive result is taken as the length needed. For 350 the buffer grows to 351 zeroed
    // units and the call is repeated with 351 as its size.
    if (result > 0) {
        buffer.assign(static_cast<size_t>(result) + 1, 0);
        result = fn(translithandle, in.c_str(), static_cast<intn_t>(in.size()), buffer.data(), result + 1);
    }
    // Only a result of 0 delivers text; with any other, the output is emptied and the code is
    // returned.
    outstring = result == 0 ? Utf16ToUtf8(buffer.data()) : std::string();
    return result;
}

void TVIRidaruDLL::icu_translit_close(uint32_t translithandle)
{
    QV_BIND(exTranslitClose, void (*)(uintn_t), );
    fn(translithandle);
}

int32_t TVIRidaruDLL::reset()
{
    QV_BIND(exReset, intn_t (*)(), 0);
    return fn();
}

int32_t TVIRidaruDLL::clearimages()
{
    QV_BIND(exClearImages, intn_t (*)(), 0);
    return fn();
}

int32_t TVIRidaruDLL::setproperty(uint32_t dochandle, const std::string& key, const std::string& value)
{
    QV_BIND(exSetProperty, intn_t (*)(uintn_t, const uwchar_t*, const uwchar_t*), 0);
    return fn(dochandle, Utf8ToUtf16(key).c_str(), Utf8ToUtf16(value).c_str());
}

std::string TVIRidaruDLL::getproperty(uint32_t dochandle, const std::string& key)
{
    QV_BIND(exGetProperty, const uwchar_t* (*)(uintn_t, const uwchar_t*), {});
    return Utf16ToUtf8(fn(dochandle, Utf8ToUtf16(key).c_str()));
}

// Fetches the engine's own message. Asking resets this object's FLastError, so read that first if
// both are wanted.
std::string TVIRidaruDLL::geterror()
{
    QV_BIND(exGetError, const uwchar_t* (*)(), {});
    return Utf16ToUtf8(fn());
}

int32_t TVIRidaruDLL::setfontconfig_code(const std::string& configdata)
{
    QV_BIND_KEEP(exSetFontConfig, intn_t (*)(const uwchar_t*), 0);
    return fn(Utf8ToUtf16(configdata).c_str());
}

void TVIRidaruDLL::setfontconfig(const std::string& xml) { setfontconfig_code(xml); }

void TVIRidaruDLL::setimagedata(const std::string& key, const std::string& bytes, int32_t type)
{
    QV_BIND(exSetImageData, intn_t (*)(const uwchar_t*, const char*, intn_t, intn_t), );
    fn(Utf8ToUtf16(key).c_str(), bytes.data(), static_cast<intn_t>(bytes.size()), type);
    // Tells ImageDataTrampoline that its request was answered. One non-empty delivery is enough,
    // and a later empty one does not take it back.
    gImageDataGiven = gImageDataGiven || !bytes.empty();
}

void TVIRidaruDLL::setresolver_imagedata(TImageDataResolver resolver)
{
    QV_BIND(exSetResolverImageData, intn_t (*)(void*), );
    // Stored before the engine learns of the trampoline, so a request made at once finds its
    // resolver. Without a library the macro has already returned and the resolver is not kept. The
    // other two setters work alike.
    gImageDataResolver = std::move(resolver);
    fn(reinterpret_cast<void*>(&ImageDataTrampoline));
}

void TVIRidaruDLL::setresolver_font(TFontResolver resolver)
{
    QV_BIND(exSetResolverFont, intn_t (*)(void*), );
    gFontResolver = std::move(resolver);
    fn(reinterpret_cast<void*>(&FontTrampoline));
}

void TVIRidaruDLL::setresolver_image(TImageResolver resolver)
{
    QV_BIND(exSetResolverImage, intn_t (*)(void*), );
    gImageResolver = std::move(resolver);
    fn(reinterpret_cast<void*>(&ImageTrampoline));
}

#undef QV_BIND
#undef QV_BIND_KEEP

// Looks beside the running program, whatever the current folder is. If the link cannot be read the
// path is empty, which initialize refuses as not absolute.
std::string DefaultLayoutLibraryPath()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (exe.parent_path() / "libqvtypeset.so").string();
}

namespace {

// The file of an installed TrueType font (not a collection) that fontconfig ranks first for
// the pattern: of the family asked for, or, without a family, showing the character.
std::string MatchFontFile(FcConfig* config, const char* family, int weight, int slant, FcChar32 shows)
{
    FcPattern* pattern = FcPatternCreate();
    // Without a family the pattern asks for zh-cn, which steers the ranking even when the wanted
    // letter is Arabic or Thai; the character test below decides.
    if (family)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    else
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    // The sort expects a pattern that has been through the configured rules and then the defaults,
    // in this order.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse keeps fonts that add no new characters. Trimming could drop the very style wanted
    // because a font ranked higher covers the same letters.
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    std::string file;
    for (int i = 0; sorted && i < sorted->nfont && file.empty(); ++i) {
        FcPattern* font = sorted->fonts[i];
        FcChar8* found = nullptr;
        FcChar8* text = nullptr;
        FcCharSet* charset = nullptr;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The sort also returns near matches when a family is not installed, so the name is
        // compared exactly.
        const bool familyOk = !family || (FcPatternGetString(font, FC_FAMILY, 0, &text) == FcResultMatch &&
                                          std::string(reinterpret_cast<const char*>(text)) == family);
        const bool trueType = FcPatternGetString(font, FC_FONTFORMAT, 0, &text) == FcResultMatch &&
                              std::string(reinterpret_cast<const char*>(text)) == "TrueType";
        const bool showsOk = FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch &&
                             FcCharSetHasChar(charset, shows);
        // Weight and slant are demanded only for a named family; a fallback font may have any
        // style.
        const bool weightOk = [&] {
            int w = 0;
            return !family || (FcPatternGetInteger(font, FC_WEIGHT, 0, &w) == FcResultMatch && w == weight);
        }();
        const bool slantOk = [&] {
            int sl = 0;
            return !family || (FcPatternGetInteger(font, FC_SLANT, 0, &sl) == FcResultMatch && sl == slant);
        }();
        if (familyOk && trueType && showsOk && weightOk && slantOk && index == 0 &&
            FcPatternGetString(font, FC_FILE, 0, &found) == FcResultMatch)
            file = reinterpret_cast<const char*>(found);
    }
    // The found path points into this set, so it was copied into file before the set goes.
    if (sorted)
        FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    return file;
}

} // namespace

std::string ReportFontConfiguration()
{
    // A configuration of its own, released below once the last font has been matched. If it cannot
    // be loaded, the result is empty.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return {};
    struct TStyle {
        const char* weight;
        const char* italic;
        int fcWeight;
        int fcSlant;
    };
    const TStyle styles[] = {{"normal", "false", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN},
                             {"bold", "false", FC_WEIGHT_BOLD, FC_SLANT_ROMAN},
                             {"normal", "true", FC_WEIGHT_REGULAR, FC_SLANT_ITALIC},
                             {"bold", "true", FC_WEIGHT_BOLD, FC_SLANT_ITALIC}};
    std::string fonts;
    std::string sets;
    // Scripts Liberation Sans lacks come from installed fonts that have them, one per
    // script (a letter of each tells): Chinese, Japanese and Korean, Arabic, Hebrew,
    // Devanagari, Thai.
    std::vector<std::string> fallbacks;
    // A font that covers several scripts is listed once, and a script without any installed font
    // is left out.
    for (const FcChar32 letter : {0x5F20u, 0x0627u, 0x05D0u, 0x0915u, 0x0E01u}) {
        const std::string file = MatchFontFile(config, nullptr, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN, letter);
        if (!file.empty() && std::find(fallbacks.begin(), fallbacks.end(), file) == fallbacks.end())
            fallbacks.push_back(file);
    }
    std::string fallbackRefs;
    for (size_t i = 0; i < fallbacks.size(); ++i) {
        // Numbered by position in the list, so there are no gaps: if only two fonts were found,
        // they are 1 and 2.
        const std::string name = "QV Fallback " + std::to_string(i + 1);
        fonts += "<font name=\"" + name + "\" filename=\"" + XMLEscapeAttribute(fallbacks[i]) +
                 "\" weight=\"normal\" italic=\"false\" encoding=\"Identity-H\" embedded=\"true\" subset=\"true\"/>";
        fallbackRefs += "<fallback name=\"" + name + "\" weight=\"normal\" italic=\"false\"/>";
    }
    for (const TStyle& s : styles) {
        const std::string file = MatchFontFile(config, "Liberation Sans", s.fcWeight, s.fcSlant, 'A');
        // A style that is not installed is left out and the others still count.
        if (file.empty())
            continue;
        const std::string style = std::string(" weight=\"") + s.weight + "\" italic=\"" + s.italic + "\"";
        // The Liberation file is registered under the name Arial, so reports need no change.
        fonts += "<font name=\"Arial\" filename=\"" + XMLEscapeAttribute(file) + "\"" + style +
                 " encoding=\"Identity-H\" embedded=\"true\" subset=\"true\"/>";
        // The set ties the fallbacks to this one style of Arial. Without fallbacks there is
        // nothing to tie.
        if (!fallbackRefs.empty())
            sets += "<fontset name=\"Arial\"" + style + ">" + fallbackRefs + "</fontset>";
    }
    FcConfigDestroy(config);
    if (fonts.empty())
        return {};
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fonts>" + fonts + sets + "</fonts>";
}

// Runs from initialize as the OnInitialize hook, with the library loaded but before the call that
// caused the loading goes through.
void InitializeProgramEngine(TVIRidaruDLL& dll)
{
    // The engine finds its page set-ups ("A4") through XSIPATH: the data folder shipped
    // beside the library.
    const auto data = std::filesystem::path(dll.LibraryPath()).parent_path() / "data";
    dll.setproperty(0, "XSIPATH", data.string());
    if (LayoutEngineInitHook())
        LayoutEngineInitHook()(dll);
    // Reports name Arial: Liberation Sans here, as a Unicode font (the engine's own Arial is
    // a Windows-1252 standard font that prints other letters as "?").
    if (const std::string fonts = ReportFontConfiguration(); !fonts.empty())
        dll.setfontconfig(fonts);
    else
        TQVLogger::Log("Reports: no Liberation Sans installed; text beyond Windows-1252 prints as \"?\"");
}

TVIRidaruDLL& LayoutDLL()
{
    // Built on the first call and shared from then on. The library itself loads only with the
    // first engine call, so the hook is in place by then.
    static const std::unique_ptr<TVIRidaruDLL> dll = [] {
        auto d = std::make_unique<TVIRidaruDLL>(DefaultLayoutLibraryPath());
        d->OnInitialize = &InitializeProgramEngine;
        return d;
    }();
    return *dll;
}

// Files the picture under its full name but lists only the last part: "img/logo.png" shows as
// "logo.png". A name ending in a slash has no last part and is listed whole.
void NotePicture(const std::string& partition, const std::string& name, bool found)
{
    const std::string shown = std::filesystem::path(name).filename().string();
    auto& [listed, any] = gPictureAsks[partition + "/" + name];
    listed = shown.empty() ? name : shown;
    any = any || found;
}

// Gives the pictures no request found, in the order of partition and name, and empties the record
// so that the next round starts afresh. A name missing in two partitions is listed twice.
std::vector<std::string> TakeMissingPictures()
{
    std::vector<std::string> missing;
    for (const auto& [key, ask] : gPictureAsks)
        if (!ask.second)
            missing.push_back(ask.first);
    gPictureAsks.clear();
    return missing;
}

} // namespace qv
