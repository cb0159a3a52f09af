// Seams of the library-wide exports to subsystems built later: the page-setup converter
// and the printer descriptions. Each registers itself when it exists; until then the
// exports answer as with nothing found.
#pragma once

#include <memory>

#include "api/uwstring.h"

namespace qvt {

// Converts a page-setup file into document-style XML.
class IXsiConverter {
public:
    virtual ~IXsiConverter() = default;
    // Empties result, converts the named file into it; false (and error, when given, set)
    // when it cannot.
    virtual bool Convert(const uwstring& name, uwstring& result, uwstring* error) = 0;
};

// Not owned; null removes it.
void SetXsiConverter(IXsiConverter* converter);
IXsiConverter* GetXsiConverter();

// A printer description as the cache holds it.
class IPPDFile {
public:
    virtual ~IPPDFile() = default;
    // Reads the file; false when it cannot be read.
    virtual bool Load(const uwstring& path) = 0;
    // Why the last Load failed.
    virtual uwstring LoadError() const { return uwstring(); }
};

using TPPDFileFactory = std::unique_ptr<IPPDFile> (*)();
void SetPPDFileFactory(TPPDFileFactory factory);

// The printer description of a name, read once and cached under the name (ignoring case);
// null when no factory is set or the file is not found. Only files inside the folders of
// the global property "PPDPATH" are read: a name with ".." or an absolute path elsewhere
// finds nothing. A file found that cannot be read is not cached; error then receives why.
IPPDFile* GetPPDFile(const uwstring& name, uwstring* error = nullptr);
// Frees the cached descriptions (library unload).
void ClearPPDCache();

}  // namespace qvt
