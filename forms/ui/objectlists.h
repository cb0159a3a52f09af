#pragma once
// Guest-list and role-list fields: lists filled by dragging guests or roles onto
// them; their values are the keys or role ids joined with "|". And the image-list
// field, one picture of a table chosen by the value.

namespace qv {

void RegisterObjectListFields();

}  // namespace qv
