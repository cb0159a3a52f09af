#pragma once
// List-view fields: a table of rows whose columns are comma lists in the form's
// local data (LISTVIEW), and a read-only table of records given as a JSON array
// (DBLISTVIEW).

namespace qv {

void RegisterListViewFields();

}  // namespace qv
