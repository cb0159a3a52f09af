#pragma once
// Combos, amounts, sliders, colours, free-text combos, hidden values and the
// render area.

#include "forms/ui/dynframe.h"
#include "ui/controls/panels.h"

namespace qv {

void RegisterValueFields();

// The framed panel a host draws a live preview on, with the values being edited.
class TRenderArea : public TchdXPPanel {
public:
    TRenderArea(QWidget* parent, TFormField* field) : TchdXPPanel(parent), FField(field) {}
    // The form's local data; none without a field. Read only.
    TGenericDataSet* GetFormDataset() const;
    TRenderProc OnPaint;
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TFormField* FField;
    int FPaintCount = 0;
};

}  // namespace qv
