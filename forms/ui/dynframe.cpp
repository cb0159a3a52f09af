#include "forms/ui/dynframe.h"

#include "core/logger.h"
#include "core/colornames.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "platform/xmlparser.h"
#include "ui/controls/panels.h"
#include "ui/dialogs/prompts.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace qv {

namespace {

std::map<int, TFormFieldFactory>& Factories()
{
    static std::map<int, TFormFieldFactory> f;
    return f;
}

QFont ToQFont(const TLayoutFont& f)
{
    QFont q(QString::fromStdString(f.name));
    q.setPixelSize(std::max(1, int(std::lround(f.size * 96.0 / 72.0))));  // texts are sized at 96 dpi
    q.setBold(f.bold);
    return q;
}

struct QtMetrics : ITextMetrics {
    TLayoutSize Measure(const std::string& text, const TLayoutFont& font) override
    {
        QFontMetrics fm(ToQFont(font));
        return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
    }
};

}  // namespace

void RegisterFormFieldKind(TFormFieldType type, TFormFieldFactory factory) { Factories()[type] = std::move(factory); }

// A page, the bottom panel or the form level: its items and fields.
struct TFormPageData : IQVDependentPage {
    TdynamicFrame* frame = nullptr;
    std::string id, description;
    QWidget* panel = nullptr;
    QScrollArea* scroll = nullptr;
    int tab = -1;
    std::vector<TLayoutItem> items;
    std::vector<std::unique_ptr<TFormField>> fields;
    TLayoutMargins margins;
    TLayoutSize size;
    std::unique_ptr<TFieldConditions> tabEnabled, tabVisible;
    QColor color;

    void UpdateTabEnabled() override
    {
        if (tabEnabled && tab >= 0)
            frame->PageControl()->setTabEnabled(tab, tabEnabled->Evaluate(*frame));
    }
    void UpdateTabVisible() override
    {
        if (tabVisible && tab >= 0)
            frame->PageControl()->setTabVisible(tab, tabVisible->Evaluate(*frame));
    }
    void Layout()
    {
        QtMetrics metrics;
        size = LayoutPage(items, margins, {}, metrics, [&](TLayoutItem& item) {
            return fields[size_t(item.field)]->Instantiate(panel, item.pos);
        });
        for (const TLayoutItem& item : items) {
            if (item.kind == TLayoutKind::Text && !item.IsLineBreak()) {
                auto* l = new QLabel(QString::fromStdString(item.text), panel);
                l->setFont(ToQFont(item.font));
                l->move(item.pos.x, item.pos.y);
                l->adjustSize();
            } else if (item.kind == TLayoutKind::Bevel) {
                const TLayoutRect r = BevelFrame(item);
                auto* f = new QFrame(panel);
                f->setFrameShape(QFrame::Box);
                f->setFrameShadow(QFrame::Sunken);
                f->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
                f->lower();
                if (!item.text.empty()) {
                    auto* c = new QLabel(QString::fromStdString(item.text), panel);
                    c->setAutoFillBackground(true);
                    c->setStyleSheet("color: navy;");
                    c->move(item.pos.x, item.pos.y);
                    c->adjustSize();
                }
            }
        }
        panel->resize(size.cx, size.cy);
        panel->setMinimumSize(size.cx, size.cy);
    }
};

// ---- Simple fields --------------------------------------------------------------------

