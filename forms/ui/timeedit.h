#pragma once
// The time edit: a line edit whose text always fits the time mask (HH:MM by
// default); every key goes through the mask's rules.

#include "forms/timemask.h"

#include <QLineEdit>

namespace qv {

class TTimeEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TTimeEdit(QWidget* parent = nullptr);
    void SetDelimiters(const std::string& d) { FMask.SetDelimiters(d); }
    void SetRange(int length, int decPos);
    int ELength() const { return FMask.Length(); }
    int EDecPos() const { return FMask.DecPos(); }
    int64_t ETimeComp() const { return FMask.ETimeComp(); }
    void SetETimeComp(int64_t value);
    // Seconds since midnight, read with the edit's own delimiters; 0 when unreadable.
    int Time() const { return FMask.TimeOfDay().value_or(0); }
    void SetTime(int seconds);
    const TTimeMask& Mask() const { return FMask; }
    // Pasted or dropped text: a whole valid time replaces the field, anything else is
    // refused with a beep and the field unchanged.
    void PasteWhole(const QString& text);
    // Copies the selection and blanks it in the mask, as Delete does.
    void CutSelection();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void Show();
    bool TakeWhole(const QString& text);
    TTimeMask FMask;
    QString FOldValue;
};

}  // namespace qv
