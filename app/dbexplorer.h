#pragma once
// The database explorer window: a page of the main page control hosting the explorer
// of outside data sources.

#include "ui/controls/dockform.h"

class QPoint;

namespace qv {

class TDBExplorerFrame;
class TMyDockManager;

class TFormDBExplorer : public TDockableForm {
    Q_OBJECT
public:
    explicit TFormDBExplorer(TMyDockManager* manager);

    TDBExplorerFrame* DBExplorerFrame = nullptr;  // owned through the widget tree

    // Every docking window may dock here.
    bool FormDockOver(QObject* dragged) const;
    // The edge a window dropped at a point (client coordinates) docks to: top or bottom.
    TAlign GetDockEdge(QPoint mousePos) const;
    TAlign CalcDockZoneRect(QRect& dockRect, QPoint mousePos) override;
    void UpdateFormUIL();
};

// The edge by height alone: the nearer of top and bottom, the top on a tie.
TAlign DockEdgeForHeight(int height, int y);

// Registers the maker of the window with the main window.
void RegisterDatabaseExplorer();

} // namespace qv