namespace {

class TSimpleField : public TFormField {
public:
    TSimpleField(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame),
          FAlignRight(XmlSameName(FormAttribute(p.attribs, "align"), "right")),
          FDefault(TextToBool(FormAttribute(p.attribs, "default"), false)),
          FLineCount(TextToInt(FormAttribute(p.attribs, "linecount")))
    {
    }
    ~TSimpleField() override
    {
        if (FControl)
            FControl->disconnect();
    }

    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        const int x = pos.x + flwidth, y = pos.y;
        const int h = std::max(fheight, 20);
        if (FType != fftLabel && FType != fftButton && flwidth > 0) {
            FLabel = new QLabel(QString::fromStdString(fdesc), parent);
            FLabel->setGeometry(pos.x, pos.y + 3, flwidth, 16);
            FLabel->setWordWrap(flwordwrap);
        }
        switch (FType) {
        case fftBlock: {
            auto* m = new QPlainTextEdit(parent);
            const int lines = FLineCount > 0 ? FLineCount : 0;
            m->setGeometry(x, y, fwidth, lines ? QFontMetrics(m->font()).height() * lines + 6 : h);
            m->setReadOnly(freadonly);
            QObject::connect(m, &QPlainTextEdit::textChanged, m, [this] { ControlChange(); });
            FControl = m;
            break;
        }
        case fftCheck: {
            auto* c = new QCheckBox(parent);
            c->setGeometry(x, y, fwidth, 20);
            QObject::connect(c, &QCheckBox::toggled, c, [this] { ControlChange(); });
            FControl = c;
            break;
        }
        case fftLabel: {
            auto* l = new QLabel(QString::fromStdString(fdesc), parent);
            l->setAlignment(FAlignRight ? Qt::AlignRight : Qt::AlignLeft);
            l->setGeometry(x, y, fwidth, QFontMetrics(l->font()).height() + 4);
            FControl = l;
            break;
        }
        case fftButton: {
            auto* b = new QPushButton(QString::fromStdString(fdesc), parent);
            b->setGeometry(x, y, fwidth, fheight >= 25 ? fheight : 24);
            b->setDefault(FDefault);
            if (QAction* a = FFrame->FindAction(fid)) {
                QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
                b->setEnabled(a->isEnabled());
                QObject::connect(a, &QAction::changed, b, [b, a] { b->setEnabled(a->isEnabled()); });
            }
            FControl = b;
            break;
        }
        default: {
            auto* e = new QLineEdit(parent);
            e->setGeometry(x, y, fwidth, h);
            if (FType == fftPassword)
                e->setEchoMode(QLineEdit::Password);
            if (fmaxlength > 0)
                e->setMaxLength(fmaxlength);
            QObject::connect(e, &QLineEdit::textChanged, e, [this] { ControlChange(); });
            QObject::connect(e, &QLineEdit::editingFinished, e, [this] { FFrame->ValidateField(*this); });
            FControl = e;
            break;
        }
        }
        FControl->setObjectName(QString::fromStdString(fid));
        UpdateControlState();
        const QRect r = FControl->geometry();
        return {flwidth + r.width(), std::max(r.height(), FLabel ? 19 : 0)};
    }

    QWidget* Control() const override { return FControl; }

    std::string GetData() const override
    {
        if (auto* e = qobject_cast<QLineEdit*>(FControl))
            return e->text().toStdString();
        if (auto* m = qobject_cast<QPlainTextEdit*>(FControl))
            return m->toPlainText().toStdString();
        if (auto* c = qobject_cast<QCheckBox*>(FControl))
            return c->isChecked() ? "1" : "0";
        return FValue;
    }
    void SetData(const std::string& v) override
    {
        FValue = v;
        const QString q = QString::fromStdString(v);
        if (auto* e = qobject_cast<QLineEdit*>(FControl)) {
            QSignalBlocker b(e);
            e->setText(q);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(FControl)) {
            QSignalBlocker b(m);
            m->setPlainText(q);
        } else if (auto* c = qobject_cast<QCheckBox*>(FControl)) {
            {
                QSignalBlocker b(c);
                c->setChecked(TextToBool(v, false));
            }
            ControlChange();  // binding stores "1" or "0"
        }
    }
    void SetVisible(bool visible) override
    {
        if (FControl)
            FControl->setVisible(visible);
        if (FLabel)
            FLabel->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FControl && FType != fftButton && FType != fftLabel)
            FControl->setEnabled(Editable());
    }
    void UpdateError() override
    {
        if (FControl)
            FControl->setStyleSheet(ferror ? "color: red;" : "");
    }

private:
    TdynamicFrame* FFrame;
    QPointer<QWidget> FControl;
    QPointer<QLabel> FLabel;
    std::string FValue;
    bool FAlignRight;
    bool FDefault;
    int FLineCount;
};

}  // namespace

void RegisterSimpleFields()
{
    for (TFormFieldType t : {fftText, fftPassword, fftBlock, fftCheck, fftLabel, fftButton, fftFilePath})
        RegisterFormFieldKind(t, [](const TFieldCreateParams& p) { return std::make_unique<TSimpleField>(p); });
}

