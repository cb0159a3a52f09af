#pragma once
// The dockable seat tree window: one seat tree frame. The main window makes it once,
// forwards its seat-list changes and "FINDSEATBYGUEST" to it; closing only hides it.

#include "ui/controls/dockform.h"

#include <string>

namespace qv {

class TSeatTreeviewFrame;

class TFormSeatTree : public TDockableForm {
    Q_OBJECT
public:
    explicit TFormSeatTree(TMyDockManager* manager);
    ~TFormSeatTree() override;

    TSeatTreeviewFrame* SeatTreeviewFrame = nullptr;
    std::string FCaptionID = "SEATTREE";

    void FormClose();
    void UpdateFormUIL();
    void UpdateFormColors();
    // A seat was cleared or a guest seated (the object model's seat view).
    void Update();
    void FINDSEATBYGUESTExecute();
    bool FINDSEATBYGUESTUpdate() const;
    // No window docks into this one.
    TAlign CalcDockZoneRect(QRect&, QPoint) override { return TAlign::alNone; }

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace qv
