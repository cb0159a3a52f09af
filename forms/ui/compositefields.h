#pragma once
// Fields that embed a whole widget: the field selection box and the transfer buttons.

namespace qv {

void RegisterCompositeFields();

}  // namespace qv