void RegisterDynamicForms()
{
    RegisterSimpleFields();
    SetDynamicFrameFactory([](QWidget* owner) -> IQVDynamicFrame* { return new TdynamicFrame(owner); });
}

// ---- Frame ---------------------------------------------------------------------------

TdynamicFrame::TdynamicFrame(QWidget* owner) : IQVDynamicFrame(owner)
{
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new TFlatPageControl(this);
    PageControl1->hide();
    layout->addWidget(PageControl1, 1);
    auto make = [this](const char* name, const char* caption) {
        auto* a = new QAction(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", caption, caption)), this);
        a->setObjectName(name);
        return a;
    };
    FApply = make("APPLYBUTTON", "APPLYBUTTON");
    FRevert = make("CANCELBUTTON", "CANCELBUTTON");
    FClear = make("CLEARBUTTON", "CLEARBUTTON");
    connect(FApply, &QAction::triggered, this, [this] { ApplyData(); });
    connect(FRevert, &QAction::triggered, this, [this] { RevertData(); });
    connect(FClear, &QAction::triggered, this, [this] { ClearData(); });
    ConfirmClear = [] { return PromptOkCancel("CONFIRM_FORM_CLEAR") == QMessageBox::Ok; };
    AskLeave = [](const std::string& msgid) { return PromptYesNoCancel(msgid); };
    UpdateActions();
}

TdynamicFrame::~TdynamicFrame() { ClearForm(); }

void TdynamicFrame::LoadForm2(const std::string& formId)
{
    FFrameName = formId;
    FXmlForm = std::make_unique<TQV_Form>(formId);
}

void TdynamicFrame::ClearForm()
{
    FUpdateMap.Clear();
    FPageUpdateMap.Clear();
    FCurrentField = nullptr;
    FCurrentPage = nullptr;
    while (PageControl1->count() > 0) {
        QWidget* w = PageControl1->widget(0);
        PageControl1->removeTab(0);
        delete w;
    }
    FPages.clear();
    auto drop = [](std::unique_ptr<TFormPageData>& p) {
        if (p) {
            p->fields.clear();
            delete p->panel;
            p.reset();
        }
    };
    drop(FFormLevel);
    drop(FBottomPanel);
    PageControl1->hide();
}

TFormPageData* TdynamicFrame::CurrentTarget()
{
    if (FCurrentPage)
        return FCurrentPage;
    if (!FFormLevel) {
        FFormLevel = std::make_unique<TFormPageData>();
        FFormLevel->frame = this;
        FFormLevel->margins = FMargins;
        FFormLevel->panel = new QWidget(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, FFormLevel->panel);
    }
    return FFormLevel.get();
}

void TdynamicFrame::BuildForm()
{
    if (FHandlerDepth > 0) {
        // A field's handler asked for it: its controls must outlive the handler.
        FRebuildPending = true;
        return;
    }
    ClearForm();
    FBuildError.clear();
    FCurrentFont = TLayoutFont();
    if (!FXmlForm)
        return;
    try {
        FXmlForm->Execute(*this);
    } catch (const EFormError& e) {
        // Nothing half-built stays: the caller shows the error.
        ClearForm();
        FBuildError = e.what();
        throw;
    }
    if (FFormLevel)
        FFormLevel->Layout();
    for (auto& p : FPages)
        p->Layout();
    if (FBottomPanel) {
        FBottomPanel->Layout();
        FBottomPanel->panel->setFixedHeight(std::max(FBottomPanel->size.cy, 40));
    }
    for (auto& p : FPages) {
        p->UpdateTabEnabled();
        p->UpdateTabVisible();
    }
}

void TdynamicFrame::QVFormsStartElement(const std::string& name, const std::vector<std::string>& attribs)
{
    auto attr = [&](const char* n) { return FormAttribute(attribs, n); };
    const std::string n = UpperAscii(name);
    if (n == "FORM") {
        FCaption = attr("caption");
        FMargins = {TextToInt(attr("left-margin")), TextToInt(attr("top-margin")), TextToInt(attr("right-margin")),
                     TextToInt(attr("bottom-margin"))};
        FPopup = QPoint(TextToInt(attr("left")), TextToInt(attr("top")));
        FMinSize = QSize(TextToInt(attr("min-width")), TextToInt(attr("min-height")));
    } else if (n == "FORM-TITLE") {
        for (const std::string& a : attribs)
            if (a.rfind("title=", 0) == 0)
                FCaption = a.substr(6);
    } else if (n == "PAGE" || n == "BOTTOM-PANEL") {
        auto page = std::make_unique<TFormPageData>();
        page->frame = this;
        page->id = attr("id");
        page->description = attr("description");
        page->margins = FMargins;
        page->panel = new QWidget;
        page->panel->setAutoFillBackground(true);
        if (const std::string c = attr("bkgcolor"); !c.empty()) {
            uint32_t bgr = 0;
            if (!ColorNameToColor(c, bgr))
                throw EFormError("page \"" + page->id + "\": no colour \"" + c + "\"");
            QPalette pal = page->panel->palette();
            pal.setColor(QPalette::Window, QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)));
            page->panel->setPalette(pal);
        }
        if (n == "BOTTOM-PANEL") {
            page->panel->setParent(this);
            layout()->addWidget(page->panel);
            FBottomPanel = std::move(page);
            FCurrentPage = FBottomPanel.get();
        } else {
            PageControl1->show();
            page->scroll = new QScrollArea;
            page->scroll->setFrameShape(QFrame::NoFrame);
            page->scroll->setWidget(page->panel);
            page->tab = PageControl1->addTab(page->scroll, QString::fromStdString(TranslateFormDescription(FFrameName, page->description)));
            if (page->description.empty())
                PageControl1->setTabVisible(page->tab, false);
            const std::string tv = attr("tab-visible"), te = attr("tab-enabled");
            if (XmlSameName(tv, "false"))
                PageControl1->setTabVisible(page->tab, false);
            else if (!tv.empty() && !XmlSameName(tv, "true")) {
                page->tabVisible = std::make_unique<TFieldConditions>(tv);
                page->tabVisible->RegisterPageUpdate(FPageUpdateMap, page.get());
            }
            if (XmlSameName(te, "false"))
                PageControl1->setTabEnabled(page->tab, false);
            else if (!te.empty()) {
                page->tabEnabled = std::make_unique<TFieldConditions>(te);
                page->tabEnabled->RegisterPageUpdate(FPageUpdateMap, page.get());
            }
            FPages.push_back(std::move(page));
            FCurrentPage = FPages.back().get();
        }
    } else if (n == "FIELD") {
        FCurrentField = nullptr;
        TFormPageData* target = CurrentTarget();
        const TFormFieldType type = StrToFieldType(attr("type"));
        if (FieldTypeMakesNothing(type))
            return;
        const bool hasDesc = HasFormAttribute(attribs, "description");
        const std::string desc = TranslateFormDescription(FFrameName, attr("description"));
        if (desc.empty() && (target == FFormLevel.get() || hasDesc))
            return;
        auto it = Factories().find(type);
        if (it == Factories().end()) {
            TQVLogger::Log("form " + FFrameName + ": no field of type " + FieldTypeName(type) + " for \"" +
                           attr("id") + "\"");
            return;
        }
        const TFieldCreateParams p{this, attr("id"), type, TextToInt(attr("width")),
                                   FieldLabelWidth(type, TextToInt(attr("label-width"))), desc, attribs};
        std::unique_ptr<TFormField> field = it->second(p);
        if (!field)
            return;
        FCurrentField = field.get();
        TLayoutItem item;
        item.kind = TLayoutKind::Field;
        item.field = int(target->fields.size());
        target->items.push_back(item);
        target->fields.push_back(std::move(field));
    } else if (n == "OPTION") {
        if (FCurrentField)
            FCurrentField->Options().AddOption(OptionChoiceValue(attr("choice"), attr("group"), attr("group-title")),
                                               attr("display"));
    } else if (n == "OPTIONS") {
        if (FCurrentField)
            for (const std::string& c : ValueSetChoices(attr("choice-set"), TextToBool(attr("sorted"), false)))
                FCurrentField->Options().AddOption(c, "");
    } else {
        TLayoutItem item;
        if (n == "BEVEL") {
            item.kind = TLayoutKind::Bevel;
            item.text = attr("caption");
            item.size = {TextToInt(attr("width")), TextToInt(attr("height"))};
        } else if (n == "HORZ_SPACE" || n == "VERT_SPACE") {
            item.kind = TLayoutKind::Space;
            const int a = TextToInt(attr("amount"));
            item.size = n == "HORZ_SPACE" ? TLayoutSize{a, 0} : TLayoutSize{0, a};
        } else if (n == "POSITION") {
            item.kind = TLayoutKind::Position;
            item.target = {TextToIntDef(attr("x"), -1), TextToIntDef(attr("y"), -1)};
        } else if (n == "TR" || n == "TD") {
            item.kind = n == "TR" ? TLayoutKind::RowStart : TLayoutKind::CellStart;
        } else if (n == "FONT") {
            if (const std::string f = attr("fontname"); !f.empty())
                FCurrentFont.name = f;
            if (const std::string s = attr("fontsize"); !s.empty())
                FCurrentFont.size = TextToIntDef(s, FCurrentFont.size);
            return;
        } else if (n == "H1" || n == "H2" || n == "H3" || n == "H4") {
            FCurrentFont.bold = true;
            if (n != "H4")
                FCurrentFont.size = n == "H1" ? 24 : n == "H2" ? 18 : 12;
            return;
        } else {
            return;  // no handler: children still run
        }
        CurrentTarget()->items.push_back(item);
    }
}

