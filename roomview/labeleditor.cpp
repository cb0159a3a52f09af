/*
 * A dialog that edits a label's text, font settings and linked object. SetELabelObj copies the
 * label into the E fields, showEvent puts the text into the edit box with field names in the
 * user's language, and OKClick translates it back and writes everything to the label.
 * EditObjectLabel runs this sequence on one kept dialog, which LabelEditor makes on first use. The
 * field menu is built from the shared field dictionary, so that must be filled before the menu is
 * built.
 */
#include "roomview/labeleditor.h"

#include "core/uil.h"
#include "model/infolabels.h"
#include "roomview/labelfields.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/qvtoolbar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// A name without a translation is returned unchanged, so an entry never ends up without a caption.
std::string LabelDisplayName(const std::string& name)
{
    const TLabelNameMap& map = LabelFieldToDisplay();
    const auto it = map.find(name);
    return it == map.end() ? name : it->second;
}

} // namespace

// The caption is translated once, here, while FFieldName keeps the internal name for lookups. A
// language change therefore needs new items, not just a repaint.
TQVFieldMenuItem::TQVFieldMenuItem(const std::string& name, QObject* parent)
    : QAction(QString::fromStdString(LabelDisplayName(name)), parent), FFieldName(name)
{
}

TFormLabelInput::TFormLabelInput(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormLabelInput"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    resize(700, 340);
    if (IQVControlsHost* host = ControlsHost()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->ColorMapColor());
        setPalette(pal);
    }

    // Arial is Liberation Sans here.
    FBar = new TTextFormatBar(this, {EFontName, EFontSize, EFontStyle, EFontColor, EAlignment},
                              {150, {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
                               [](const QString& text) { return LabelFontSizeFromText(text.toStdString()); }});
    // The field button only opens its menu.
    QAction* addField = FBar->AddAction("ADD_TEXTFIELD", "Field", false);
    FBar->ToolBar()->addSeparator();

    FFieldMenu = new QMenu(this);
    FFieldMenu->setObjectName(QStringLiteral("PopupMenu1"));
    FFieldButton = new QToolButton(this);
    FFieldButton->setObjectName(QStringLiteral("ADD_TEXTFIELD_BUTTON"));
    FFieldButton->setDefaultAction(addField);
    FFieldButton->setMenu(FFieldMenu);
    FFieldButton->setPopupMode(QToolButton::InstantPopup);
    FFieldButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FBar->ToolBar()->addWidget(FFieldButton);

    FRichEdit = new QTextEdit(this);
    FRichEdit->setObjectName(QStringLiteral("RichEdit1"));
    // Pasted text loses its formatting, since the label has one font for the whole text.
    FRichEdit->setAcceptRichText(false);
    FRichEdit->setLineWrapMode(QTextEdit::NoWrap);

    FObjectLabel = new QLabel(QStringLiteral("Object"), this);
    FObjectLabel->setObjectName(QStringLiteral("ObjectLabel"));
    FObjects = new QComboBox(this);
    FObjects->setObjectName(QStringLiteral("ObjectCombobox"));
    FObjects->setMinimumWidth(200);
    FOK = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "OK_BUTTON", "OK")), this);
    FOK->setObjectName(QStringLiteral("OKButton"));
    FOK->setDefault(true);
    FCancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), this);
    FCancel->setObjectName(QStringLiteral("CancelButton"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FObjectLabel);
    bottom->addWidget(FObjects);
    bottom->addStretch(1);
    bottom->addWidget(FOK);
    bottom->addWidget(FCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(FBar->ToolBar());
    lay->addWidget(FRichEdit, 1);
    lay->addLayout(bottom);

    connect(FOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Which contexts are offered depends on the label being edited, so it is decided each time the
    // menu opens.
    connect(FFieldMenu, &QMenu::aboutToShow, this, [this] { ShowFieldMenu(); });
    FBar->Attach(FRichEdit);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_TEXT", "EDIT_TEXT")));
    BuildFieldMenu();
}

TFormLabelInput::~TFormLabelInput() = default;

// The dictionary is renewed before the menu, because BuildFieldMenu reads its contexts and names.
void TFormLabelInput::ApplyLanguage()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_LABEL", "EDIT_LABEL")));
    FBar->Translate();
    InitLabelFieldDict();
    BuildFieldMenu();
}

void TFormLabelInput::BuildFieldMenu()
{
    // Every entry goes first, so that a reload never adds to the old ones.
    FFieldMenu->clear();
    for (TQVFieldMenuItem* item : FContextItems) {
        // The submenu goes first, while the item can still name it; the field actions are its
        // children and go with it.
        delete item->menu();
        delete item;
    }
    FContextItems.clear();
    TLabelFieldDict& dict = LabelFieldDict();
    for (const std::string& ctxt : dict.Contexts()) {
        auto* item = new TQVFieldMenuItem(ctxt, this);
        item->setObjectName(QString::fromStdString("FieldContextAction:" + ctxt));
        auto* sub = new QMenu(FFieldMenu);
        for (const std::string& field : dict.GetFields(ctxt)) {
            auto* f = new TQVFieldMenuItem(field, sub);
            f->setObjectName(QString::fromStdString("InsertFieldAction:" + field));
            connect(f, &QAction::triggered, this, [this, f] { InsertField(f); });
            sub->addAction(f);
        }
        item->setMenu(sub);
        FFieldMenu->addAction(item);
        FContextItems.push_back(item);
    }
}

// A label without a linked object, or no label at all, is treated as qvUnknown. Entries are only
// hidden, so they can come back for the next label.
void TFormLabelInput::ShowFieldMenu()
{
    const TQV_Object* owner = FLabelObj ? FLabelObj->GetLinkedObject() : nullptr;
    const TObjectType type = owner ? owner->FObjType : qvUnknown;
    for (TQVFieldMenuItem* item : FContextItems)
        item->setVisible(LabelContextOffered(type, item->FFieldName));
}

void TFormLabelInput::InsertField(TQVFieldMenuItem* field)
{
    if (!field)
        return;
    // The field's context is the top-level entry whose menu holds it.
    const TQVFieldMenuItem* context = nullptr;
    // The search compares the action itself, not its name, so a field name that occurs under two
    // contexts still finds the menu it was chosen from.
    for (TQVFieldMenuItem* item : FContextItems)
        if (item->menu() && item->menu()->actions().contains(field))
            context = item;
    if (!context)
        return;
    const std::string text =
        LabelFieldInsertText(LabelDisplayName(context->FFieldName), LabelDisplayName(field->FFieldName));
    // The text goes in with display names, like the rest of the box, and OKClick turns them back
    // into internal ones. A selection is replaced.
    FRichEdit->textCursor().insertText(QString::fromStdString(text));
}

// Must come before the dialog is shown, as showEvent reads EText and the label. Null ends the link
// to a label: only the text is reset, the font fields keep their last values.
void TFormLabelInput::SetELabelObj(TQV_LabelObject* label)
{
    FLabelObj = label;
    if (!label) {
        EText = "Text";
        return;
    }
    EFontName = label->GetFontName();
    EFontSize = label->GetFontSize();
    EFontStyle = label->GetFontStyle();
    EFontColor = label->GetFontColor();
    EAlignment = label->GetAlignment();
    EText = label->GetText();
    ColorPickCombo1()->SetActiveGPColor(EFontColor);
}

// FObjects and FObjectList are filled in the same order, so a combo box index is also an index
// into the list. With A, B and C in the list and B as owner, index 1 is selected. Without an owner
// or top group both stay empty.
void TFormLabelInput::FillObjects()
{
    // Keeps the combo box from reporting index changes while it is being refilled.
    const QSignalBlocker b(FObjects);
    FObjects->clear();
    FObjectList.clear();
    TQV_Object* owner = FLabelObj ? FLabelObj->GetLinkedObject() : nullptr;
    TQV_Object* top = owner ? owner->GetTopGroup() : nullptr;
    if (!top)
        return;
    top->GetTreeObjects(FObjectList, TObjectTypes{qvGroup, qvChair, qvTable});
    for (TQV_Object* o : FObjectList)
        FObjects->addItem(QString::fromStdString(o->GetDisplayName()));
    for (size_t i = 0; i < FObjectList.size(); ++i)
        if (FObjectList[i] == owner)
            FObjects->setCurrentIndex(int(i));
}

void TFormLabelInput::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Loading again then would throw away what the user has typed.
    if (e->spontaneous())
        return;
    // Labels keep CR LF line breaks; the text box has plain line feeds.
    QString shown = QString::fromStdString(TranslateLabelText(EText, LabelFieldToDisplay()));
    // "Row\r\nSeat" is shown as "Row\nSeat"; OKClick makes the opposite change.
    FBar->Load(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The current caption serves as the default, so a missing translation leaves it as it is.
    FObjectLabel->setText(QString::fromStdString(
        GetUILText("UI_LABELS", "OBJECT_LABEL", FObjectLabel->text().toStdString())));
    FillObjects();
}

// EText is set even without a label, so the typed text can still be read from the dialog
// afterwards.
void TFormLabelInput::OKClick()
{
    QString typed = FBar->Text();
    EText = TranslateLabelText(typed.replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toStdString(),
                               LabelFieldFromDisplay());
    if (FLabelObj) {
        const int i = FObjects->currentIndex();
        // The link changes only when another object was picked and the label already had one; an
        // unlinked label stays unlinked. An empty combo box gives index -1 and is skipped.
        if (i >= 0 && size_t(i) < FObjectList.size() && FObjectList[size_t(i)] != FLabelObj->GetLinkedObject() &&
            FLabelObj->GetLinkedObject())
            FLabelObj->SetLinkedObject(FObjectList[size_t(i)]);
        FLabelObj->SetText(EText);
        FLabelObj->SetFontName(EFontName);
        FLabelObj->SetFontSize(EFontSize);
        FLabelObj->SetFontStyle(EFontStyle);
        FLabelObj->SetFontColor(EFontColor);
        FLabelObj->SetAlignment(EAlignment);
        // Comes after all the setters, so that the update sees the new text, font and alignment
        // together.
        FLabelObj->UpdateObject();
        FLabelObj->ResetCache();
    }
    accept();
}

namespace {
// The pointer becomes null when the editor is deleted, so LabelEditor can tell that it has to make
// a new one.
QPointer<TFormLabelInput>& KeptLabelEditor()
{
    static QPointer<TFormLabelInput> editor;
    return editor;
}
// Runs first in the application's destructor, while widgets can still go.
void FreeKeptLabelEditor() { delete KeptLabelEditor().data(); }
} // namespace

TFormLabelInput& LabelEditor()
{
    QPointer<TFormLabelInput>& editor = KeptLabelEditor();
    if (!editor) {
        // The constructor builds the field menu, so an empty dictionary is filled first; otherwise
        // the menu would have no entries.
        if (LabelFieldDict().Contexts().empty())
            InitLabelFieldDict();
        editor = new TFormLabelInput(nullptr);
        // The editor has no parent to delete it, so this routine does. If the editor is already
        // gone it deletes null, which has no effect.
        qAddPostRoutine(FreeKeptLabelEditor);
    }
    return *editor;
}

// Returns true only after OK; Cancel leaves the label untouched, because its setters are called in
// OKClick alone.
bool EditObjectLabel(TQV_LabelObject& label)
{
    TFormLabelInput& dlg = LabelEditor();
    dlg.SetELabelObj(&label);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // The editor outlives this call and the label may not, so the pointer is dropped before
    // returning.
    dlg.SetELabelObj(nullptr);
    return ok;
}

} // namespace qv
