/*
 * Keeps image bytes in memory under text keys and builds driver images from them. A lookup goes
 * from key to dataList first; on a miss an "EXT:" name is put to the host's data callback, while
 * any other name is resolved to a file by the host's resolver or the engine's folders, read whole
 * and stored. The host answers a data request by registering bytes, so the code searches the map
 * again after each callback instead of keeping an iterator. Bytes are handed out as shared
 * pointers and outlive the entry they came from.
 */
#include "graphics/imagemanager.h"

#include <vector>

#include <unicode/locid.h>

#include "api/files.h"

namespace qvt {

namespace {

// Keys and extensions fold the same way whatever the library locale ("tr" upper-cases i
// to a dotted I).
uwstring RootUpper(const uwstring& text) {
    uwstring upper(text);
    upper.toUpper(icu::Locale::getRoot());
    return upper;
}

// Position of the extension's dot in the last path part, or -1.
int32_t ExtensionDot(const uwstring& name) {
    // Scanning backwards and stopping at a separator keeps a dot in a folder name out: "v1.2/logo"
    // gives -1, "v1.2/logo.png" gives 9.
    for (int32_t i = name.length() - 1; i >= 0; --i) {
        const char16_t c = name.charAt(i);
        if (c == u'.') return i;
        if (c == u'/' || c == u'\\' || c == u':') break;
    }
    return -1;
}

uwstring WithoutExtension(const uwstring& name) {
    const int32_t dot = ExtensionDot(name);
    return dot < 0 ? name : name.Mid(0, dot);
}

uwstring ExtensionOf(const uwstring& name) {
    const int32_t dot = ExtensionDot(name);
    return dot < 0 ? uwstring() : name.Mid(dot, -1);
}

// extension with or without its dot, or empty for none.
uwstring ReplaceExtension(const uwstring& name, const uwstring& extension) {
    uwstring result = WithoutExtension(name);
    if (extension.isEmpty()) return result;
    // The dot is added only when missing, so "logo.png" with "jpg" or ".jpg" becomes "logo.jpg"
    // either way.
    if (extension.charAt(0) != u'.') result += u'.';
    result += extension;
    return result;
}

std::vector<uwstring> SplitExtensions(const uwstring& list) {
    std::vector<uwstring> parts;
    uwstring current;
    for (int32_t i = 0; i < list.length(); ++i) {
        const char16_t c = list.charAt(i);
        if (c == u',') {
            // Empty parts are dropped and spaces vanish wherever they stand: "jpg, ,png" gives
            // "jpg" and "png".
            if (!current.isEmpty()) parts.push_back(current);
            current.remove();
        } else if (c != u' ') {
            current += c;
        }
    }
    // The last part has no comma after it, so it is stored here.
    if (!current.isEmpty()) parts.push_back(current);
    return parts;
}

std::u16string Key16(const uwstring& key) {
    // The length is passed explicitly, so the buffer needs no terminator; the key is a copy
    // independent of the string it came from.
    return std::u16string(reinterpret_cast<const char16_t*>(key.getBuffer()), key.length());
}

// Registers the manager with the drivers when the library loads.
struct TImageManagerRegistration {
    TImageManagerRegistration() {
        // Calling ImageManager() here completes the manager before this object, so it is destroyed
        // after it and the destructor below can still use it.
        SetDriverImageRegistry(&ImageManager());
        SetImageFileFinder(&ImageManager());
    }
    ~TImageManagerRegistration() {
        // Withdrawn only while this manager is still the registered one; a registry set by someone
        // else later stays in place.
        if (GetDriverImageRegistry() == &ImageManager()) SetDriverImageRegistry(nullptr);
        if (GetImageFileFinder() == &ImageManager()) SetImageFileFinder(nullptr);
    }
} gRegistration;

}  // namespace

TImageManager& ImageManager() {
    static TImageManager manager;
    return manager;
}

int32_t ImageKindFromExtension(const uwstring& extension) {
    uwstring ext = RootUpper(extension);
    if (!ext.isEmpty() && ext.charAt(0) == u'.') ext = ext.Mid(1, -1);
    if (ext == u"BMP") return kImageBMP;
    if (ext == u"JPG" || ext == u"JPEG") return kImageJPEG;
    if (ext == u"PNG") return kImagePNG;
    if (ext == u"TIF" || ext == u"TIFF") return kImageTIFF;
    if (ext == u"EPS") return kImageEPS;
    // Anything unlisted ends here, including "gif" and an empty extension.
    return kImageOther;
}

bool TImageManager::IsExtName(const uwstring& name) {
    return name.length() >= 4 && RootUpper(name.Mid(0, 4)) == u"EXT:";
}

uwstring TImageManager::MakeNameKey(const uwstring& partition, const uwstring& language, const uwstring& name,
                                    const uwstring& driverId, bool keepExtension) {
    // Driver "pdf", partition "Main", language "de" and name "Logo.png" give "PDF_MAIN_DE_Logo",
    // or "PDF_MAIN_Logo" without a language. With keepExtension false, "Logo.png" and "Logo.jpg"
    // share one key.
    uwstring key = driverId;
    key += u'_';
    key += partition;
    if (!language.isEmpty()) {
        key += u'_';
        key += language;
    }
    key += u'_';
    // File names keep their case: "Logo.png" and "logo.png" are two pictures.
    key = RootUpper(key);
    key += keepExtension ? name : WithoutExtension(name);
    return key;
}

uwstring TImageManager::MakeKey(const uwstring& partition, const uwstring& language, const uwstring& name,
                                const uwstring& driverId) {
    if (IsExtName(name)) {
        // Partition and language play no part in this form and the extension stays: "EXT:Logo.png"
        // for driver "pdf" gives "PDF_EXT_Logo.png".
        uwstring key = RootUpper(driverId);
        key += u"_EXT_";
        key += name.Mid(4, -1);
        return key;
    }
    return MakeNameKey(partition, language, name, driverId, false);
}

const TImageData* TImageManager::FindData(const uwstring& key) const {
    // The exact spelling wins; the upper-cased detour through hostKeys is tried only after a miss.
    // The pointer returned points into dataList, so callers must not keep it across a host
    // callback, which may replace or clear entries.
    auto it = dataList.find(Key16(key));
    // Bytes the host registered under a name answer it in any case; a file's ("EXT:")
    // only its own name.
    const int32_t driverEnd = key.indexOf(u'_');
    const bool file = driverEnd >= 0 && key.Mid(driverEnd, 5) == u"_EXT_";
    if (it == dataList.end() && !file) {
        const auto host = hostKeys.find(Key16(RootUpper(key)));
        if (host != hostKeys.end()) it = dataList.find(host->second);
    }
    return it == dataList.end() ? nullptr : &it->second;
}

void TImageManager::SetImageData(const uwstring& key, const char* bytes, int64_t length, int32_t kind) {
    // A length of zero passes and registers an empty entry.
    if (!bytes || length < 0) return;
    TImageData entry;
    entry.bytes = std::make_shared<const std::string>(bytes, static_cast<size_t>(length));
    entry.kind = kind;
    // When two keys differ only in case, both entries stay, but other spellings lead to the one
    // registered last.
    hostKeys[Key16(RootUpper(key))] = Key16(key);
    dataList[Key16(key)] = std::move(entry);
}

void TImageManager::Clear() {
    // Moved out first: a driver image being freed must not see a half-cleared registry.
    auto data = std::move(dataList);
    auto images = std::move(imageList);
    // A moved-from map has no guaranteed content, so each is cleared explicitly. The old entries
    // are freed when the locals go out of scope, after all three maps are empty.
    dataList.clear();
    hostKeys.clear();
    imageList.clear();
}

TImageBytes TImageManager::RequestImageData(const uwstring& key, const uwstring& name, int32_t& kind) {
    if (!dataResolver) return nullptr;
    // The host answers by registering bytes through the C interface, re-entering here.
    uwstring k(key), n(name);
    // The callback returns nothing; its answer is whatever it has stored under the key by the time
    // it returns. Without an entry, kind is left as the caller set it.
    dataResolver(k.getTerminatedBuffer(), n.getTerminatedBuffer());
    const TImageData* entry = FindData(key);
    if (!entry) return nullptr;
    kind = entry->kind;
    return entry->bytes;
}

uwstring TImageManager::SearchEngineFolders(const uwstring& partition, const uwstring& language,
                                            const uwstring& name) {
    // Names come from documents: confined to the search folders after expansion.
    uwstring relative = name;
    // Separators are unified first, so the check below judges the same text that is then searched.
    relative.findAndReplace(u"\\", u"/");
    if (relative.isEmpty() || LeavesSearchFolders(relative) || !IsPlainFolderName(partition)) return {};
    return FindFileInSearchPathForLanguage(partition, relative, language);
}

uwstring TImageManager::ResolveImagePath(const uwstring& partition, const uwstring& language, const uwstring& name,
                                         const uwstring& extensions) {
    uwstring path;
    try {
        // The listed order decides, not the extension in the name: "Logo.png" with "jpg,png" tries
        // "Logo.jpg" first. An empty list tries nothing and returns an empty path.
        for (const uwstring& extension : SplitExtensions(extensions)) {
            const uwstring candidate = ReplaceExtension(name, extension);
            path.remove();
            // An installed resolver replaces the engine's folder search altogether; a null answer
            // does not fall back to it.
            if (imageResolver) {
                uwstring p(partition), l(language), c(candidate), e(extensions);
                const char16_t* answer =
                    imageResolver(p.getTerminatedBuffer(), l.getTerminatedBuffer(), c.getTerminatedBuffer(),
                                  e.getTerminatedBuffer());
                if (answer) path = uwstring(answer);  // copied at once: the host may reuse its buffer
            } else {
                path = SearchEngineFolders(partition, language, candidate);
            }
            bool isFile = false;
            if (!path.isEmpty() && FileExists(path, isFile) && isFile) return path;
        }
    } catch (...) {
        // A failing search ends the lookup with what it had.
    }
    // This may be the last path tried although no file is there, so the caller has to test it
    // again.
    return path;
}

TImageBytes TImageManager::LoadImageStream(const uwstring& partition, const uwstring& language,
                                           const uwstring& name, const uwstring& driverId,
                                           const uwstring& extensions, int32_t& kind) {
    kind = kImageNone;
    const uwstring key = MakeKey(partition, language, name, driverId);
    if (const TImageData* entry = FindData(key)) {
        kind = entry->kind;
        return entry->bytes;
    }
    // These names are never looked for on disk.
    if (IsExtName(name)) return RequestImageData(key, name, kind);

    const uwstring path = ResolveImagePath(partition, language, name, extensions);
    bool isFile = false;
    if (path.isEmpty() || !FileExists(path, isFile) || !isFile) return nullptr;
    int64_t size = 0;
    std::string bytes;
    // An empty or unreadable file counts as not found. Failures store nothing, so the next request
    // searches again.
    if (!GetFileSizeOf(path, size) || size == 0 || !ReadFileToString(path, bytes) || bytes.empty()) return nullptr;
    TImageData entry;
    entry.bytes = std::make_shared<const std::string>(std::move(bytes));
    entry.extension = ExtensionOf(path);
    entry.kind = ImageKindFromExtension(entry.extension);
    kind = entry.kind;
    // Taken before the entry is moved into the map, which leaves its pointer empty.
    TImageBytes result = entry.bytes;
    dataList[Key16(key)] = std::move(entry);
    return result;
}

bool TImageManager::AddImageData(const uwstring& partition, const uwstring& language, const uwstring& name,
                                 const uwstring& driverId, const std::string& bytes) {
    const uwstring key = MakeNameKey(partition, language, name, driverId, false);
    // The first bytes under a key win: a second call changes nothing and returns false, unlike
    // SetImageData, which replaces.
    if (FindData(key)) return false;
    TImageData entry;
    entry.bytes = std::make_shared<const std::string>(bytes);
    entry.extension = ExtensionOf(name);
    entry.kind = ImageKindFromExtension(entry.extension);
    dataList[Key16(key)] = std::move(entry);
    return true;
}

std::shared_ptr<TPDFImage> TImageManager::CreateImage(const uwstring& partition, const uwstring& language,
                                                      const uwstring& name, const uwstring& driverId,
                                                      const uwstring& extensions) {
    const std::u16string key = Key16(MakeNameKey(partition, language, name, driverId, false));
    if (auto it = imageList.find(key); it != imageList.end()) return it->second;
    int32_t kind = kImageNone;
    TImageBytes bytes = LoadImageStream(partition, language, name, driverId, extensions, kind);
    // A failed load still yields an image, built from null bytes and kept like the others, so
    // later calls get it back without a new search until Clear.
    auto image = std::make_shared<TPDFImage>(bytes, kind, kind == kImageJPEG);
    // Looked up again: the host's callback may have cleared or filled the list meanwhile.
    imageList[key] = image;
    return image;
}

bool TImageManager::FindImageFile(const uwstring& partition, const uwstring& language, const uwstring& name,
                                  const uwstring& driverId, uwstring& resolvedName) {
    // The key the bytes were stored under: a name given with its extension finds them.
    const bool ext = IsExtName(name);
    // Looks only at what is already held: no file is read and no callback runs. If "Logo.png" was
    // loaded from a .jpg file, the resolved name is "Logo.jpg".
    const TImageData* entry = FindData(MakeKey(partition, language, name, driverId));
    if (!entry) return false;
    resolvedName = ext ? name : ReplaceExtension(name, entry->extension);
    return true;
}

bool TImageManager::FindImage(const uwstring& partition, const uwstring& language, const uwstring& name,
                              const uwstring& driverId, uwstring& resolvedName) {
    const uwstring key = MakeKey(partition, language, name, driverId);
    if (!FindData(key)) {
        int32_t kind = kImageNone;
        if (!LoadImageStream(partition, language, name, driverId, u"jpg,jpeg,bmp,png,tif,gif", kind)) return false;
    }
    // Looked up afresh, because the load above has just added the entry whose extension is needed.
    const TImageData* entry = FindData(key);
    if (!entry) return false;
    resolvedName = ReplaceExtension(name, entry->extension);
    return true;
}

TImageBytes TImageManager::RequestNamedImage(const uwstring& name, int32_t& kind) {
    kind = kImageNone;
    // Here the name is already a complete key, so it is used unchanged, and a miss sends the host
    // that key with an empty name.
    if (const TImageData* entry = FindData(name)) {
        kind = entry->kind;
        return entry->bytes;
    }
    return RequestImageData(name, uwstring(), kind);
}

std::unique_ptr<TDRV_Image> TImageManager::MakeDriverImage(const TImageBytes& bytes, int32_t kind) {
    // Builds a new image on each call, owned by the caller and not entered in imageList.
    return std::make_unique<TPDFImage>(bytes, kind, true);
}

}  // namespace qvt
