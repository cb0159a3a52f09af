#include "forms/ui/dynframe.h"
#include "forms/ui/typedfields.h"
#include "forms/ui/listfields.h"
#include "forms/ui/valuefields.h"
#include "forms/ui/compositefields.h"
#include "forms/ui/fieldmapbox.h"
#include "forms/ui/pickers.h"
#include "forms/ui/gridfields.h"
#include "forms/ui/listview.h"
#include "forms/ui/objectlists.h"

#include "core/alignments.h"
#include "core/colornames.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/widgets/browsefolder.h"
#include "platform/xmlparser.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/panels.h"
#include "ui/dialogs/prompts.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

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

QColor FormColor()
{
    if (IQVControlsHost* host = ControlsHost())
        return host->ColorMapColor();
    return QApplication::palette().color(QPalette::Window);
}

QColor Lighten(const QColor& c, int by)
{
    return QColor(std::min(c.red() + by, 255), std::min(c.green() + by, 255), std::min(c.blue() + by, 255));
}

// An image named by a template: a plain file name of the images folder, nothing else.
QPixmap LoadFormImage(const std::string& name)
{
    if (!IsSafeFormName(name) || IsFullPath(name))
        throw EFormError("image name refused: \"" + name + "\"");
    QPixmap pm;
    if (!pm.load(QString::fromStdString(GetImagePath(name))))
        TQVLogger::Log("form image not loaded: " + name);
    return pm;
}

// Keeps anchored controls at their distances to the anchored edges of their parent.
class TAnchorKeeper : public QObject {
public:
    TAnchorKeeper(QWidget* parent) : QObject(parent), FParent(parent), FStart(parent->size()) { parent->installEventFilter(this); }
    void Add(QWidget* w, int anchors)
    {
        if (w && anchors != (akLeft | akTop))
            FItems.push_back({w, w->geometry(), anchors});
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == FParent && e->type() == QEvent::Resize) {
            const int dw = FParent->width() - FStart.width(), dh = FParent->height() - FStart.height();
            for (const Item& i : FItems) {
                if (!i.w)
                    continue;
                QRect r = i.start;
                if ((i.anchors & akRight) && (i.anchors & akLeft))
                    r.setWidth(std::max(0, r.width() + dw));
                else if (i.anchors & akRight)
                    r.moveLeft(r.left() + dw);
                if ((i.anchors & akBottom) && (i.anchors & akTop))
                    r.setHeight(std::max(0, r.height() + dh));
                else if (i.anchors & akBottom)
                    r.moveTop(r.top() + dh);
                i.w->setGeometry(r);
            }
        }
        return false;
    }

private:
    struct Item {
        QPointer<QWidget> w;
        QRect start;
        int anchors;
    };
    QWidget* FParent;
    QSize FStart;
    std::vector<Item> FItems;
};

// The page's own wheel: scrolls its box by the system's wheel lines.
class TPageWheel : public QObject {
public:
    TPageWheel(QWidget* panel, QScrollArea* box) : QObject(panel), FPanel(panel), FBox(box) { panel->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != FPanel || e->type() != QEvent::Wheel)
            return false;
        auto* w = static_cast<QWheelEvent*>(e);
        const int steps = w->angleDelta().y() / 120;
        if (steps == 0)
            return false;
        QScrollBar* bar = FBox->verticalScrollBar();
        bar->setValue(bar->value() - steps * QApplication::wheelScrollLines() * bar->singleStep());
        return true;
    }

private:
    QWidget* FPanel;
    QScrollArea* FBox;
};

}  // namespace

void RegisterFormFieldKind(TFormFieldType type, TFormFieldFactory factory) { Factories()[type] = std::move(factory); }

// A page, the bottom panel or the form level: its items and fields.
struct TFormPageData : IQVDependentPage {
    TdynamicFrame* frame = nullptr;
    std::string id, description;
    bool formLevel = false;
    QWidget* panel = nullptr;
    QScrollArea* scroll = nullptr;
    int tab = -1;
    int anchors = akLeft | akTop;
    QSize minSize;
    std::vector<TLayoutItem> items;
    std::vector<QPixmap> images;
    QPixmap background;
    std::vector<std::unique_ptr<TFormField>> fields;
    TLayoutMargins margins;
    TLayoutSize size;
    std::unique_ptr<TFieldConditions> tabEnabled, tabVisible;
    QColor color;
    bool active = true;

