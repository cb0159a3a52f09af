#pragma once
// TFormCardTextInput: the modal editor of a card text — the text with its guest-field
// placeholders, font, size, styles, alignment and colour. One instance per program;
// between uses it keeps its last settings, so a new text starts with them.

#include "cards/cardobjs.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QMenu;
class QPushButton;
class QTextEdit;
class QToolButton;

namespace qv {

class TTextFormatBar;

class TFormCardTextInput : public QDialog {
    Q_OBJECT
public:
    explicit TFormCardTextInput(QWidget* parent = nullptr);
    ~TFormCardTextInput() override;
    static TFormCardTextInput& Instance();

    // None: a new text ("Text"); else the object's values, written back on OK.
    void SetETextObj(TQV_CardTextObject* obj);
    TQV_CardTextObject* ETextObj() const { return FTextObj; }
    const std::string& EText() const { return FText; }
    const std::string& EFontName() const { return FFontName; }
    int32_t EFontSize() const { return FFontSize; }
    uint8_t EFontStyle() const { return uint8_t(FFontStyle & 7); }
    uint32_t EFontColor() const { return FFontColor; }
    TAlignment EAlignment() const { return TAlignment(FAlignment); }

    // The field menu from the card field names, in their order.
    void BuildFieldMenu(const std::vector<std::string>& names);
    // Puts "[caption]" of the field at that index in place of the selection.
    void FieldMenuClick(int index);
    void UpdateFormUIL();

    TTextFormatBar* Bar() const { return FBar; }
    QTextEdit* Edit() const { return FEdit; }
    QMenu* FieldMenu() const { return FFieldMenu; }
    QToolButton* FieldButton() const { return FFieldButton; }
    QPushButton* OKButton() const { return FOK; }
    QPushButton* CancelButton() const { return FCancel; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OKClick();

    std::string FFontName = "Arial";
    int32_t FFontSize = 18;
    int32_t FFontStyle = 0;
    uint32_t FFontColor = 0xFF000000;
    int32_t FAlignment = 0;
    std::string FText = "Text";
    TQV_CardTextObject* FTextObj = nullptr;
    std::vector<std::string> FFieldNames;
    TTextFormatBar* FBar = nullptr;
    QTextEdit* FEdit = nullptr;
    QMenu* FFieldMenu = nullptr;
    QToolButton* FFieldButton = nullptr;
    QPushButton* FOK = nullptr;
    QPushButton* FCancel = nullptr;
};

} // namespace qv
