// Combos, amounts, sliders, colours, free-text combos, hidden values and the
// render area.

#include "forms/ui/valuefields.h"

#include "forms/choicesets.h"
#include "forms/formtemplate.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/fieldhelpers.h"
#include "forms/ui/gridcontrols.h"
#include "forms/ui/labelledfield.h"
#include "forms/ui/rolepictures.h"
#include "forms/ui/typedfields.h"

#include "core/amounts.h"
#include "core/colornames.h"
#include "core/numbers.h"
#include "core/uil.h"
#include "core/texts.h"
#include "event/ui/payloaddrag.h"
#include "platform/xmlparser.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/numericedit.h"
#include "ui/controls/panels.h"
#include "ui/gdiplus.h"
#include "ui/imagelist.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace qv {

namespace {
// Not owned here and possibly null, so users test it first. It should stay the same while image
// combos live: they add themselves as listeners to the object set when they are built and remove
// themselves from the one set when they are destroyed.
IQVRolePictures* gRolePictures = nullptr;
}  // namespace

void SetRolePictures(IQVRolePictures* pictures) { gRolePictures = pictures; }
IQVRolePictures* RolePictures() { return gRolePictures; }

TGenericDataSet* TRenderArea::GetFormDataset() const { return FField ? &FField->Host().FormLocalData() : nullptr; }

// Draws from back to front: the panel, the fill in the Window colour, a grey frame one pixel wide,
// then the handler's picture. The frame rectangle is one pixel smaller because drawRect covers one
// more pixel to the right and below.
void TRenderArea::paintEvent(QPaintEvent* e)
{
    TchdXPPanel::paintEvent(e);
    QPainter p(this);
    p.fillRect(rect().adjusted(1, 1, -1, -1), palette().color(QPalette::Window));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    ++FPaintCount;
    if (OnPaint) {
        // The canvas draws through p, so the handler works in this widget's coordinates and covers
        // the fill and the frame.
        IQVCanvasPtr canvas = CreateCanvasOnPainter(p);
        OnPaint(*canvas, TQVRect::Create(0, 0, width(), height()));
    }
}

