#include "forms/ui/compositefields.h"

#include "forms/ui/fieldselbox.h"
#include "forms/ui/labelledfield.h"
#include "forms/ui/listactions.h"

#include <QAbstractItemView>
#include <QListWidget>

namespace qv {

namespace {

// The field selection box; "@fieldmap" names the local field holding the mapping
// its captions follow.
class TFieldSelField : public TLabelledFieldBase {
public:
    explicit TFieldSelField(const TFieldCreateParams& p)
        : TLabelledFieldBase(p), FFieldMapName(FormAttribute(p.attribs, "fieldmap"))
    {
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* box = new TFieldSelListBox(parent);
        box->OnChange = [this] { Changed(); };
        return Place(box, parent, pos, fheight > 0 ? fheight : box->height());
    }
    TFieldSelListBox* Box() const { return static_cast<TFieldSelListBox*>(FControl.data()); }
    void SetData(const std::string& value) override
    {
        if (!Box())
            return;
        Box()->SetFields(value);
        Box()->SetfieldMapping(FFieldMapName.empty() ? std::string() : FHost.FormLocalData().GetField(FFieldMapName));
    }
    std::string GetData() const override { return Box() ? Box()->GetFields() : std::string(); }
    void UpdateControlState() override
    {
        if (Box())
            Box()->CheckList()->setEnabled(Editable());
    }
    bool SetFocus() override
    {
        if (!Box() || !Box()->CheckList()->isEnabled() || !Box()->isVisible())
            return false;
        Box()->CheckList()->setFocus();
        return true;
    }

private:
    std::string FFieldMapName;
};

// The "->" and "<-" buttons between a list-box field and a list-view field.
class TTransferButtonsField : public TFormField {
public:
    explicit TTransferButtonsField(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, 0, p.desc, p.attribs), FFrame(p.frame),
          FLeftFieldID(FormAttribute(p.attribs, "left-field")), FRightFieldID(FormAttribute(p.attribs, "right-field"))
    {
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FButtons = new TTransferButtonFrame(parent);
        FButtons->setObjectName(QString::fromStdString(fid));
        TdynamicFrame* frame = FFrame;
        FButtons->SetFieldLookup([frame](const std::string& id) { return frame->GetField(id); });
        FButtons->SetLeftField(FLeftFieldID);
        FButtons->SetRightField(FRightFieldID);
        FButtons->setGeometry(pos.x, pos.y, fwidth, 55);
        return {fwidth, 55};
    }
    QWidget* Control() const override { return nullptr; }
    TTransferButtonFrame* Buttons() const { return FButtons; }
    // Binding comes after the layout pass, when both list fields have their views.
    void SetData(const std::string&) override
    {
        if (!FButtons || FWatching)
            return;
        auto view = [this](const std::string& id) -> QAbstractItemView* {
            auto* f = dynamic_cast<TFormField*>(FFrame->GetField(id));
            return f ? qobject_cast<QAbstractItemView*>(f->Control()) : nullptr;
        };
        FButtons->WatchViews(view(FLeftFieldID), view(FRightFieldID));
        FWatching = true;
    }
    std::string GetData() const override { return {}; }
    void SetVisible(bool visible) override
    {
        if (FButtons)
            FButtons->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FButtons)
            FButtons->setEnabled(Editable());
    }
    bool SetFocus() override { return false; }

private:
    TdynamicFrame* FFrame;
    std::string FLeftFieldID, FRightFieldID;
    QPointer<TTransferButtonFrame> FButtons;
    bool FWatching = false;
};

}  // namespace

void RegisterCompositeFields()
{
    RegisterFormFieldKind(fftFieldSel, [](const TFieldCreateParams& p) { return std::make_unique<TFieldSelField>(p); });
    RegisterFormFieldKind(fftTransferButtons,
                          [](const TFieldCreateParams& p) { return std::make_unique<TTransferButtonsField>(p); });
}

}  // namespace qv
