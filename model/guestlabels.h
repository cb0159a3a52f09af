#pragma once
// Guest names beside their seats and relation arrows between seated guests, drawn
// over any subtree of a room after the objects themselves, and the rectangle the
// names cover so that a rendering can be sized first.

#include "drawing/canvas.h"
#include "model/types.h"

namespace qv {

class TQV_Object;

// Moves L from a seat's centre to where its guest label goes for the seat's side
// and label position, r being the turn the offsets follow (radians). The sample
// labels of the table designer (sample = true) follow their segment's own turn on
// the left and right sides. h and v: the alignment of the text at the point.
void PlaceGuestLabel(TSeatOrientation orient, TSeatLabelPosition labelpos, double r, bool sample, TQVPointF& L,
                     TQVStringAlignment& h, TQVStringAlignment& v);
// The shared name-label string format of that alignment.
IQVStringFormatPtr NameLabelFormat(TQVStringAlignment h, TQVStringAlignment v);

// Relation lines and guest labels of every occupied seat under obj; x and y are the
// canvas offset of the drawing. With cliprect (obj's coordinates), labels of seats far
// outside it are not drawn.
void DrawGuestOverlay(TQV_Object& obj, const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                      const TQVRect* cliprect = nullptr);
// What the labels of the subtree cover, relative to obj's room position;
// (0, 0, 0, 0) when no label is shown.
TQVRect GetGuestLabelBounds(TQV_Object& obj, const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions);

} // namespace qv