void TdynamicFrame::QVFormsEndElement(const std::string& name)
{
    const std::string n = UpperAscii(name);
    TLayoutItem item;
    if (n == "H1" || n == "H2" || n == "H3" || n == "H4" || n == "BR") {
        item.text = "\n";
        CurrentTarget()->items.push_back(item);
        if (n != "BR") {
            FCurrentFont.size = 8;
            FCurrentFont.bold = false;
        }
    } else if (n == "TD" || n == "TR") {
        item.kind = n == "TD" ? TLayoutKind::CellEnd : TLayoutKind::RowEnd;
        CurrentTarget()->items.push_back(item);
    } else if (n == "BOTTOM-PANEL") {
        FCurrentPage = nullptr;
    }
}

void TdynamicFrame::QVFormsCharData(const std::string& text)
{
    TLayoutItem item;
    item.text = text;
    item.font = FCurrentFont;
    CurrentTarget()->items.push_back(item);
}

std::vector<TFormField*> TdynamicFrame::AllFields() const
{
    std::vector<TFormField*> all;
    auto add = [&](const TFormPageData* p) {
        if (p)
            for (const auto& f : p->fields)
                all.push_back(f.get());
    };
    add(FFormLevel.get());
    for (const auto& p : FPages)
        add(p.get());
    add(FBottomPanel.get());
    return all;
}

