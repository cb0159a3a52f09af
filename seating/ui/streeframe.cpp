#include "seating/ui/streeframe.h"

#include "seating/ui/seatinguihost.h"
#include "ui/controls/qvtrees.h"

#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>

#include <algorithm>

namespace qv {

namespace {

// The seat trees ask the seating windows' host what the common frame asks the main
// window; they make their seat filters themselves, so none come from here.
class TSeatTreeFrameHost final : public IQVTreeFrameHost {
public:
    QColor WindowColor() const override { return GetSeatingUIHost()->FormBackgroundColor(); }
    QColor ToolbarColor() const override { return GetSeatingUIHost()->ToolbarColor(); }
    void ForgetContext() override { GetSeatingUIHost()->ForgetContext(); }
    void TranslateActionList(const std::vector<QAction*>& actions) override
    {
        GetSeatingUIHost()->TranslateActionList(actions);
    }
    const TQV_FilterSet* FilterSet() const override { return nullptr; }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override
    {
        return GetSeatingUIHost()->MenuDefinition(id);
    }
};

} // namespace

TSBaseTreeviewFrame::TSBaseTreeviewFrame(QWidget* parent, TQVVirtualStringTree* tree)
    : TBaseTreeviewFrame(parent, tree, "SEATLIST_SELECTALL", false)
{
    setObjectName(QStringLiteral("SBaseTreeviewFrame"));
    FAutoSort = true;
    SeatListTreeView = GuestListTreeView;
    SeatListTreeView->setObjectName(QStringLiteral("SeatListTreeView"));
    SeatListTreeView->setUniformRowHeights(false);
    SeatListTreeView->setSortingEnabled(false);
    SeatListTreeView->setMouseTracking(true);
    // The seat tree control starts its own drags.
    SeatListTreeView->viewport()->removeEventFilter(this);
    QHeaderView* header = SeatListTreeView->header();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(true);
    header->setStretchLastSection(false);
    FindTextStatic->setStyleSheet(QStringLiteral("color: gray"));

    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setAutoFillBackground(true);
    StatusBar1->setContentsMargins(4, 2, 4, 2);
    QStatusBar* statusBar = TBaseTreeviewFrame::StatusBar1;
    delete layout()->replaceWidget(statusBar, StatusBar1);
    statusBar->hide();
}

IQVTreeFrameHost* TSBaseTreeviewFrame::FrameHost() const
{
    static TSeatTreeFrameHost seatingHost;
    return GetSeatingUIHost() ? &seatingHost : nullptr;
}

std::vector<TListenerKind> TSBaseTreeviewFrame::ListenedLists() const
{
    return {TListenerKind::GuestList, TListenerKind::SeatList};
}

void TSBaseTreeviewFrame::SelectAll()
{
    FSelectingAll = true;
    TBaseTreeviewFrame::SelectAll();
    FSelectingAll = false;
    SelectionChanged();
}

// The model's columns keep their order when the user moves a section, so the header
// is read by logical section.

void TSBaseTreeviewFrame::HeaderSectionClicked(int logical)
{
    HeaderClick(logical);
}

void TSBaseTreeviewFrame::HeaderSectionMoved(int oldVisual, int newVisual) { HeaderDragged(oldVisual, newVisual); }

void TSBaseTreeviewFrame::HeaderSectionResized(int logical, int width) { ColumnResized(logical, width); }

void TSBaseTreeviewFrame::HeaderDragged(int oldPosition, int newPosition)
{
    if (FRestoringColumn || oldPosition == newPosition)
        return;
    QHeaderView* header = SeatListTreeView->header();
    if (newPosition == 0 || oldPosition == 0) {
        // The first column stays first: the dragged column goes back.
        FRestoringColumn = true;
        header->moveSection(newPosition, oldPosition);
        FRestoringColumn = false;
        return;
    }
    if (!FcolumnFields || !FcolumnFields->GetVisibleField(oldPosition) || !FcolumnFields->GetVisibleField(newPosition))
        return;
    // The shown columns keep their items: the reordered list's items found again by id.
    std::vector<std::string> shownIds;
    for (auto& [id, item] : columnlist)
        shownIds.push_back(id);
    MoveVisibleField(oldPosition, newPosition);
    for (size_t i = 0; i < columnlist.size(); ++i)
        columnlist[i].second = FcolumnFields->GetByName(shownIds[i]);
    WriteColumnConfig();
}

void TSBaseTreeviewFrame::ColumnResized(int column, int width)
{
    if (column < 0 || size_t(column) >= columnlist.size() || !columnlist[size_t(column)].second)
        return;
    columnlist[size_t(column)].second->SetWidth(uint32_t(std::max(0, width)));
    WriteColumnConfig();
}

} // namespace qv
