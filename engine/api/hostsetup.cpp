#include "api/hostsetup.h"

#include <map>
#include <string>

#include "api/docmanager.h"
#include "api/files.h"

namespace qvt {

namespace {

IXsiConverter* g_xsiConverter = nullptr;
TPPDFileFactory g_ppdFactory = nullptr;

// Plain storage: the library's teardown may run after its C++ static objects are gone.
std::map<std::u16string, std::unique_ptr<IPPDFile>>* g_ppdCache = nullptr;

std::u16string CacheKey(const uwstring& name) {
    icu::UnicodeString upper(name);
    upper.toUpper(icu::Locale::getRoot());
    return std::u16string(upper.getBuffer(), static_cast<size_t>(upper.length()));
}

std::string FolderPrefix(uwstring folder) {
    Unquote(folder);
    folder.findAndReplace(u"\\", u"/");
    std::string f = folder.ToUTF8();
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

// An absolute path counts only when it lies in one of the folders and has no ".." part.
bool InsideFolders(const uwstring& folders, uwstring path) {
    path.findAndReplace(u"\\", u"/");
    const std::string p = path.ToUTF8();
    if (p.find("/../") != std::string::npos || p.ends_with("/..")) return false;
    int32_t start = 0;
    for (int32_t i = 0; i <= folders.length(); ++i) {
        if (i < folders.length() && folders.charAt(i) != u';' && folders.charAt(i) != u',') continue;
        const std::string prefix = FolderPrefix(folders.tempSubString(start, i - start));
        start = i + 1;
        if (prefix.size() > 1 && p.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

}  // namespace

void SetXsiConverter(IXsiConverter* converter) { g_xsiConverter = converter; }
IXsiConverter* GetXsiConverter() { return g_xsiConverter; }

void SetPPDFileFactory(TPPDFileFactory factory) { g_ppdFactory = factory; }

IPPDFile* GetPPDFile(const uwstring& name, uwstring* error) {
    if (!g_ppdCache) g_ppdCache = new std::map<std::u16string, std::unique_ptr<IPPDFile>>();
    const std::u16string key = CacheKey(name);
    if (auto it = g_ppdCache->find(key); it != g_ppdCache->end()) return it->second.get();
    if (!g_ppdFactory || name.isEmpty()) return nullptr;

    bool found = false;
    const uwstring folders = PrintManager().GetGlobalProperty(u"PPDPATH", found);
    uwstring path = name;
    if (IsAbsolutePath(path)) {
        if (!InsideFolders(folders, path)) return nullptr;
    } else {
        path = FindFileInPathList(folders, name);  // refuses names that leave the folders
        if (path.isEmpty()) return nullptr;
    }
    bool isFile = false;
    if (!FileExists(path, isFile) || !isFile) return nullptr;
    std::unique_ptr<IPPDFile> file = g_ppdFactory();
    if (!file) return nullptr;
    if (!file->Load(path)) {
        if (error) *error = file->LoadError();
        return nullptr;
    }
    IPPDFile* raw = file.get();
    (*g_ppdCache)[key] = std::move(file);
    return raw;
}

void ClearPPDCache() {
    delete g_ppdCache;
    g_ppdCache = nullptr;
}

}  // namespace qvt
