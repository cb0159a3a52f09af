/*
 * Wraps one seat tree frame in a dockable window and passes language, colour, repaint and find
 * requests on to it. The constructor builds the frame and then docks the window into the manager's
 * page control. A close request is turned into FormClose, which docks the window at the bottom of
 * the left site and hides it.
 */
#include "seating/ui/seattree.h"

#include "core/uil.h"
#include "seating/ui/seatinguihost.h"
#include "seating/ui/seattreeframe.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace qv {

TFormSeatTree::TFormSeatTree(TMyDockManager* manager)
    : TDockableForm("SEATTREE", QString::fromStdString(GetUILText("FORM_CAPTIONS", "SEATTREE", "Seats")), manager)
{
    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    SeatTreeviewFrame = new TSeatTreeviewFrame(ClientArea());
    SeatTreeviewFrame->SetIniSectionPrefix("SeatTree");
    SeatTreeviewFrame->SetCaptionID("SEATTREE");
    lay->addWidget(SeatTreeviewFrame);
    SeatTreeviewFrame->Create();
    UpdateFormColors();
    // A null manager or page control is allowed; the window then stays undocked.
    if (TQVPageControl* pages = manager ? manager->PageControl() : nullptr)
        pages->DockForm(this);
}

TFormSeatTree::~TFormSeatTree() = default;

void TFormSeatTree::FormClose()
{
    TDockableForm::FormClose();
    if (TDockSitePanel* left = Manager() ? Manager()->LeftSite() : nullptr) {
        left->DockForm(this, TAlign::alBottom);
        hide();
    }
}

void TFormSeatTree::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the window itself, so FormClose alone decides where
    // it goes.
    event->ignore();
    FormClose();
}

void TFormSeatTree::UpdateFormUIL()
{
    SeatTreeviewFrame->UpdateFormUIL();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Seats")));
}

void TFormSeatTree::UpdateFormColors()
{
    if (IQVSeatingUIHost* host = GetSeatingUIHost()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, host->FormBackgroundColor());
        setPalette(pal);
        setAutoFillBackground(true);
    }
}

void TFormSeatTree::Update() { SeatTreeviewFrame->SeatListTreeView->viewport()->update(); }

void TFormSeatTree::FINDSEATBYGUESTExecute() { SeatTreeviewFrame->FINDSEATBYGUESTExecute(); }

bool TFormSeatTree::FINDSEATBYGUESTUpdate() const { return SeatTreeviewFrame->FINDSEATBYGUESTUpdate(); }

} // namespace qv
