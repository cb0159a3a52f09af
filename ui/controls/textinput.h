#pragma once
// The dialog that edits the text of a floor-plan text object: text, font family and
// size, bold, italic and underline, alignment and colour.

#include "ui/controls/textformatbar.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QAction;
class QPushButton;
class QTextEdit;

namespace qv {

// The text object of the room view (TQV_TextObject), as the dialog reads and sets it.
class IQVTextObject {
public:
    virtual ~IQVTextObject() = default;
    virtual std::string EText() const = 0;
    virtual std::string EFontName() const = 0;
    virtual int32_t EFontSize() const = 0;
    virtual int32_t EFontStyle() const = 0; // TQVFontStyleBit set
    virtual uint32_t EFontColor() const = 0; // ARGB
    virtual int32_t EAlignment() const = 0;  // 0 left, 1 right, 2 centre
    virtual void SetText(const std::string&) = 0;
    virtual void SetFontName(const std::string&) = 0;
    virtual void SetFontSize(int32_t) = 0;
    virtual void SetFontStyle(int32_t) = 0;
    virtual void SetFontColor(uint32_t) = 0;
    virtual void SetAlignment(int32_t) = 0;
    virtual void UpdateObject() = 0;
};

class TFormTextInput : public QDialog {
    Q_OBJECT
public:
    explicit TFormTextInput(QWidget* parent = nullptr);
    ~TFormTextInput() override;

    std::string EFontName;
    int32_t EFontSize = 18;
    int32_t EFontStyle = 0;
    uint32_t EFontColor = 0;
    int32_t EAlignment = 0;
    std::string EText;
    IQVTextObject* ETextObj() const { return FTextObj; }
    // With none the text becomes "Text"; with an object its values are loaded.
    void SetETextObj(IQVTextObject* obj);

    QTextEdit* RichEdit1() const { return FRichEdit; }
    TFlatComboBox* FlatComboBox1() const { return FBar->Families(); }
    TFlatComboBox* FlatComboBox2() const { return FBar->Sizes(); }
    TColorPickCombo* ColorPickCombo1() const { return FBar->Color(); }
    QPushButton* OKButton() const { return FOK; }
    QPushButton* CancelButton() const { return FCancel; }
    QAction* Action(const char* name) const { return FBar->Action(name); }

protected:
    void showEvent(QShowEvent*) override;

private:
    void OKClick();

    IQVTextObject* FTextObj = nullptr;
    TTextFormatBar* FBar;
    QTextEdit* FRichEdit;
    QPushButton* FOK;
    QPushButton* FCancel;
};

} // namespace qv
