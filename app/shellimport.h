#pragma once
// The guest and group import settings: kept in the user settings between runs, in the
// import data set while the program runs. Separator and quote characters are stored
// as hexadecimal text so that a tab or a blank survives the settings file.

namespace qv {

class TCustomIniFile;
class TGenericDataSet;

// "Import Settings" into the IMP_ fields, and each section of the column-map file
// (columnMaps) into IMP_IMPORTMAP_<SECTION> as the comma list of its lines.
void LoadImportSettings(const TCustomIniFile& user, const TCustomIniFile& columnMaps, TGenericDataSet& importData);
// The same for "Group Import Settings" (IMP_GROUP fields).
void LoadGroupImportSettings(const TCustomIniFile& user, const TCustomIniFile& columnMaps,
                             TGenericDataSet& importData);
void SaveImportSettings(TCustomIniFile& user, const TGenericDataSet& importData);
void SaveGroupImportSettings(TCustomIniFile& user, const TGenericDataSet& importData);

} // namespace qv
