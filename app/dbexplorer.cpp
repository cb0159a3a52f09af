/*
 * Hosts the explorer frame in a dockable window that puts itself into the main page control as it
 * is made. RegisterDatabaseExplorer stores a maker for it, through which the window is created on
 * demand. A dock edge asked for by mouse position depends on the height alone, while the dock
 * zones come from the base class.
 */
#include "app/dbexplorer.h"

#include "app/laterwindows.h"
#include "app/mainform.h"
#include "core/uil.h"
#include "event/ui/dbexplorer.h"

#include <QVBoxLayout>

namespace qv {

// At height 100, y = 50 leaves 50 below and gives the top; y = 51 leaves 49 and gives the bottom.
TAlign DockEdgeForHeight(int height, int y)
{
    if (y <= 0)
        return TAlign::alTop;
    if (y >= height)
        return TAlign::alBottom;
    return y <= height - y ? TAlign::alTop : TAlign::alBottom;
}

TFormDBExplorer::TFormDBExplorer(TMyDockManager* manager)
    : TDockableForm("DBEXPLORER", QString::fromStdString(GetUILText("FORM_CAPTIONS", "DB_EXPLORER", "DB_EXPLORER")),
                    manager)
{
    setObjectName(QStringLiteral("DBEXPLORER"));
    auto* lay = new QVBoxLayout(ClientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    DBExplorerFrame = new TDBExplorerFrame(ClientArea());
    DBExplorerFrame->setObjectName(QStringLiteral("DBExplorerFrame"));
    lay->addWidget(DBExplorerFrame);
    // The colour comes from the main window, so without one the default palette stays. A child
    // widget paints its own Window colour only with autoFillBackground on.
    if (MainForm()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, MainForm()->ColorMapColor());
        setPalette(pal);
        setAutoFillBackground(true);
    }
    // A page of the main page control, filling it.
    if (manager && manager->PageControl())
        manager->DockInto(this, manager->PageControl(), TAlign::alClient);
}

bool TFormDBExplorer::FormDockOver(QObject* dragged) const
{
    (void)dragged;
    return true;
}

TAlign TFormDBExplorer::GetDockEdge(QPoint mousePos) const { return DockEdgeForHeight(height(), mousePos.y()); }

TAlign TFormDBExplorer::CalcDockZoneRect(QRect& dockRect, QPoint mousePos)
{
    // The zones by fifths, as every dockable window has them.
    return TDockableForm::CalcDockZoneRect(dockRect, mousePos);
}

// The caption was copied as text in the constructor, so a language change has to look it up again.
void TFormDBExplorer::UpdateFormUIL()
{
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", "DB_EXPLORER", "DB_EXPLORER")));
    DBExplorerFrame->UpdateFormUIL();
}

void RegisterDatabaseExplorer()
{
    DatabaseExplorerMaker() = [](TMyDockManager& manager) -> std::unique_ptr<TDockableForm> {
        return std::make_unique<TFormDBExplorer>(&manager);
    };
}

} // namespace qv
