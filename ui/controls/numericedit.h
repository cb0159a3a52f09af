#pragma once
// Edits that only take numbers, a unit text inside the edit's right end, a money
// amount shown grouped when not focused, and a spin control over the 32-bit range.

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QToolButton;

namespace qv {

enum class TTypeForEdit { teNumber, teInteger };

// Whether a typed character passes the number filter; c may be replaced (a comma or
// full stop becomes the locale's decimal separator). With keepMarks the locale's own
// grouping and decimal marks pass as typed, for a reader that tells them apart.
bool FilterNumericChar(QChar& c, TTypeForEdit type, const QString& text, bool refuseMinus,
                       const QLocale& locale = QLocale(), bool keepMarks = false);

// Refused keys beep; tests count them instead.
void SetBeepHandler(std::function<void()> handler);
void Beep();

// An amount in ten-thousandths, with two decimals (halves to even), grouped or not.
QString FormatAmount(int64_t amount, bool grouped, const QLocale& locale = QLocale());
// Group separators removed, the rest read as a currency value; false for no number.
bool ParseAmount(const QString& text, int64_t& amount, const QLocale& locale = QLocale());
// A number in the user's format, with any usual spelling of its grouping (a plain space
// where the locale groups with a no-break space, an apostrophe for a right quote); false
// for no number, infinities and NaN included.
bool ReadTypedNumber(const QString& text, double& value, const QLocale& locale = QLocale());
// A number typed in the user's locale (its digits, marks and grouping) in the fixed form
// that is stored: ASCII digits, "." as decimal point, no grouping ("42", "12.5"); empty
// when the text is no number.
std::string FixedNumberText(const QString& typed, const QLocale& locale = QLocale());
// A whole number as the user types it: the locale's grouping and decimal mark ("5.000",
// "12,5" in German), else a plain decimal point; rounded to the nearest whole number.
// False for no number or one beyond 32 bits.
bool ParseTypedInt(const QString& text, int32_t& value, const QLocale& locale = QLocale());

class TUpDown32;

class TNumericEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumericEdit(QWidget* parent = nullptr);
    TTypeForEdit TypeValue() const { return FTypeValue; }
    void SetTypeValue(TTypeForEdit v) { FTypeValue = v; }
    Qt::Alignment Alignment() const { return alignment(); }
    void SetAlignment(Qt::Alignment a) { setAlignment(a | Qt::AlignVCenter); }
    bool AutoSelect = true;
    // The change event (fires as the text changes, or on Enter and leaving while a
    // spin button exists).
    std::function<void()> OnChange;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    virtual bool RefuseMinus() const { return false; }
    // Whether the text is read as typed and pasted alike, grouping included: the
    // locale's marks then stay as typed.
    virtual bool KeepsMarks() const { return false; }
    virtual void Change();
    TTypeForEdit FTypeValue = TTypeForEdit::teNumber;
    bool FInChange = false;
};

class TNumericStaticEdit : public TNumericEdit {
    Q_OBJECT
public:
    explicit TNumericStaticEdit(QWidget* parent = nullptr);
    QString StaticText() const { return FStaticText; }
    void SetStaticText(const QString& text);
    int StaticTextWidth() const { return FStaticTextwidth; }
    void SetStaticTextWidth(int w);
    bool ShowSpinEdit() const { return FShowSpinEdit; }
    void SetShowSpinEdit(bool show);
    TUpDown32* SpinEdit() const { return FSpinEdit; }
    QLabel* UnitLabel() const { return FLabel; }
    int RightMargin() const { return FRightMargin; }
    void SetRightMargin(int m)
    {
        FRightMargin = m;
        UpdateEditRect();
    }
    virtual void UpdateEditRect();
    // The text rectangle the edit lays its text out in.
    QRect EditRect() const;

protected:
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool RefuseMinus() const override;
    void Change() override;
    void TextFromSpin();

public:
    // The spin position takes the number the text holds (nothing for no number).
    void SpinFromText();
    std::optional<int32_t> TextPosition() const;

protected:

    int FRightMargin = 0;
    QLabel* FLabel = nullptr;
    TUpDown32* FSpinEdit = nullptr;
    QString FStaticText;
    int FStaticTextwidth = 0;
    bool FShowSpinEdit = false;
};

class TAmountStaticEdit : public TNumericStaticEdit {
    Q_OBJECT
public:
    explicit TAmountStaticEdit(QWidget* parent = nullptr);
    int64_t Amount() const { return fAmount; } // ten-thousandths
    void SetAmount(int64_t amount);

protected:
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool KeepsMarks() const override { return true; }
    void Change() override;

private:
    void ShowAmount();
    int64_t fAmount = 0;
    bool FShowing = false;
};

class TUpDown32 : public QWidget {
    Q_OBJECT
public:
    enum class TUDBtnType { btNext, btPrev };
    enum class TUpDownDirection { updNone, updUp, updDown };
    enum class TUDAlignButton { udLeft, udRight };

    explicit TUpDown32(QWidget* parent = nullptr);
    ~TUpDown32() override;

    int32_t Position() const { return FPosition; }
    void SetPosition(int32_t value);
    int32_t Min() const { return FMin; }
    int32_t Max() const { return FMax; }
    void SetMin(int32_t v);
    void SetMax(int32_t v);
    int32_t Increment() const { return FIncrement; }
    // A negative step is refused (std::invalid_argument).
    void SetIncrement(int32_t v);
    bool Wrap = false;
    bool Thousands = true;
    bool ArrowKeys = true;
    Qt::Orientation Orientation = Qt::Vertical;
    TUDAlignButton AlignButton = TUDAlignButton::udRight;
    int32_t FDecScale = 0; // 10^decimals shown in the buddy; 0 or below: whole numbers

    QWidget* Associate() const { return FAssociate; }
    // A buddy of another up-down of the same parent raises std::runtime_error.
    void SetAssociate(QWidget* buddy);

    std::function<void(TUDBtnType)> OnClick;
    std::function<void(bool& allowChange)> OnChanging;
    std::function<void(bool& allowChange, int32_t newValue, TUpDownDirection dir)> OnChangingEx;

    // One step up (+1) or down (-1), as a click on the arrows does.
    void Step(int direction);
    // delta within Min..Max (or wrapped), offered as a change; click fires OnClick.
    // False when nothing moved.
    bool StepBy(int64_t delta, bool click);
    // Follows a typed number: stored without offering a change or touching the buddy.
    void SetPositionQuiet(int32_t value);
    // The text of a position in the buddy.
    QString PositionText(int32_t position) const;
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent*) override;

private:
    bool OfferChange(int32_t newValue, int32_t delta);
    void UpdateBuddy();
    int32_t FMin = 0, FMax = 100, FIncrement = 1, FPosition = 0;
    QPointer<QWidget> FAssociate;
    QToolButton* FUp;
    QToolButton* FDown;
};

} // namespace qv
