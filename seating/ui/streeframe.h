#pragma once
// The base of the seat tree frame: the common tree frame (configurable columns,
// column actions in the header menu, header sorting, the find bar, a tool bar and two
// popup menus) set up for seats: it asks the seating windows' host, listens to the
// guest and seat lists, keeps a dragged column where it was dropped (the first one
// stays first), sorts by the model's column and shows its status in a plain line.
// It holds no seating data: the seat tree fills the tree and answers the searches.

#include "core/fields.h"
#include "event/ui/treeframe.h"

#include <string>
#include <vector>

class QLabel;

namespace qv {

class TSBaseTreeviewFrame : public TBaseTreeviewFrame {
    Q_OBJECT
public:
    // tree: the tree control to use (a plain one when none); the frame takes it.
    explicit TSBaseTreeviewFrame(QWidget* parent = nullptr, TQVVirtualStringTree* tree = nullptr);

    // The seat tree's name of the frame's tree control.
    TQVVirtualStringTree* SeatListTreeView = nullptr;
    // The status line; it stands where the common frame shows its status bar.
    QLabel* StatusBar1 = nullptr;

    const std::string& IniSectionPrefix() const { return FIniSectionPrefix; }
    void SetIniSectionPrefix(const std::string& v) { FIniSectionPrefix = v; }
    const std::string& CaptionID() const { return FCaptionID; }
    void SetCaptionID(const std::string& v) { FCaptionID = v; }
    bool AutoSort() const { return FAutoSort; }

    // Every node on both levels, hidden ones too, whatever the one-level rule of a
    // selection by hand.
    void SelectAll() override;
    // A column dragged to or from the first place goes back; any other move reorders
    // the fields and leaves the header as the user left it.
    void HeaderDragged(int oldPosition, int newPosition) override;
    // column: the model's column.
    void ColumnResized(int column, int width) override;

protected:
    IQVTreeFrameHost* FrameHost() const override;
    std::vector<TListenerKind> ListenedLists() const override;
    void HeaderSectionClicked(int logical) override;
    void HeaderSectionMoved(int oldVisual, int newVisual) override;
    void HeaderSectionResized(int logical, int width) override;
    // A cell of a column of these types never counts as empty.
    static bool CellNeverEmpty(TQVDatatype type) { return type == TQVDatatype::qvBoolean || type == TQVDatatype::qvInteger; }

    bool FInSeatListModify = false;
    bool FRestoringColumn = false;
    bool FSelectingAll = false;
};

} // namespace qv