namespace {

std::string Attr(const TFieldCreateParams& p, const char* n) { return FormAttribute(p.attribs, n); }

class TLabelledField : public TLabelledFieldBase {
public:
    using TLabelledFieldBase::TLabelledFieldBase;
    void UpdateControlState() override
    {
        if (FControl)
            FControl->setEnabled(Editable());
    }
};

// The display texts of "value|display" entries.
QStringList DisplayTexts(const std::vector<std::string>& entries)
{
    // Gives one text per entry in the same order, so a combo index is also an index into the
    // entries; TFormField_Combo relies on that. Only the first bar splits: "1|A|B" shows "A|B",
    // and an entry without a bar shows whole.
    QStringList out;
    for (const std::string& e : entries) {
        const size_t bar = e.find('|');
        out << QString::fromStdString(bar == std::string::npos ? e : e.substr(bar + 1));
    }
    return out;
}
// The other half of DisplayTexts: "1|Open" gives "1", and an entry without a bar is its own value.
std::string ValueOf(const std::string& entry)
{
    const size_t bar = entry.find('|');
    return bar == std::string::npos ? entry : entry.substr(0, bar);
}

// Widens the drop-down list to its widest item.
void WidenDropDown(QComboBox* c)
{
    // Widest text plus 8 pixels, plus the scroll bar when there are more items than fit, and at
    // least the width of the combo itself.
    int w = 0;
    const QFontMetrics fm(c->view()->font());
    for (int i = 0; i < c->count(); ++i)
        w = std::max(w, fm.horizontalAdvance(c->itemText(i)) + 8);
    if (c->count() > c->maxVisibleItems())
        w += c->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    c->view()->setMinimumWidth(std::max(w, c->width()));
}

// ---- Combo -----------------------------------------------------------------------------

class TComboBoxEx : public TFlatComboBox {
public:
    using TFlatComboBox::TFlatComboBox;
    std::function<void()> OnDelete;
    void showPopup() override
    {
        // Measured at every opening, since the items can change in between, and before the base
        // class lays out the list.
        WidenDropDown(this);
        TFlatComboBox::showPopup();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Delete clears the choice through the owner's handler; without a handler the key goes to
        // the base class.
        if (e->key() == Qt::Key_Delete && OnDelete) {
            OnDelete();
            return;
        }
        TFlatComboBox::keyPressEvent(e);
    }
};

// A choice from a fixed list. The list shows display texts while the stored value is the part
// before the bar, and the item index links the two through foptions.
class TFormField_Combo : public TLabelledField {
public:
    using TLabelledField::TLabelledField;
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* c = new TComboBoxEx(parent);
        FCombo = c;
        c->setMaxVisibleItems(10);
        c->setEditable(false);
        if (ChoiceSet().rfind("@API:", 0) == 0) {
            // The service's lists are no value set: they are read from the start.
            foptions.Clear();
            for (const std::string& e : ChoiceSetEntries(ChoiceSet(), false))
                foptions.AddOption(e, "");
        }
        c->addItems(DisplayTexts(foptions.Entries()));
        // Filling an empty combo selects its first item, so the selection is cleared, and that
        // before the signal is connected, so that neither step reports a change.
        c->setCurrentIndex(-1);
        QObject::connect(c, &QComboBox::currentIndexChanged, c, [this] {
            if (!FSilent)
                Changed();
        });
        // Changed is called here as well because the index may already be -1: a stored value that
        // is none of the choices shows nothing, and Delete must still be able to clear it.
        c->OnDelete = [this, c] {
            c->setCurrentIndex(-1);
            Changed();
        };
        return Place(c, parent, pos, std::max(fheight, 22), -1);
    }
    void SetData(const std::string& value) override
    {
        if (!FCombo)
            return;
        int index = -1;
        const std::vector<std::string>& entries = foptions.Entries();
        // Compares the value part, ignoring case, and takes the first match.
        for (size_t i = 0; i < entries.size(); ++i)
            if (QString::fromStdString(ValueOf(entries[i])).compare(QString::fromStdString(value), Qt::CaseInsensitive) == 0) {
                index = int(i);
                break;
            }
        // Shows only: a value that is none of the choices shows nothing and stays stored.
        QSignalBlocker b(FCombo);
        FCombo->setCurrentIndex(index);
    }
    std::string GetData() const override
    {
        const int i = FCombo ? FCombo->currentIndex() : -1;
        // Without a selection the value is empty. The size test guards against an index beyond the
        // entries.
        return i >= 0 && size_t(i) < foptions.Entries().size() ? ValueOf(foptions.Entries()[size_t(i)]) : std::string();
    }
    // Refills the list and keeps the selection by its display text, since indexes may have moved.
    // Without a choice set the present entries are shown again.
    void UpdateOptions() override
    {
        if (!FCombo)
            return;
        const QString selected = FCombo->currentIndex() >= 0 ? FCombo->currentText() : QString();
        if (!ChoiceSet().empty()) {
            foptions.Clear();
            for (const std::string& e : ChoiceSetEntries(ChoiceSet(), FType == fftEditCombo))
                foptions.AddOption(e, "");
        }
        // clear, addItems and setCurrentIndex all move the index; the flag keeps these steps from
        // being reported as the user's choice.
        FSilent = true;
        FCombo->clear();
        FCombo->addItems(DisplayTexts(foptions.Entries()));
        // findText gives -1 when the text is gone from the new list, which leaves nothing
        // selected.
        FCombo->setCurrentIndex(selected.isEmpty() ? -1 : FCombo->findText(selected, Qt::MatchExactly));
        FSilent = false;
    }
    void UpdateControlState() override
    {
        if (!FCombo)
            return;
        FCombo->setEnabled(Editable());
        // Same colour rule as for the typed fields: the Text role is written and the two source
        // roles stay untouched.
        if (FFrame->UseDisabledTextColor()) {
            QPalette pal = FCombo->palette();
            pal.setColor(QPalette::Text, pal.color(Editable() ? QPalette::WindowText : QPalette::PlaceholderText));
            FCombo->setPalette(pal);
        }
    }

private:
    QPointer<TComboBoxEx> FCombo;
    bool FSilent = false;
};

// ---- Edit combo ------------------------------------------------------------------------

