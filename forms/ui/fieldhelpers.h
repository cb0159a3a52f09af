#pragma once
// Pieces the field kinds share: the caption label and validation on leaving.

#include "forms/pagelayout.h"

class QLabel;
class QWidget;

namespace qv {

class TdynamicFrame;
class TFormFieldBase;

// The caption at (x, y + 3), label width wide.
QLabel* MakeCaptionLabel(const TFormFieldBase& field, QWidget* parent, TLayoutPoint pos);
// Validates the field once the focus has moved to another control of the window.
void ValidateWhenLeft(TdynamicFrame* frame, TFormFieldBase* field, QWidget* control);

}  // namespace qv
