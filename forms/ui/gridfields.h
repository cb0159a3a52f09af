#pragma once
// The relation grid and condition grid fields.

namespace qv {

void RegisterGridFields();

}  // namespace qv
