#pragma once
// Fields that embed a whole widget: the field selection box, the transfer buttons
// and the grid with its column fields.

namespace qv {

void RegisterCompositeFields();

}  // namespace qv
