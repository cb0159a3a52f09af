#pragma once
// The ticket settings dialog: the dynamic form "TCK_CONFIG" bound to the ticket
// report's settings (the ticket options), with a preview of the chosen card layout and
// a button that opens the card designer on it.

#include "forms/ui/dynframe.h"

#include <QDialog>

#include <string>

class QAction;

namespace qv {

class IQVTicketWindow;
class TQV_Report;

class TTicketConfigForm1 : public QDialog, public IQVFormRenderProvider {
    Q_OBJECT
public:
    explicit TTicketConfigForm1(QWidget* parent = nullptr);
    ~TTicketConfigForm1() override;

    // Binds the form to the window's ticket report and shows it modally; on OK the
    // window takes the escort and group options. Returns the modal result.
    int ShowTicketConfigForm(IQVTicketWindow& window);
    // The binding alone (ShowTicketConfigForm without running the dialog).
    bool PrepareFor(IQVTicketWindow& window);
    // What OK does after the form's values went into the report.
    void TakeOptions(IQVTicketWindow& window);
    void UpdateFormUIL();
    void UpdateFormColors() {}

    TRenderProc GetRenderProc(const std::string& id) override;
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Frame() const { return fdynform; }
    TQV_Report* Report() const { return FReport; }
    // The layout preview drawn onto a canvas of the given area (pixels).
    void PaintPreview(IQVCanvas& canvas, const TQVRect& area);

    const std::string FCaptionID = "TCK_CONFIG";

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildFrame();

    TdynamicFrame* fdynform = nullptr;
    QList<QAction*> TicketConfigFormActions;
    TQV_Report* FReport = nullptr;
};

// The one dialog, made on first use; none before.
TTicketConfigForm1* TicketConfigForm(bool create);
int ShowTicketConfigForm(IQVTicketWindow& window);
// The card layouts changed: the layout choices of the dialog, when it exists, are read
// again and its chosen layout shown again.
void UpdateTicketConfigCardLayouts();
// Fills the main window's TicketConfigDialog slot.
void RegisterTicketConfigDialog();

} // namespace qv
