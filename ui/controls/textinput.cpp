/*
 * Edits a working copy of a text object's values and writes the object only when OK is clicked.
 * SetETextObj copies the values into the public E fields, showEvent hands them to the bar, and the
 * bar changes the font, style, colour and alignment fields directly as the user works. The text
 * itself stays in the text box until OKClick reads it back. Cancel leaves the object as it was.
 */
#include "ui/controls/textinput.h"

#include "core/uil.h"
#include "ui/controls/colorpicker.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/qvtoolbar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace qv {

TFormTextInput::TFormTextInput(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTextInput"));
    setWindowFlag(Qt::Tool);
    setSizeGripEnabled(true);
    resize(513, 291);
    if (IQVControlsHost* host = ControlsHost()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->ColorMapColor());
        setPalette(pal);
    }

    // Arial is Liberation Sans here.
    FBar = new TTextFormatBar(this, {EFontName, EFontSize, EFontStyle, EFontColor, EAlignment},
                              {170, {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}});

    FRichEdit = new QTextEdit(this);
    // Pasted text loses its formatting, which fits fields that hold a single font and colour for
    // the whole text.
    FRichEdit->setAcceptRichText(false);
    FRichEdit->setLineWrapMode(QTextEdit::NoWrap);
    FRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(13);
    FRichEdit->setFont(f);

    FOK = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "OK_BUTTON", "OK")), this);
    FOK->setDefault(true);
    FCancel = new QPushButton(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "Cancel_BUTTON", "Cancel")), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(FBar->ToolBar());
    lay->addWidget(FRichEdit, 1);
    lay->addLayout(buttons);

    connect(FOK, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Needs the text box to exist, and sets EFontSize to 18 through the bar's reference.
    FBar->Attach(FRichEdit);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "EDIT_TEXT", "EDIT_TEXT")));
}

TFormTextInput::~TFormTextInput() = default;

// The object is not owned and must stay alive until OKClick is done with it. With nullptr only the
// text is reset; font, style, colour and alignment keep their values. Apart from the colour, the
// controls follow at the next showEvent.
void TFormTextInput::SetETextObj(IQVTextObject* obj)
{
    FTextObj = obj;
    if (!obj) {
        EText = "Text";
        return;
    }
    EFontName = obj->EFontName();
    EFontSize = obj->EFontSize();
    EFontStyle = obj->EFontStyle();
    EFontColor = obj->EFontColor();
    EAlignment = obj->EAlignment();
    EText = obj->EText();
    ColorPickCombo1()->SetActiveGPColor(EFontColor);
}

void TFormTextInput::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A restore from minimized shows the dialog again: what was typed stays.
    if (e->spontaneous())
        return;
    // Loading here also picks up E fields that a caller set directly, without an object.
    FBar->Load(QString::fromStdString(EText));
}

void TFormTextInput::OKClick()
{
    // Only the text has to be fetched, since the bar already keeps the other fields current.
    // UpdateObject comes last, once all six values are set. Without an object the caller finds the
    // result in the E fields.
    EText = FBar->Text().toStdString();
    if (FTextObj) {
        FTextObj->SetText(EText);
        FTextObj->SetFontName(EFontName);
        FTextObj->SetFontSize(EFontSize);
        FTextObj->SetFontStyle(EFontStyle);
        FTextObj->SetFontColor(EFontColor);
        FTextObj->SetAlignment(EAlignment);
        FTextObj->UpdateObject();
    }
    accept();
}

} // namespace qv
