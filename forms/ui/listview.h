#pragma once
// List-view fields: a table of rows whose columns are comma lists in the form's
// local data (LISTVIEW), and a read-only table of records given as a JSON array
// (DBLISTVIEW).

#include <string>

namespace qv {

class TFormField;
class TFormFieldBase;

void RegisterListViewFields();

// The column object named id of a list-view or database list-view field; nullptr
// for another field or an id that is no column of it.
TFormField* ListViewColumn(TFormFieldBase* field, const std::string& id);

}  // namespace qv