void TdynamicFrame::FitSize()
{
    int w = 0, h = 0;
    for (const auto& p : FPages) {
        w = std::max(w, p->size.cx);
        h = std::max(h, p->size.cy);
    }
    if (!FPages.empty())
        h += PageControl1->tabBar()->sizeHint().height() + 4;
    if (FFormLevel) {
        w = std::max(w, FFormLevel->size.cx);
        h += FFormLevel->size.cy;
    }
    if (FBottomPanel) {
        w = std::max(w, FBottomPanel->size.cx);
        h += FBottomPanel->panel->height();
    }
    FMaxSize = QSize(std::max(w + 4, FMinSize.width()), std::max(h, FMinSize.height()));
    resize(FMaxSize);
}

void TdynamicFrame::SetDataSet(TGenericDataSet* dataset)
{
    FCurrentDataSet = dataset;
    FLocal.Clear();
    if (dataset)
        FLocal.Assign(dataset);
    FInUpdate = true;
    for (TFormField* f : AllFields())
        if (!f->Id().empty())
            f->SetData(FLocal.GetField(f->Id()));
    FInUpdate = false;
    for (TFormField* f : AllFields()) {
        f->UpdateEnabled();
        f->UpdateVisibility();
    }
    for (auto& p : FPages) {
        p->UpdateTabEnabled();
        p->UpdateTabVisible();
    }
    SetModified(false);
}

void TdynamicFrame::UpdateFields()
{
    for (const std::string& id : CommaTextToList(FLocal.GetField("_UPDATEFIELDS_")))
        updatefield(id, false);
}

