// A PostScript printer description (PPD) file read into a table of features keyed by main
// keyword and option ("*InputSlot Upper"). The reader is loose: it keeps every statement
// it can split, without checking keywords.
#pragma once

#include <cstdint>
#include <vector>

#include "api/hashtable.h"
#include "api/hostsetup.h"
#include "api/uwstring.h"

namespace qvt {

struct TPPDFeature {
    enum Kind : int32_t { NoValue = 0, Quoted = 1, QuotedWithOption = 2, Symbol = 3, Unquoted = 4 };
    uwstring keyword;  // with its "*"
    uwstring option;
    uwstring translation;
    uwstring value;
    int32_t kind = NoValue;
};

class TPPDFile : public IPPDFile {
public:
    TPPDFile();
    ~TPPDFile() override;

    // Sets the path and reads the file; false (loadError set) when it exists and cannot be
    // read. A missing file leaves the table empty and is no error.
    bool Load(const uwstring& path) override;
    // Reads the file at path; throws load_error when it exists and cannot be read.
    void Load();
    // Reads statements from text already split into lines.
    void LoadLines(const std::vector<uwstring>& lines);
    uwstring LoadError() const override { return loadError; }

    // The feature stored under "*keyword option" (case ignored), or null.
    const TPPDFeature* Find(const uwstring& keyword, const uwstring& option) const;
    // Its value, empty when there is none.
    uwstring GetCode(const uwstring& keyword, const uwstring& option) const;

    bool keywordDone = false;
    bool optionDone = false;
    uwstring path;
    TUWHashMap<TPPDFeature*> features{500};
    uwstring loadError;

private:
    // Parses the statement starting at lines[index]; returns the index of the next unread line.
    size_t ParseStatement(const std::vector<uwstring>& lines, size_t index, TPPDFeature& feature);
};

// Makes the library read printer descriptions with TPPDFile.
void RegisterPPDReader();

}  // namespace qvt
