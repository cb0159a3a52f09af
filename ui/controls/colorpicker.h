#pragma once
// The colour combo box and the palette window it drops down: 56 fixed colours, a
// custom colour, the colour dialog and an optional no-colour button. One palette
// window serves every combo box; the main window frees it at teardown.

#include <QComboBox>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QPushButton;

namespace qv {

using TColor = uint32_t; // 0x00BBGGRR

TColor ColorFromRGB(int r, int g, int b);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);
// Opaque ARGB of a colour, and back (alpha dropped).
uint32_t ColorToARGB(TColor c);
TColor ARGBToColor(uint32_t argb);

// The 56 palette colours, row by row (RGB hex as the table gives them).
const std::array<uint32_t, 56>& PaletteRGB();

// Where the palette window goes: below the combo box's bottom-left corner, pulled
// left at the monitor's right edge and placed above the combo box at its bottom.
QPoint PalettePosition(const QRect& comboScreenRect, QSize windowSize, const QRect& monitor);

// The texts of the palette window's buttons, from the language files.
void TranslateColorPickerCaptions();

class TColBtn : public QToolButton {
    Q_OBJECT
public:
    explicit TColBtn(QWidget* parent);
    TColor SquareColor() const { return FSqareColor; }
    void SetSquareColor(TColor c);

private:
    TColor FSqareColor = 0;
};

class TColorPickCombo;

class TColorPickerForm : public QWidget {
    Q_OBJECT
public:
    TColorPickerForm();
    ~TColorPickerForm() override;
    void DropDown(TColorPickCombo* combo);
    void SetPickColor(TColor c);
    // The 16 custom colours of the colour dialog into "qvuser.ini".
    void SaveColorConfig();
    TColBtn* ColBtn(int i) const { return FColBtns[size_t(i)]; }
    TColBtn* OtherColBtn() const { return FOtherColBtn; }
    QPushButton* OtherBtn() const { return FOtherBtn; }
    QPushButton* NoneBtn() const { return FNoneBtn; }
    TColorPickCombo* AssignedColorPickCombo() const { return FAssigned; }
    QStringList CustomColors() const { return FCustomColors; }
    bool DoingDialog() const { return FDoingDialog; }
    // Opens the colour dialog as the dialog button does.
    void ChooseOther();

protected:
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void Choose(TColor c);
    std::array<TColBtn*, 56> FColBtns{};
    TColBtn* FOtherColBtn;
    QPushButton* FOtherBtn;
    QPushButton* FNoneBtn;
    TColor FPickColor = 0;
    bool FDoingDialog = false;
    QPointer<TColorPickCombo> FAssigned;
    QStringList FCustomColors; // "Color" + A..P, as stored
};

// The shared palette window, made by the first combo box; none before.
TColorPickerForm* ColorPickerForm();
// Saves the custom colours and frees the palette window (the main window's teardown).
void FreeColorPickerForm();

class TColorPickCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TColorPickCombo(QWidget* parent = nullptr);
    TColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(TColor c);
    bool NoColor() const { return FNoColor; }
    void SetNoColor(bool b);
    uint32_t ActiveGPColor() const;
    void SetActiveGPColor(uint32_t argb);
    bool AllowNoColor = true;
    QColor DropDnColor;
    std::function<void()> OnChanged;

    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TColor FActiveColor = 0;
    bool FNoColor = false;
};

} // namespace qv
