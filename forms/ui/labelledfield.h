#pragma once
// The field kinds that are one control with an optional caption label before it.

#include "core/numbers.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/fieldhelpers.h"

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace qv {

class TLabelledFieldBase : public TFormField {
public:
    TLabelledFieldBase(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame)
    {
    }
    ~TLabelledFieldBase() override
    {
        if (FControl)
            FControl->disconnect();
    }
    QWidget* Control() const override { return FControl; }
    QWidget* Label() const override { return FLabel; }
    void SetVisible(bool visible) override
    {
        if (FControl)
            FControl->setVisible(visible);
        if (FLabel)
            FLabel->setVisible(visible);
    }

protected:
    // The caption (when the label width is not 0) and the control after it, top units
    // below the line; the size both take.
    TLayoutSize Place(QWidget* control, QWidget* parent, TLayoutPoint pos, int height, int top = 0)
    {
        if (flwidth > 0)
            FLabel = MakeCaptionLabel(*this, parent, pos);
        FControl = control;
        control->setObjectName(QString::fromStdString(fid));
        control->setGeometry(pos.x + flwidth, pos.y + top, fwidth, height);
        if (!FFontName.empty() || !FFontSize.empty()) {
            QFont f = control->font();
            if (!FFontName.empty())
                f.setFamily(QString::fromStdString(FFontName));
            if (!FFontSize.empty())
                f.setPointSize(LayoutFontSize(FFontSize, f.pointSize()));
            control->setFont(f);
        }
        return {flwidth + fwidth, std::max(height, FLabel ? FLabel->height() + 3 : 0)};
    }
    void Changed()
    {
        FFrame->RunHandler([this] { ControlChange(); });
    }

    TdynamicFrame* FFrame;
    QPointer<QWidget> FControl;
    QPointer<QLabel> FLabel;
};

}  // namespace qv
