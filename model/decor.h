#pragma once
// Free objects of a room: info labels, shapes, lines, pictures and texts, and the
// registration of their XML elements.

#include "model/infolabels.h"

namespace qv {

// Registers "label", "line", "rect", "rrect", "oval", "shape", "text" and
// "picture" with the object reader. RegisterGroupElements calls it.
void RegisterDecorElements();

// The attributes every kind writes through TQV_Object::WriteXMLAttributes besides
// its place: "label", "name", "description", "hint", "user" and "category".
void ReadCommonObjectAttributes(TQV_Object& obj, const TXmlAttributes& attrs);

} // namespace qv