    void UpdateTabEnabled() override
    {
        if (tabEnabled && tab >= 0) {
            active = tabEnabled->Evaluate(*frame);
            frame->PageControl()->setTabEnabled(tab, active);
        }
    }
    void UpdateTabVisible() override
    {
        if (tabVisible && tab >= 0)
            frame->PageControl()->setTabVisible(tab, tabVisible->Evaluate(*frame));
    }
    TFormField* GetField(const std::string& fid) const
    {
        for (const auto& f : fields)
            if (f->Id() == fid)  // case counts
                return f.get();
        return nullptr;
    }
    void Layout()
    {
        QtMetrics metrics;
        if (!background.isNull()) {
            auto* bg = new QLabel(panel);
            bg->setPixmap(background);
            bg->setGeometry(0, 0, background.width(), background.height());
            bg->lower();
        }
        size = LayoutPage(
            items, margins, {background.width(), background.height()}, metrics,
            [&](TLayoutItem& item) { return fields[size_t(item.field)]->Instantiate(panel, item.pos); },
            formLevel ? TLayoutPass::FormLevel : TLayoutPass::Page);
        for (const TLayoutItem& item : items) {
            if (item.kind == TLayoutKind::Text && !item.IsLineBreak()) {
                auto* l = new QLabel(QString::fromStdString(item.text), panel);
                l->setFont(ToQFont(item.font));
                l->move(item.pos.x, item.pos.y);
                l->adjustSize();
            } else if (item.kind == TLayoutKind::Image) {
                auto* l = new QLabel(panel);
                l->setPixmap(images[size_t(item.field)]);
                l->setGeometry(item.pos.x, item.pos.y, item.size.cx, item.size.cy);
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
        if (!formLevel) {
            panel->resize(size.cx, size.cy);
            panel->setMinimumSize(std::max(size.cx, minSize.width()), std::max(size.cy, minSize.height()));
        } else {
            panel->setMinimumSize(size.cx, size.cy);
        }
    }
    void ApplyAnchors()
    {
        auto* keeper = new TAnchorKeeper(panel);
        for (const auto& f : fields) {
            keeper->Add(f->Control(), f->fanchors);
            keeper->Add(f->Label(), f->fanchors);
        }
        if (scroll)
            scroll->setWidgetResizable(true);
    }
};

// ---- Frame ---------------------------------------------------------------------------

void RegisterDynamicForms()
{
    RegisterSimpleFields();
    RegisterTypedFields();
    RegisterValueFields();
    RegisterListFields();
    RegisterCompositeFields();
    RegisterFieldMapFields();
    RegisterPickerFields();
    RegisterGridFields();
    RegisterListViewFields();
    RegisterObjectListFields();
    SetDynamicFrameFactory([](QWidget* owner) -> IQVDynamicFrame* { return new TdynamicFrame(owner); });
}

TdynamicFrame::TdynamicFrame(QWidget* owner) : IQVDynamicFrame(owner)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FormColor());
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new TFlatPageControl(this);
    PageControl1->setAutoFillBackground(true);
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
    FApplyD = make("APPLYBUTTON_D", "APPLYBUTTON");
    FRevertD = make("CANCELBUTTON_D", "CANCELBUTTON");
    connect(FApply, &QAction::triggered, this, [this] { ApplyData(); });
    connect(FRevert, &QAction::triggered, this, [this] { RevertData(); });
    connect(FClear, &QAction::triggered, this, [this] { ClearData(); });
    connect(FApplyD, &QAction::triggered, this, [this] {
        ApplyData();
        SetFormEnabled(false);
    });
    connect(FRevertD, &QAction::triggered, this, [this] {
        SetDataSet(FCurrentDataSet);
        SetFormEnabled(false);
        if (OnRevertData)
            OnRevertData();
    });
    ConfirmClear = [] { return PromptOkCancel("CONFIRM_FORM_CLEAR") == mrOk; };
    AskLeave = [](const std::string& msgid) { return PromptYesNoCancel(msgid); };
    Warn = [](const std::string& msgid, const std::string& arg) { PromptWarning(msgid, {arg}); };
    AskOkCancel = [](const std::string& msgid, const std::string& arg) { return PromptOkCancel(msgid, {arg}); };
    BrowseFolder = [](const std::string& title, const std::string& start) { return qv::BrowseForFolder(title, start, true); };
    PageControl1->OnChanging = [this](bool& allow) {
        const int target = PageControl1->GetTargetIndex();
        for (const auto& p : FPages)
            if (p->tab == target && !p->active)
                allow = false;
    };
    UpdateActions();
}