class TFormField_EditCombo : public TLabelledField {
public:
    using TLabelledField::TLabelledField;
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* c = new TComboBoxEx(parent);
        FCombo = c;
        c->setEditable(true);
        // Enter must not add the typed text to the list.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(20);
        c->addItems(DisplayTexts(foptions.Entries()));
        // Clears the item that addItems selected. This and the empty edit text come before the
        // signals are connected.
        c->setCurrentIndex(-1);
        c->setEditText("");
        if (fmaxlength > 0)
            c->lineEdit()->setMaxLength(fmaxlength);
        QObject::connect(c, &QComboBox::editTextChanged, c, [this] { Changed(); });
        QObject::connect(c->lineEdit(), &QLineEdit::editingFinished, c, [this, c] { ValidateWhenLeft(FFrame, this, c->lineEdit()); });
        return Place(c, parent, pos, 24);
    }
    // The text is taken and returned as it is shown, without looking up a value: choosing from an
    // entry "1|Open" stores "Open".
    void SetData(const std::string& value) override
    {
        if (FCombo) {
            QSignalBlocker b(FCombo);
            FCombo->setEditText(QString::fromStdString(value));
        }
    }
    std::string GetData() const override { return FCombo ? FCombo->currentText().toStdString() : std::string(); }
    void UpdateOptions() override
    {
        if (!FCombo || ChoiceSet().empty())
            return;
        const std::vector<std::string> entries = ChoiceSetEntries(ChoiceSet(), true);
        if (entries.empty())
            return;  // no options: the items stay
        foptions.Clear();
        for (const std::string& e : entries)
            foptions.AddOption(e, "");
        // clear also empties the edit line, so the text is saved first and put back afterwards,
        // all without signals.
        QSignalBlocker b(FCombo);
        const QString text = FCombo->currentText();
        FCombo->clear();
        FCombo->addItems(DisplayTexts(foptions.Entries()));
        FCombo->setEditText(text);
    }

private:
    QPointer<TComboBoxEx> FCombo;
};

// ---- Amount ----------------------------------------------------------------------------

// An amount as stored has a point; a comma alone (12,50) is taken as the decimal mark too.
bool ReadStoredAmount(const std::string& text, int64_t& tenThousandths)
{
    // "12,50" becomes "12.50" before parsing. Once the text holds a point its commas are left for
    // the parser to judge. On failure the output keeps the value it had.
    long long v = 0;
    std::string t(TrimView(text));
    if (t.find('.') == std::string::npos)
        for (char& c : t)
            if (c == ',')
                c = '.';
    if (!ParseFormulaAmount(t, v))
        return false;
    tenThousandths = v;
    return true;
}

// An amount with its currency beside it, which may be the result of a formula over other fields.
// Two flags decide whether leaving the field writes: text that could not be read is kept until the
// user types.
class TFormField_Amount : public TLabelledField {
public:
    TFormField_Amount(const TFieldCreateParams& p) : TLabelledField(p)
    {
        FUnitWidth = LayoutNumber(Attr(p, "unit-width"));
        bool found = false;
        // The form's own currency comes first; if it is missing or empty, the symbol of the user's
        // locale is used.
        FUnit = ReadFormField("SYS_CURRENCY", nullptr, &found);
        if (!found || FUnit.empty())
            FUnit = QLocale().currencySymbol().toStdString();
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* e = new TAmountStaticEdit(parent);
        FEdit = e;
        e->SetAlignment(Qt::AlignRight);
        e->AutoSelect = true;
        e->SetStaticText(QString::fromStdString(FUnit));
        e->SetStaticTextWidth(!FUnit.empty() && FUnitWidth > 0 ? FUnitWidth : 10);
        // textEdited comes from the user's editing and not from setText, so binding a value does
        // not set the flag.
        QObject::connect(e, &QLineEdit::textEdited, e, [this] { FUserEdited = true; });
        QObject::connect(e, &QLineEdit::editingFinished, e, [this] {
            // Leaving writes the amount as stored ("0.00"), but an unreadable stored
            // text stays until the user types.
            if (FUserEdited || FReadable) {
                FUserEdited = false;
                FReadable = true;
                Changed();
            }
        });
        // The formula is parsed against the ids of the frame's fields before it joins the host's
        // list.
        if (FFormula) {
            // The frame registers the operands once every formula of the form is known.
            FFormula->ParseFormula(FFrame->FieldIds());
            FHost.Formulas().Add(FFormula.get());
        }
        return Place(e, parent, pos, std::max(fheight, 20));
    }
    void SetData(const std::string& value) override
    {
        if (!FEdit)
            return;
        int64_t amount = 0;
        // An empty value counts as readable and shows zero, so leaving the field writes it. "abc"
        // also shows zero but leaves FReadable false, so leaving without typing writes nothing.
        FReadable = ReadStoredAmount(value, amount) || TrimView(value).empty();
        QSignalBlocker b(FEdit);
        FEdit->SetAmount(amount);
        FUserEdited = false;
        // The mark is the last sum's: a value bound from another record is no clamped sum.
        MarkClampedSum(FFormula && FFormula->Clamped() && (amount == kAmountLimit || amount == -kAmountLimit));
    }
    std::string GetData() const override { return FEdit ? FormatFormulaAmount(FEdit->Amount()) : std::string(); }
    void UpdateFormula() override
    {
        // Passes this field's own id as the starting point of the recalculation.
        if (FFormula)
            FHost.Formulas().Recalculate(FHost, {fid});
    }
    void UpdateControlState() override
    {
        // Either reason is enough: the state of the form or the field's own read-only mark.
        if (FEdit)
            FEdit->setReadOnly(!Editable() || freadonly);
    }

private:
    // A sum beyond the largest amount shows that amount, in red, with a hint saying so.
    void MarkClampedSum(bool clamped)
    {
        // With the state unchanged, palette and hint are left alone. Switching off takes the text
        // colour from the application's palette, because the field's own one holds the red.
        if (clamped == FClampedShown)
            return;
        FClampedShown = clamped;
        QPalette pal = FEdit->palette();
        pal.setColor(QPalette::Text, clamped ? QColor(Qt::red) : QApplication::palette(FEdit).color(QPalette::Text));
        FEdit->setPalette(pal);
        FEdit->setToolTip(clamped ? QString::fromStdString(GetUILText("UI_HINTS", "AMOUNT_SUM_LIMIT",
                                                                      "The sum is beyond the largest amount; "
                                                                      "the largest amount is shown."))
                                  : QString());
    }