void TdynamicFrame::Activate()
{
    for (TFormField* f : AllFields())
        if (QWidget* c = f->Control(); c && c->isEnabled() && c->focusPolicy() != Qt::NoFocus) {
            c->setFocus();
            return;
        }
}

void TdynamicFrame::updatefield(const std::string& fid, bool)
{
    const bool was = FInUpdate;
    FInUpdate = true;
    const std::string value = FLocal.GetField(fid);
    for (TFormField* f : AllFields())
        if (XmlSameName(f->Id(), fid)) {
            if (f->GetData() != value)
                f->SetData(value);
            f->UpdateDependencies();
        }
    FInUpdate = was;
    UpdateActions();
}

void TdynamicFrame::FieldChanged(TFormFieldBase& field)
{
    if (FInUpdate)
        return;
    updatefield(field.Id(), field.FIgnoreModify);
    if (!field.FIgnoreModify)
        SetModified(true);
    if (field.Error() && field.ValidateValue(field.GetData()))
        field.SetError(false);
}

void TdynamicFrame::ValidateField(TFormFieldBase& field)
{
    const std::string v = field.GetData();
    field.SetError(!v.empty() && !field.ValidateValue(v));
}

QAction* TdynamicFrame::FindAction(const std::string& name) const
{
    const QString n = QString::fromStdString(name);
    for (const QList<QAction*>* list : {&FCustomActions, &FExternalCustomActions})
        for (QAction* a : *list)
            if (a && a->objectName().compare(n, Qt::CaseInsensitive) == 0)
                return a;
    for (QAction* a : {FApply, FRevert, FClear})
        if (a->objectName().compare(n, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

bool TdynamicFrame::RunAction(const std::string& name, const std::string& eventField)
{
    QAction* a = FindAction(name);
    if (!a)
        return false;
    FCurrentEventField = eventField;
    ++FHandlerDepth;
    a->trigger();
    --FHandlerDepth;
    FCurrentEventField.clear();
    if (FHandlerDepth == 0 && FRebuildPending) {
        FRebuildPending = false;
        QTimer::singleShot(0, this, [this] {
            try {
                BuildForm();
                FitSize();
                SetDataSet(FCurrentDataSet);
            } catch (const EFormError& e) {
                TQVLogger::Log(e.what());
            }
        });
    }
    return true;
}

TFormFieldBase* TdynamicFrame::GetField(const std::string& id)
{
    for (TFormField* f : AllFields())
        if (f->Id() == id)
            return f;
    return nullptr;
}

void TdynamicFrame::SetModified(bool modified)
{
    FModified = modified;
    UpdateActions();
}

void TdynamicFrame::UpdateActions()
{
    FApply->setEnabled(FModified);
    FRevert->setEnabled(FModified);
    FClear->setEnabled(FLocal.FieldCount() > 0);
}

void TdynamicFrame::SetFormEnabled(bool enabled)
{
    fenabled = enabled;
    for (TFormField* f : AllFields())
        f->UpdateControlState();
}

bool TdynamicFrame::ShowPage(const std::string& id)
{
    for (const auto& p : FPages)
        if (XmlSameName(p->id, id)) {
            PageControl1->setCurrentIndex(p->tab);
            return true;
        }
    return false;
}

void TdynamicFrame::ApplyData()
{
    if (FCurrentDataSet)
        FCurrentDataSet->Assign(&FLocal);
    SetModified(false);
}

void TdynamicFrame::RevertData() { SetDataSet(FCurrentDataSet); }

void TdynamicFrame::ClearData()
{
    if (!ConfirmClear())
        return;
    FLocal.Clear();
    FInUpdate = true;
    for (TFormField* f : AllFields())
        f->SetData("");
    FInUpdate = false;
    // What the bottom panel shows stays in the local data, so apply writes it.
    if (FBottomPanel)
        for (const auto& f : FBottomPanel->fields)
            if (!f->Id().empty() && f->Type() != fftButton)
                FLocal.SetField(f->Id(), f->GetData());
    SetModified(true);
}

bool TdynamicFrame::LeaveFormCheck(const std::string& msgid)
{
    if (!FModified)
        return true;
    switch (AskLeave(msgid)) {
    case QMessageBox::Yes:
        ApplyData();
        return true;
    case QMessageBox::No:
        RevertData();
        return true;
    default:
        return false;
    }
}

}  // namespace qv