TdynamicFrame::~TdynamicFrame() { ClearForm(); }

void TdynamicFrame::LoadFormText(const std::string& text, const std::string& name)
{
    FFrameName = name;
    FXmlForm = TQV_Form::FromText(text, name);
}

void TdynamicFrame::LoadForm2(const std::string& formId)
{
    FFrameName = formId;
    FXmlForm = std::make_unique<TQV_Form>(formId);
}

void TdynamicFrame::ClearForm()
{
    FUpdateMap.Clear();
    FPageUpdateMap.Clear();
    FFormulas.Clear();
    FCurrentField = nullptr;
    FCurrentPage = nullptr;
    FColumns.clear();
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
        FFormLevel->formLevel = true;
        FFormLevel->margins = FMargins;
        FFormLevel->panel = new QWidget(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, FFormLevel->panel);
    }
    return FFormLevel.get();
}

QWidget* TdynamicFrame::CurrentParent() { return CurrentTarget()->panel; }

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
    FLabelPos = {};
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
    ResolveFormulas();
    for (auto& p : FPages) {
        p->UpdateTabEnabled();
        p->UpdateTabVisible();
    }
    if (!FPages.empty()) {
        PageControl1->setCurrentIndex(FPages.front()->tab);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, FPages.front()->color);
        setPalette(pal);
    }
    UpdateTabLook();
    setMinimumSize(FMinSize.expandedTo(QSize(0, 0)));
}

// Every amount field has read its formula while it was laid out; now that all are
// known, the operands that would make a formula sum itself are left out, and each
// remaining operand refreshes the formulas that sum it.
void TdynamicFrame::ResolveFormulas()
{
    FFormulas.Resolve();
    for (TFieldFormula* f : FFormulas.Formulas())
        for (const std::string& op : f->Operands())
            if (TFormFieldBase* field = GetField(op))
                field->AddUpdateDep(f->OwnerId());
}

void TdynamicFrame::SetTabStyle(const std::string& style)
{
    if (style == "pages" || style == "buttons" || style == "flat-buttons") {
        FTabStyle = style;
        UpdateTabLook();
    }
}

void TdynamicFrame::SetPageTabsAsButtons(bool buttons) { SetTabStyle(buttons ? "buttons" : "pages"); }

// The active tab takes the page colour, the others that colour a little lighter;
// the tab of an inactive page has grey text.
void TdynamicFrame::UpdateTabLook()
{
    const QColor page = FPages.empty() ? FormColor() : FPages.front()->color;
    const QString border = FTabStyle == "flat-buttons" ? "none" : "1px solid #9a9a9a";
    const QString radius = FTabStyle == "pages" ? "0px" : "3px";
    const QString margin = FTabStyle == "pages" ? "0px" : "2px";
    PageControl1->tabBar()->setStyleSheet(
        QString("QTabBar { background: %2; } QTabBar::tab { background: %1; border: %3; border-radius: %4; margin: %5; padding: 4px 8px; color: palette(window-text); }"
                "QTabBar::tab:selected { background: %2; padding-left: 8px; }"
                "QTabBar::tab:disabled { color: gray; }")
            .arg(Lighten(page, 10).name(), page.name(), border, radius, margin));
    PageControl1->tabBar()->setExpanding(false);
    PageControl1->setUsesScrollButtons(!FMultiLineTabs);
}