    QPointer<TAmountStaticEdit> FEdit;
    bool FClampedShown = false;
    std::string FUnit;
    int FUnitWidth;
    // True from the user's first edit until the field is left or a new value is bound.
    bool FUserEdited = false;
    // Whether the last bound value could be parsed or was empty; leaving the field sets it to true
    // when it writes.
    bool FReadable = true;
};

// ---- Slider ----------------------------------------------------------------------------

class TFormField_TrackBar : public TLabelledField {
public:
    TFormField_TrackBar(const TFieldCreateParams& p) : TLabelledField(p)
    {
        FMin = TextToIntDef(Attr(p, "min-value"), 0);
        FMax = TextToIntDef(Attr(p, "max-value"), 32767);
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* s = new QSlider(Qt::Horizontal, parent);
        FSlider = s;
        // The range comes before the value, so that 0 is moved into it when it lies outside.
        // Changed is connected after both.
        s->setRange(FMin, FMax);
        s->setSingleStep(1);
        s->setPageStep(1);
        s->setValue(0);
        QObject::connect(s, &QSlider::valueChanged, s, [this] { Changed(); });
        const TLayoutSize size = Place(s, parent, pos, 22);
        UpdateControlState();
        return size;
    }
    void SetData(const std::string& value) override
    {
        if (FSlider) {
            // Shows only: a value beyond the range shows at its end and stays stored.
            QSignalBlocker b(FSlider);
            // Text that is no number counts as 0. With a range of 0 to 100, "250" puts the slider
            // at 100, and GetData then gives "100".
            FSlider->setValue(TextToIntDef(value, 0));
        }
    }
    std::string GetData() const override { return FSlider ? std::to_string(FSlider->value()) : std::string(); }
    // Applies just the properties that are present. A bound that is no number keeps the present
    // one. Signals are not blocked, so a new bound that pushes the value along is reported through
    // Changed.
    void SetFieldProperties(const std::vector<std::string>& props) override
    {
        if (!FSlider)
            return;
        if (const std::string v = FormAttribute(props, "min-value"); !v.empty())
            FSlider->setMinimum(TextToIntDef(v, FSlider->minimum()));
        if (const std::string v = FormAttribute(props, "max-value"); !v.empty())
            FSlider->setMaximum(TextToIntDef(v, FSlider->maximum()));
        if (HasFormAttribute(props, "visible"))
            SetVisible(TextToBool(FormAttribute(props, "visible"), !FSlider->isHidden()));
        if (const std::string d = FormAttribute(props, "description"); !d.empty() && FLabel)
            FLabel->setText(QString::fromStdString(d));
    }

private:
    QPointer<QSlider> FSlider;
    int FMin, FMax;
};

// ---- Colour ----------------------------------------------------------------------------

