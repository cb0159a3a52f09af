/*
 * Two tables tie each settings key to a field of the import data set, with the kind of its value
 * and a default, and one load and one save routine walk either table. Loading goes from the ini
 * file through the kind's conversion into the data set, then copies the column maps; saving runs
 * the other way and leaves the column maps alone. The four public functions only pick the section
 * and its table, so a new setting of a known kind needs just a new row.
 */
#include "app/shellimport.h"

#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/texts.h"

#include <span>
#include <string>
#include <vector>

namespace qv {

namespace {

// How a value is kept in the ini file; loading turns all three into strings, Bool into "1" or "0".
enum class TImportKeyKind { Hex, Text, Bool };

struct TImportKey {
    const char* Key;
    const char* Field;
    TImportKeyKind Kind;
    // Plain text, also for Hex keys, which are converted on load and save. Bool keys do not
    // consult it: they fall back to false.
    const char* Default;
};

constexpr TImportKey kGuestImportKeys[] = {
    {"FieldSeparator", "IMP_FIELDSEP", TImportKeyKind::Hex, ","},
    {"QuoteChar", "IMP_QUOTECHAR", TImportKeyKind::Hex, ""},
    {"ColMapping", "IMP_COLMAPPING", TImportKeyKind::Text, ""},
    {"SkipHeader", "IMP_IGNOREFIRST", TImportKeyKind::Bool, "0"},
    {"GenerateEscorts", "IMP_GENERATEESCORTS", TImportKeyKind::Bool, "0"},
    {"ImportAutoNameMask", "IMP_GENERATENAMEMASK", TImportKeyKind::Text, ""},
    {"GenerateGroups", "IMP_ADDESCORTTOGROUP", TImportKeyKind::Bool, "0"},
    {"UpdateExisting", "IMP_UPDATEEXISTING", TImportKeyKind::Bool, "0"},
    {"UpdateMatch", "IMP_MATCHCOLUMNS", TImportKeyKind::Text, "SURNAME,FIRSTNAME"},
};

constexpr TImportKey kGroupImportKeys[] = {
    {"FieldSeparator", "IMP_GROUPFIELDSEP", TImportKeyKind::Hex, ","},
    {"QuoteChar", "IMP_GROUPQUOTECHAR", TImportKeyKind::Hex, ""},
    {"ColMapping", "IMP_GROUPCOLMAPPING", TImportKeyKind::Text, ""},
    {"SkipHeader", "IMP_GROUPIGNOREFIRST", TImportKeyKind::Bool, "0"},
};

void LoadImportKeys(const TCustomIniFile& user, const char* section, std::span<const TImportKey> keys,
                    const TCustomIniFile& columnMaps, TGenericDataSet& importData)
{
    for (const TImportKey& k : keys) {
        std::string value;
        switch (k.Kind) {
        case TImportKeyKind::Hex:
            try {
                // The default goes in encoded because the result is decoded in either case: a
                // missing FieldSeparator has its comma encoded and decoded back to a comma.
                value = HexToString(user.ReadString(section, k.Key, StringToHex(k.Default)));
            } catch (const EConvertError&) {
                // A hand-edited value that is no hex text: the default, not a failed start.
                TQVLogger::Log(std::string(section) + "/" + k.Key + ": not hexadecimal, default used");
                value = k.Default;
            }
            break;
        case TImportKeyKind::Text: value = user.ReadString(section, k.Key, k.Default); break;
        case TImportKeyKind::Bool: value = user.ReadBool(section, k.Key, false) ? "1" : "0"; break;
        }
        importData.SetField(k.Field, value);
    }
    std::vector<std::string> sections;
    columnMaps.ReadSections(sections);
    for (const std::string& s : sections) {
        std::vector<std::string> lines;
        columnMaps.ReadSectionValues(s, lines);
        // The upper-casing makes the field name independent of the spelling in the file: [Guests]
        // fills IMP_IMPORTMAP_GUESTS. Sections that differ only in letter case share one field.
        importData.SetField("IMP_IMPORTMAP_" + UpperAscii(s), ListToCommaText(lines));
    }
}

void SaveImportKeys(TCustomIniFile& user, const char* section, std::span<const TImportKey> keys,
                    const TGenericDataSet& importData)
{
    for (const TImportKey& k : keys) {
        switch (k.Kind) {
        // The default stands in before the encoding, so a missing field still writes a value that
        // loading can decode.
        case TImportKeyKind::Hex: user.WriteString(section, k.Key, StringToHex(importData.GetField(k.Field, k.Default))); break;
        case TImportKeyKind::Text: user.WriteString(section, k.Key, importData.GetField(k.Field, "")); break;
        case TImportKeyKind::Bool: user.WriteBool(section, k.Key, importData.GetFieldAsBoolean(k.Field, false)); break;
        }
    }
}

} // namespace

void LoadImportSettings(const TCustomIniFile& user, const TCustomIniFile& columnMaps, TGenericDataSet& importData)
{
    LoadImportKeys(user, "Import Settings", kGuestImportKeys, columnMaps, importData);
}

void LoadGroupImportSettings(const TCustomIniFile& user, const TCustomIniFile& columnMaps,
                             TGenericDataSet& importData)
{
    LoadImportKeys(user, "Group Import Settings", kGroupImportKeys, columnMaps, importData);
}

void SaveImportSettings(TCustomIniFile& user, const TGenericDataSet& importData)
{
    SaveImportKeys(user, "Import Settings", kGuestImportKeys, importData);
}

void SaveGroupImportSettings(TCustomIniFile& user, const TGenericDataSet& importData)
{
    SaveImportKeys(user, "Group Import Settings", kGroupImportKeys, importData);
}

} // namespace qv