void TdynamicFrame::QVFormsStartElement(const std::string& name, const std::vector<std::string>& attribs)
{
    auto attr = [&](const char* n) { return FormAttribute(attribs, n); };
    const std::string n = UpperAscii(name);
    if (n == "FORM") {
        FCaption = attr("caption");
        SetTabStyle(attr("tab-style"));
        FMultiLineTabs = TextToBool(attr("multiline-tabs"), false);
        FMargins = {LayoutNumber(attr("left-margin")), LayoutNumber(attr("top-margin")),
                    LayoutNumber(attr("right-margin")), LayoutNumber(attr("bottom-margin"))};
        FPopup = QPoint(LayoutNumber(attr("left")), LayoutNumber(attr("top")));
        FMinSize = QSize(LayoutNumber(attr("min-width")), LayoutNumber(attr("min-height")));
        FUseDisabledTextColor = TextToBool(attr("use-disabled-textcolor"), false);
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
        page->color = FormColor();
        if (const std::string c = attr("bkgcolor"); !c.empty()) {
            uint32_t bgr = 0;
            if (!ColorNameToColor(c, bgr))
                throw EFormError("page \"" + page->id + "\": no colour \"" + c + "\"");
            page->color = QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
        }
        QPalette pal = page->panel->palette();
        pal.setColor(QPalette::Window, page->color);
        page->panel->setPalette(pal);
        if (HasFormAttribute(attribs, "bkgimage"))
            page->background = LoadFormImage(attr("bkgimage"));
        if (HasFormAttribute(attribs, "anchors"))
            page->anchors = TextToAnchors(attr("anchors"), akLeft | akTop);
        if (HasFormAttribute(attribs, "min-width"))
            page->minSize.setWidth(LayoutNumber(attr("min-width")));
        if (HasFormAttribute(attribs, "min-height"))
            page->minSize.setHeight(LayoutNumber(attr("min-height")));
        if (n == "BOTTOM-PANEL") {
            page->id.clear();
            page->panel->setParent(this);
            layout()->addWidget(page->panel);
            FBottomPanel = std::move(page);
            FCurrentPage = FBottomPanel.get();
        } else {
            PageControl1->show();
            page->scroll = new QScrollArea;
            page->scroll->setFrameShape(QFrame::NoFrame);
            page->scroll->setPalette(pal);
            page->scroll->setWidget(page->panel);
            new TPageWheel(page->panel, page->scroll);
            page->tab = PageControl1->addTab(page->scroll, QString::fromStdString(TranslateFormDescription(FFrameName, page->description)));
            if (page->description.empty())
                PageControl1->setTabVisible(page->tab, false);
            const std::string tv = attr("tab-visible"), te = attr("tab-enabled");
            if (XmlSameName(tv, "false"))
                PageControl1->setTabVisible(page->tab, false);
            else if (XmlSameName(tv, "true"))
                PageControl1->setTabVisible(page->tab, true);
            else if (!tv.empty()) {
                page->tabVisible = std::make_unique<TFieldConditions>(tv);
                page->tabVisible->RegisterPageUpdate(FPageUpdateMap, page.get());
            }
            FPages.push_back(std::move(page));
            FCurrentPage = FPages.back().get();
            if (XmlSameName(te, "false")) {
                FCurrentPage->active = false;
                PageControl1->setTabEnabled(FCurrentPage->tab, false);
            }
            else if (!te.empty()) {
                FCurrentPage->tabEnabled = std::make_unique<TFieldConditions>(te);
                FCurrentPage->tabEnabled->RegisterPageUpdate(FPageUpdateMap, FCurrentPage);
            }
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
        const TFieldCreateParams p{this, attr("id"), type, LayoutNumber(attr("width")),
                                   FieldLabelWidth(type, LayoutNumber(attr("label-width"))),
                                   type == fftLabel ? std::string() : desc, attribs};
        std::unique_ptr<TFormField> field = it->second(p);
        if (!field)
            return;
        if (type == fftLabel)
            field->fdesc = desc;  // the label's value is its visible text
        FCurrentField = field.get();
        TLayoutItem item;
        item.kind = TLayoutKind::Field;
        item.field = int(target->fields.size());
        target->items.push_back(item);
        target->fields.push_back(std::move(field));
    } else if (n == "COLUMN") {
        if (FCurrentField && FCurrentField->GridOwner())
            FCurrentField = FCurrentField->GridOwner();
        if (FCurrentField && FCurrentField->Type() == fftGrid)
            if (TFormField* column = FCurrentField->AddGridColumn(attr("id"), attribs)) {
                FCurrentField = column;
                FColumns.push_back(column);
            }
    } else if (n == "OPTION") {
        if (FCurrentField)
            FCurrentField->Options().AddOption(OptionChoiceValue(attr("choice"), attr("group"), attr("group-title")),
                                               attr("display"));
    } else if (n == "OPTIONS") {
        if (FCurrentField) {
            FCurrentField->SetChoiceSet(attr("choice-set"));
            for (const std::string& c : ValueSetChoices(attr("choice-set"), TextToBool(attr("sorted"), false)))
                FCurrentField->Options().AddOption(c, "");
        }
    } else if (n == "LABEL") {
        // Placed at once; takes no part in the layout and goes with the next rebuild.
        auto* l = new QLabel(QString::fromStdString(attr("desc")), CurrentParent());
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setFont(ToQFont(FCurrentFont));
        l->adjustSize();
        l->move(FLabelPos.x, FLabelPos.y);
        FLabelPos.x += l->width();
    } else {
        TLayoutItem item;
        if (n == "BEVEL") {
            item.kind = TLayoutKind::Bevel;
            item.text = attr("caption");
            item.size = {LayoutNumber(attr("width")), LayoutNumber(attr("height"))};
        } else if (n == "IMAGE") {
            item.kind = TLayoutKind::Image;
            item.text = attr("name");
            TFormPageData* target = CurrentTarget();
            target->images.push_back(LoadFormImage(item.text));
            item.field = int(target->images.size()) - 1;
            item.size = {target->images.back().width(), target->images.back().height()};
        } else if (n == "HORZ_SPACE" || n == "VERT_SPACE") {
            item.kind = TLayoutKind::Space;
            const int a = LayoutNumber(attr("amount"));
            item.size = n == "HORZ_SPACE" ? TLayoutSize{a, 0} : TLayoutSize{0, a};
        } else if (n == "POSITION") {
            item.kind = TLayoutKind::Position;
            item.target = {LayoutNumber(attr("x"), -1), LayoutNumber(attr("y"), -1)};
        } else if (n == "TR" || n == "TD") {
            item.kind = n == "TR" ? TLayoutKind::RowStart : TLayoutKind::CellStart;
        } else if (n == "FONT") {
            if (const std::string f = attr("fontname"); !f.empty())
                FCurrentFont.name = f;
            if (const std::string s = attr("fontsize"); !s.empty())
                FCurrentFont.size = LayoutFontSize(s, FCurrentFont.size);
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

std::vector<TFormPageData*> TdynamicFrame::AllLevels() const
{
    std::vector<TFormPageData*> all;
    if (FFormLevel)
        all.push_back(FFormLevel.get());
    for (const auto& p : FPages)
        all.push_back(p.get());
    if (FBottomPanel)
        all.push_back(FBottomPanel.get());
    return all;
}

std::vector<TFormField*> TdynamicFrame::AllFields() const
{
    std::vector<TFormField*> all;
    for (const TFormPageData* p : AllLevels())
        for (const auto& f : p->fields)
            if (f)  // a field being freed while the form is cleared
                all.push_back(f.get());
    all.insert(all.end(), FColumns.begin(), FColumns.end());
    return all;
}

std::vector<std::string> TdynamicFrame::FieldIds() const
{
    std::vector<std::string> ids;
    for (TFormField* f : AllFields())
        ids.push_back(f->Id());
    return ids;
}

TFormPageData* TdynamicFrame::FindPage(const std::string& id) const
{
    for (const auto& p : FPages)
        if (XmlSameName(p->id, id))
            return p.get();
    return nullptr;
}

void TdynamicFrame::FitSize()
{
    std::vector<TLayoutSize> pages;
    for (const auto& p : FPages)
        pages.push_back({std::max(p->size.cx, p->minSize.width()), std::max(p->size.cy, p->minSize.height())});
    bool tabs = false;
    for (const auto& p : FPages)
        tabs = tabs || PageControl1->isTabVisible(p->tab);
    const int tabHeight = tabs ? PageControl1->tabBar()->sizeHint().height() : 0;
    TFrameFit fit = FitFrameSize(pages, tabHeight, 1, FBottomPanel ? FBottomPanel->panel->height() : 0);
    if (FFormLevel) {
        // Form-level items count too, so a host that sizes itself from the frame shows them.
        fit.maxSize.cx = std::max(fit.maxSize.cx, FFormLevel->size.cx);
        fit.maxSize.cy += FFormLevel->size.cy;
        fit.frame = {fit.maxSize.cx + 4, fit.maxSize.cy};
    }
    FMaxSize = QSize(fit.maxSize.cx, fit.maxSize.cy);
    resize(fit.frame.cx, fit.frame.cy);
}

void TdynamicFrame::ApplyAnchors()
{
    QSize min = FMinSize;
    for (TFormPageData* p : AllLevels()) {
        p->ApplyAnchors();
        min = min.expandedTo(p->minSize);
    }
    setMinimumSize(min);
}

void TdynamicFrame::SetDataSet(TGenericDataSet* dataset)
{
    FCurrentDataSet = dataset;
    FLocal.Clear();
    FBound.Clear();
    if (dataset) {
        FLocal.Assign(dataset);
        FBound.Assign(&FLocal);
    }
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
        if (f->SetFocus())
            return;
}

namespace {

bool CommaIdHolds(const std::string& id, const std::string& fid)
{
    if (id.find(',') == std::string::npos)
        return false;
    for (const std::string& e : CommaTextToList(id))
        if (XmlSameName(e, fid))
            return true;
    return false;
}

}  // namespace

void TdynamicFrame::updatefield(const std::string& fid, bool ignoreModify)
{
    const bool was = FInUpdate;
    FInUpdate = true;
    const std::string value = FLocal.GetField(fid);
    bool modified = false;
    for (TFormPageData* level : AllLevels())
        for (const auto& f : level->fields) {
            if (XmlSameName(f->Id(), fid)) {
                if (f->GetData() != value)
                    f->SetData(value);
                f->UpdateDependencies();
            } else if (CommaIdHolds(f->Id(), fid)) {
                // Only when the updated id is one of theirs.
                if (level->formLevel) {
                    f->SetData("");
                    modified = true;
                } else {
                    modified = f->RefreshFromDependents() || modified;
                }
            }
        }
    for (TFormField* c : FColumns)
        if (XmlSameName(c->Id(), fid) && c->GetData() != value)
            c->SetData(value);
    FInUpdate = was;
    if (FCurrentDataSet && !ignoreModify && FCurrentDataSet->GetField(fid) != value)
        modified = true;
    if (modified)
        FModified = true;
    UpdateActions();
}

void TdynamicFrame::UpdateFieldOptions(const std::string& fid)
{
    const bool was = FInUpdate;
    FInUpdate = true;
    for (TFormField* f : AllFields())
        if (XmlSameName(f->Id(), fid))
            f->UpdateOptions();
    FInUpdate = was;
}

void TdynamicFrame::SetFormFieldProperties(const std::string& id, const std::vector<std::string>& properties)
{
    for (TFormField* f : AllFields())
        if (f->Id() == id)  // case counts
            f->SetFieldProperties(properties);
}

TRenderProc TdynamicFrame::GetRenderProc(const std::string& id) const
{
    if (auto* p = dynamic_cast<IQVFormRenderProvider*>(FRenderProvider))
        return p->GetRenderProc(id);
    return {};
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
    if (TrimView(v).empty())
        return;
    const bool ok = field.ValidateValue(v);
    field.SetError(!ok);
    if (!ok)
        Warn("INVALID_EMAILADDRESS", v);
}

QAction* TdynamicFrame::FindAction(const std::string& name) const
{
    const QString n = QString::fromStdString(name);
    for (const QList<QAction*>* list : {&FCustomActions, &FExternalCustomActions})
        for (QAction* a : *list)
            if (a && a->objectName().compare(n, Qt::CaseInsensitive) == 0)
                return a;
    for (QAction* a : {FApply, FRevert, FApplyD, FRevertD, FClear})
        if (a->objectName().compare(n, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void TdynamicFrame::RunHandler(const std::function<void()>& handler)
{
    ++FHandlerDepth;
    try {
        handler();
    } catch (...) {
        --FHandlerDepth;
        throw;
    }
    --FHandlerDepth;
    if (FHandlerDepth == 0)
        RunPending();
}

void TdynamicFrame::RunPending()
{
    if (FFreePending) {
        FFreePending = false;
        deleteLater();  // the control whose handler asked is still on the stack
        return;
    }
    if (FClosePending) {
        FClosePending = false;
        QTimer::singleShot(0, this, [this] { window()->close(); });
    }
    if (FRebuildPending) {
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
}

void TdynamicFrame::Release()
{
    if (FHandlerDepth > 0) {
        FFreePending = true;
        hide();
        return;
    }
    delete this;
}

void TdynamicFrame::CloseWindow()
{
    if (FHandlerDepth > 0) {
        FClosePending = true;
        return;
    }
    window()->close();
}

bool TdynamicFrame::RunAction(const std::string& name, const std::string& eventField)
{
    QAction* a = FindAction(name);
    if (!a)
        return false;
    const std::string previous = FCurrentEventField;
    FCurrentEventField = eventField;
    RunHandler([a] { a->trigger(); });
    FCurrentEventField = previous;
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
    FApplyD->setEnabled(FModified);
    FRevertD->setEnabled(fenabled);
    FClear->setEnabled(FLocal.FieldCount() > 0);
}

void TdynamicFrame::SetFormEnabled(bool enabled)
{
    fenabled = enabled;
    for (TFormField* f : AllFields())
        f->UpdateControlState();
    UpdateActions();
}

bool TdynamicFrame::ShowPage(const std::string& id)
{
    if (TFormPageData* p = FindPage(id)) {
        PageControl1->setCurrentIndex(p->tab);
        // A page whose tab is hidden (pages switched by buttons) stays hidden when it is
        // the current one already: nothing would show.
        if (QWidget* page = PageControl1->widget(p->tab))
            page->setVisible(true);
        return true;
    }
    return false;
}

void TdynamicFrame::ShowTab(const std::string& id, bool show)
{
    if (TFormPageData* p = FindPage(id))
        PageControl1->setTabVisible(p->tab, show);
}

void TdynamicFrame::EnableTab(const std::string& id, bool enable)
{
    if (TFormPageData* p = FindPage(id)) {
        p->active = enable;
        PageControl1->setTabEnabled(p->tab, enable);
        PageControl1->tabBar()->update();
    }
}

void TdynamicFrame::ApplyData()
{
    FApplied.clear();
    if (FCurrentDataSet) {
        // Only what this form changed since it was bound goes back, field by field:
        // another window may have changed other fields of the same record meanwhile, and
        // a record's computed fields (a guest's links) replay what they show when written.
        for (const std::string& name : FLocal.GetFieldList()) {
            const std::string value = FLocal.GetField(name);
            if (FBound.ContainsField(name) && FBound.GetField(name) == value)
                continue;
            FApplied.push_back(name);
            // A computed field stores nothing: its record hears of the change all the same.
            const std::string shown = FCurrentDataSet->GetField(name);
            if (!FCurrentDataSet->SetField(name, value) && shown != value)
                if (const TDataChangeEvent& changed = FCurrentDataSet->OnDataChange())
                    changed(name, shown, value);
        }
        for (const std::string& name : FBound.GetFieldList()) {
            if (FLocal.ContainsField(name))
                continue;
            FApplied.push_back(name);
            const std::string shown = FCurrentDataSet->GetField(name);
            const bool stored = FCurrentDataSet->ContainsField(name);
            FCurrentDataSet->RemoveField(name);
            if (stored || !shown.empty())
                if (const TDataChangeEvent& changed = FCurrentDataSet->OnDataChange())
                    changed(name, shown, "");
        }
        // The form shows the record as it now is, the other window's change included.
        SetDataSet(FCurrentDataSet);
    }
    SetModified(false);
    if (OnApplyData)
        OnApplyData();
}

void TdynamicFrame::KeepEditsAfterRevert()
{
    FBound.Clear();
    if (FCurrentDataSet)
        FBound.Assign(FCurrentDataSet);
    SetModified(true);
}

void TdynamicFrame::RevertData()
{
    SetDataSet(FCurrentDataSet);
    if (OnRevertData)
        OnRevertData();
}

void TdynamicFrame::ClearData()
{
    if (!ConfirmClear())
        return;
    FLocal.Clear();
    FInUpdate = true;
    for (TFormPageData* level : AllLevels())
        if (level != FBottomPanel.get())
            for (const auto& f : level->fields)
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
    case mrYes:
        ApplyData();
        return true;
    case mrNo:
        RevertData();
        return true;
    default:
        return false;
    }
}

}  // namespace qv