uint32_t ReadFieldColor(const std::string& text)
{
    // Accepts "#" with hex digits or a plain decimal number, so "#FF0000FF" and "4278190335" give
    // the same colour. Empty, malformed or out-of-range text gives 0xFF000000.
    const std::string t(TrimView(text));
    if (t.empty())
        return 0xFF000000u;
    if (t[0] == '#') {
        // One to eight hex digits and nothing else. This keeps stoul from throwing and the result
        // within 32 bits.
        if (t.size() < 2 || t.size() > 9 || t.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
            return 0xFF000000u;
        return uint32_t(std::stoul(t.substr(1), nullptr, 16));
    }
    bool ok = false;
    const qlonglong v = QString::fromStdString(t).toLongLong(&ok);
    return ok && v >= 0 && v <= 0xFFFFFFFFLL ? uint32_t(v) : 0xFF000000u;
}

// The colour is stored as "#" and eight hex digits, a form that ReadFieldColor reads back to the
// same number.
class TFormField_Color : public TLabelledField {
public:
    using TLabelledField::TLabelledField;
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* c = new TColorPickCombo(parent);
        FCombo = c;
        c->AllowNoColor = false;
        c->SetNoColor(false);
        c->OnChanged = [this] { Changed(); };
        return Place(c, parent, pos, 20);
    }
    void SetData(const std::string& value) override
    {
        if (!FCombo)
            return;
        // OnChanged is a plain callback that a signal blocker would not stop, so it is taken off
        // while the bound colour is set and put back afterwards.
        auto saved = std::move(FCombo->OnChanged);
        FCombo->SetActiveGPColor(ReadFieldColor(value));
        FCombo->OnChanged = std::move(saved);
    }
    std::string GetData() const override
    {
        if (!FCombo)
            return {};
        char buf[16];
        std::snprintf(buf, sizeof buf, "#%08X", FCombo->ActiveGPColor());
        return buf;
    }

private:
    QPointer<TColorPickCombo> FCombo;
};

// ---- Image combo (role pictures) -----------------------------------------------------

