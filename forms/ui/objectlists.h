#pragma once
// Guest-list and role-list fields: lists filled by dragging guests or roles onto
// them; their values are the keys or role ids joined with "|".

namespace qv {

void RegisterObjectListFields();

}  // namespace qv
