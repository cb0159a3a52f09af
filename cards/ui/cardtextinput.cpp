/*
 * Edits the text and font of one card text object in a single dialog that is reused. SetETextObj
 * copies the object's settings and text into the dialog's fields, showing the dialog loads the
 * text into the editor, and OKClick writes everything back. SetETextObj therefore has to be called
 * before the dialog is shown. Cancel leaves the object as it was.
 */
#include "cards/ui/cardtextinput.h"

#include "core/uil.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/panels.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/textformatbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

TFormCardTextInput::TFormCardTextInput(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormCardTextInput"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    setMinimumSize(418, 185);
    resize(520, 300);
    if (IQVControlsHost* host = ControlsHost()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->ColorMapColor());
        setPalette(pal);
    }
    // Arial is Liberation Sans here.
    FBar = new TTextFormatBar(this, {FFontName, FFontSize, FFontStyle, FFontColor, FAlignment},
                              {170, {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}});
    QAction* addField = FBar->AddAction("ADD_TEXTFIELD", "Field", false);
    FFieldMenu = new QMenu(this);
    FFieldButton = new QToolButton(this);
    FFieldButton->setDefaultAction(addField);
    FFieldButton->setMenu(FFieldMenu);
    // With this mode a click on the button runs the default action, and only its arrow opens the
    // field menu.
    FFieldButton->setPopupMode(QToolButton::MenuButtonPopup);
    FFieldButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FBar->ToolBar()->addSeparator();
    FBar->ToolBar()->addWidget(FFieldButton);

    FEdit = new QTextEdit(this);
    // Pasted text loses its formatting.
    FEdit->setAcceptRichText(false);
    FEdit->setLineWrapMode(QTextEdit::NoWrap);
    FEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    FOK = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "OK_BUTTON", "OK")), this);
    FOK->setDefault(true);
    FCancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(FBar->ToolBar());
    lay->addWidget(FEdit, 1);
    lay->addLayout(buttons);
    connect(FOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    FBar->Attach(FEdit);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_TEXT", "EDIT_TEXT")));
    BuildFieldMenu(CardFieldNames());
}

TFormCardTextInput::~TFormCardTextInput() = default;

// If the parent window takes the dialog down with it, the QPointer becomes null and the next call
// builds a new one. Callers should ask again instead of keeping the reference.
TFormCardTextInput& TFormCardTextInput::Instance()
{
    static QPointer<TFormCardTextInput> dlg;
    if (!dlg)
        dlg = new TFormCardTextInput(QApplication::activeWindow());
    return *dlg;
}

// Without an object the text starts as "Text" and the font fields keep their previous values;
// OKClick then has no object to write to.
void TFormCardTextInput::SetETextObj(TQV_CardTextObject* obj)
{
    FTextObj = obj;
    if (!obj) {
        FText = "Text";
        return;
    }
    FFontName = obj->FFontName;
    FFontSize = obj->FFontSize;
    FFontStyle = obj->FFontStyle;
    FFontColor = obj->FFontColor;
    FAlignment = obj->Falignment;
    // Refreshes the display text first, so the copy taken on the next line is current.
    obj->UpdateDispText();
    FText = obj->EDispText();
}

void TFormCardTextInput::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A restore from minimized shows the dialog again: what was typed stays.
    if (e->spontaneous())
        return;
    FBar->Load(QString::fromStdString(FText));
}

// Each action captures an index into FFieldNames, so the names and the menu are always replaced
// together. A name without a translation is shown as it is.
void TFormCardTextInput::BuildFieldMenu(const std::vector<std::string>& names)
{
    FFieldNames = names;
    FFieldMenu->clear();
    for (size_t i = 0; i < names.size(); ++i) {
        QAction* a = FFieldMenu->addAction(QString::fromStdString(GetUILText("DATA_TEXT", names[i], names[i])));
        const int index = int(i);
        connect(a, &QAction::triggered, this, [this, index] { FieldMenuClick(index); });
    }
}

// Puts the field's translated caption in brackets at the cursor, replacing any selection. If
// "Name" is the caption, "[Name]" is inserted.
void TFormCardTextInput::FieldMenuClick(int index)
{
    if (index < 0 || size_t(index) >= FFieldNames.size())
        return;
    const std::string& name = FFieldNames[size_t(index)];
    QTextCursor c = FEdit->textCursor();
    c.insertText(QString::fromStdString("[" + GetUILText("DATA_TEXT", name, name) + "]"));
}

void TFormCardTextInput::UpdateFormUIL()
{
    FBar->Translate();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_TEXT", "EDIT_TEXT")));
    // The field lists are set up again before their names are read for the new menu.
    InitCardFieldLists();
    BuildFieldMenu(CardFieldNames());
}

void TFormCardTextInput::OKClick()
{
    FText = FBar->Text().toStdString();
    if (FTextObj) {
        FTextObj->SetEText(FText);
        FTextObj->SetEFontName(FFontName);
        FTextObj->SetEFontSize(FFontSize);
        // Only the three lowest style bits are passed on: 9 (binary 1001) becomes 1.
        FTextObj->SetEFontStyle(uint8_t(FFontStyle & 7));
        FTextObj->SetEFontColor(FFontColor);
        FTextObj->SetEAlignment(TAlignment(FAlignment));
        // Called once, after all the setters, so the object updates with the complete set of new
        // values.
        FTextObj->UpdateObject();
    }
    accept();
}

} // namespace qv