class TRolePictureCombo : public TImageComboBox {
public:
    using TImageComboBox::TImageComboBox;
    // BeforeUse runs ahead of opening the list, of key presses and of drops, so the owner can
    // bring the items up to date before one is chosen.
    std::function<void()> BeforeUse, OnDelete;
    std::function<void(const std::string& guid)> OnDropPicture;
    void showPopup() override
    {
        if (BeforeUse)
            BeforeUse();
        TImageComboBox::showPopup();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Keys can change the selection while the list is closed, so the items must be current
        // here too.
        if (BeforeUse)
            BeforeUse();
        if (e->key() == Qt::Key_Delete && OnDelete) {
            OnDelete();
            return;
        }
        TImageComboBox::keyPressEvent(e);
    }
    // Gives the payload only when it carries a role picture. The cast of an empty pointer is null,
    // so drags without any payload end up in the same refusal.
    static std::shared_ptr<TQVDragPayload> Payload(const QMimeData* mime)
    {
        auto p = PayloadOfMime(mime);
        return dynamic_cast<IQVRolePicturePayload*>(p.get()) ? p : nullptr;
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Qt asks on entering and again while moving, so both handlers apply the same test as the
        // drop itself.
        if (Payload(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (Payload(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        const auto p = Payload(e->mimeData());
        if (!p) {
            e->ignore();
            return;
        }
        // Before the lookup, so that the dropped picture is searched in the current list.
        if (BeforeUse)
            BeforeUse();
        if (OnDropPicture)
            OnDropPicture(dynamic_cast<IQVRolePicturePayload*>(p.get())->PictureGUID());
        // The cast above needs no test, since Payload has already made the same one.
        e->acceptProposedAction();
    }
};

// A choice of role pictures whose stored value is the picture's GUID, kept as the item text, with
// the image index as item data. A change of the role pictures only sets a mark; the list is
// rebuilt at the next opening, key press, drop or bound value.
class TFormField_ImageCombo : public TFormField, public IQVRoleImageListener {
public:
    TFormField_ImageCombo(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame)
    {
        FGroups = XmlSameName(Attr(p, "images"), "GROUPIMAGES");
        const std::string size = Attr(p, "size");
        FSize = XmlSameName(size, "LARGE") ? TImageComboSize::icsLarge
                : XmlSameName(size, "SMALL") ? TImageComboSize::icsSmall : TImageComboSize::icsNormal;
    }
    ~TFormField_ImageCombo() override
    {
        // Leaves the listener list, which would otherwise keep a pointer to a destroyed field. The
        // signal is cut because its handler holds this field, and the widget belongs to its Qt
        // parent and may live longer.
        if (FListening && RolePictures())
            RolePictures()->RemoveRoleImageListener(this);
        if (FCombo)
            FCombo->disconnect();
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        auto* c = new TRolePictureCombo(parent);
        FCombo = c;
        c->setObjectName(QString::fromStdString(fid));
        c->setAcceptDrops(true);
        c->setMaxVisibleItems(8);
        TImageList* images = RolePictures() ? RolePictures()->RoleImages(FSize) : nullptr;
        // Without role images the items are laid out for icons of 16 by 16.
        const int iw = images ? images->Width() : 16, ih = images ? images->Height() : 16;
        c->setGeometry(pos.x + flwidth, pos.y, fwidth, ih + 8);
        c->setIconSize(QSize(iw, ih));
        Build();
        // The list has just been built, so no rebuild is due.
        FListChanged = false;
        if (RolePictures()) {
            RolePictures()->AddRoleImageListener(this);
            FListening = true;
        }
        // activated comes from the user's choice and not from setCurrentIndex, so the handlers
        // below call Changed themselves.
        QObject::connect(c, &QComboBox::activated, c, [this] { Changed(); });
        c->BeforeUse = [this] { RebuildIfMarked(); };
        c->OnDelete = [this] {
            FCombo->setCurrentIndex(-1);
            Changed();
        };
        c->OnDropPicture = [this](const std::string& guid) {
            // A GUID that is not in the list gives -1, so the selection is cleared.
            FCombo->setCurrentIndex(FCombo->findText(QString::fromStdString(guid), Qt::MatchExactly));
            Changed();  // also when the picture is not one of the list's
        };
        return {iw + 27, ih + 8};
    }
    QWidget* Control() const override { return FCombo; }
    bool SetFocus() override { return false; }
    void SetVisible(bool visible) override
    {
        if (FCombo)
            FCombo->setVisible(visible);
    }
    void UpdateControlState() override
    {
        if (FCombo)
            FCombo->setEnabled(Editable());
    }
    void SetData(const std::string& value) override
    {
        if (!FCombo)
            return;
        // Must come first: a rebuild changes the items that findData searches below.
        RebuildIfMarked();
        // Goes from GUID to image index and from there to the item carrying that index. An empty
        // value, an unknown GUID or a picture outside the list selects nothing.
        const int index = RolePictures() && !value.empty() ? RolePictures()->GetImageIndexByGUID(value) : -1;
        QSignalBlocker b(FCombo);
        FCombo->setCurrentIndex(index < 0 ? -1 : FCombo->findData(index));
    }
    std::string GetData() const override
    {
        return FCombo && FCombo->currentIndex() >= 0 ? FCombo->currentText().toStdString() : std::string();
    }
    void RoleImageListChanged() override { FListChanged = true; }

private:
    void Changed()
    {
        // ControlChange runs inside the frame's handler wrapper and is not called directly.
        FFrame->RunHandler([this] { ControlChange(); });
    }
    void RebuildIfMarked()
    {
        if (FListChanged) {
            Build();
            FListChanged = false;
        }
    }
    // Refills the list with the selectable pictures of the wanted group and keeps the selection by
    // GUID. Without pictures the present items stay as they are.
    void Build()
    {
        IQVRolePictures* roles = RolePictures();
        const std::vector<TRolePicture>* pictures = roles ? roles->Pictures() : nullptr;
        if (!pictures)
            return;  // no role configuration: no entries
        const QString selected = FCombo->currentIndex() >= 0 ? FCombo->currentText() : QString();
        TImageList* images = roles->RoleImages(FSize);
        QSignalBlocker b(FCombo);
        FCombo->clear();
        for (const TRolePicture& p : *pictures) {
            // FGroups decides which of the two kinds of picture this field offers.
            if (!p.selectable || p.group != FGroups)
                continue;
            QIcon icon;
            // An image index outside the list leaves the icon empty; the picture is still added
            // and can be chosen.
            if (images && p.imageIndex >= 0 && p.imageIndex < images->Count())
                icon = QIcon(QPixmap::fromImage(images->GetImage(p.imageIndex)));
            // The text is the picture's id; the list shows the picture.
            FCombo->addItem(icon, QString::fromStdString(p.guid), p.imageIndex);
        }
        // Clears the selection addItem made on the first entry, or returns to the earlier picture
        // if it is still offered.
        FCombo->setCurrentIndex(selected.isEmpty() ? -1 : FCombo->findText(selected, Qt::MatchExactly));
    }

    TdynamicFrame* FFrame;
    QPointer<TRolePictureCombo> FCombo;
    bool FGroups = false;
    TImageComboSize FSize = TImageComboSize::icsNormal;
    bool FListChanged = false;
    // Set once the field is registered, so that the destructor removes only what was added.
    bool FListening = false;
};

// ---- Hidden ----------------------------------------------------------------------------

class TFormField_Hidden : public TFormField {
public:
    TFormField_Hidden(const TFieldCreateParams& p) : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs) {}
    // Takes no room in the layout and creates no widget.
    TLayoutSize Instantiate(QWidget*, TLayoutPoint) override { return {}; }
    QWidget* Control() const override { return nullptr; }
    // The value is kept as given and returned unchanged, without parsing or a change report.
    void SetData(const std::string& value) override { FContent = value; }
    std::string GetData() const override { return FContent; }
    bool SetFocus() override { return false; }

private:
    std::string FContent;
};

// ---- Render area -----------------------------------------------------------------------

class TFormField_RenderArea : public TFormField {
public:
    TFormField_RenderArea(const TFieldCreateParams& p)
        : TFormField(*p.frame, p.id, p.type, p.width, p.labelWidth, p.desc, p.attribs), FFrame(p.frame)
    {
        // The lowest byte is red, then green, then blue: 0x000000FF becomes QColor(255, 0, 0).
        // White also serves when no colour is given.
        uint32_t bgr = 0x00FFFFFF;
        if (const std::string c = Attr(p, "background-color"); !c.empty() && !ColorNameToColor(c, bgr))
            bgr = 0x00FFFFFF;  // not a colour: white
        FColor = QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
    }
    TLayoutSize Instantiate(QWidget* parent, TLayoutPoint pos) override
    {
        FArea = new TRenderArea(parent, this);
        FArea->setObjectName(QString::fromStdString(fid));
        // At least 20 pixels high, also when the form gives no height.
        FArea->setGeometry(pos.x + flwidth, pos.y, fwidth, fheight > 20 ? fheight : 20);
        QPalette pal = FArea->palette();
        // paintEvent fills with the palette's Window colour, so the form's background is set
        // there.
        pal.setColor(QPalette::Window, FColor);
        FArea->setPalette(pal);
        // Looked up by the field's id while the area is built; without a procedure paintEvent
        // draws just the background and the frame.
        FArea->OnPaint = FFrame->GetRenderProc(fid);
        return {flwidth + fwidth, FArea->height()};
    }
    QWidget* Control() const override { return FArea; }
    // The area holds no value: binding is ignored and reading gives an empty string.
    void SetData(const std::string&) override {}
    std::string GetData() const override { return {}; }
    bool SetFocus() override { return false; }
    void SetVisible(bool visible) override
    {
        if (FArea)
            FArea->setVisible(visible);
    }
    void UpdateVisibility() override
    {
        TFormField::UpdateVisibility();
        // Schedules a repaint with each visibility pass, so a visible area has its picture drawn
        // again.
        if (FArea)
            FArea->update();
    }

private:
    TdynamicFrame* FFrame;
    QPointer<TRenderArea> FArea;
    QColor FColor;
};

}  // namespace

void RegisterValueFields()
{
    RegisterFormFieldKind(fftCombo, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Combo>(p); });
    RegisterFormFieldKind(fftEditCombo, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_EditCombo>(p); });
    // Both kinds share one class, so they read, show and store amounts in the same way.
    for (TFormFieldType t : {fftAmount, fftMoney})
        RegisterFormFieldKind(t, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Amount>(p); });
    RegisterFormFieldKind(fftTrackbar, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_TrackBar>(p); });
    RegisterFormFieldKind(fftColorPicker, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Color>(p); });
    RegisterFormFieldKind(fftImageCombo, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_ImageCombo>(p); });
    RegisterFormFieldKind(fftHidden, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_Hidden>(p); });
    RegisterFormFieldKind(fftRenderArea, [](const TFieldCreateParams& p) { return std::make_unique<TFormField_RenderArea>(p); });
}

}  // namespace qv
