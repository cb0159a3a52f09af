#pragma once
// The relation matrix window: one row and one column per chosen guest, each cell the
// relation the row guest has towards the column guest. Rows and columns are chosen by
// a filter, a hand-picked selection or all guests, each optionally sorted; edits go
// through the guests' link operations and the table is then read again from the
// event's relation list.

#include "event/eventservices.h"
#include "ui/controls/dockform.h"
#include "ui/controls/stringgrid.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;
class QTreeView;

namespace qv {

class TGuestList;
class TGuestRelationList;
class TQV_Event;
class TQV_Filter;
class TQV_Guest;
class TQV_Sorter;

using TGuestSelection = std::vector<TQV_Guest*>;

// ---- cell values ----
// The cell value of a relation of strength (-6..6), escort or not.
int8_t RelationCellValue(int strength, bool escort);
bool IsEscortValue(int value);
// The strength an escort value stands for; other values are their own strength.
int EscortValueStrength(int value);
// The glyph of a value in the relation images; -1 for none (0, 10, -10).
int RelationImageIndex(int value);

class TRelationMatrix {
public:
    TRelationMatrix();
    ~TRelationMatrix();

    // Rebuilds rows, columns and cells from the event's guests and relations; none
    // empties everything.
    void Update(TQV_Event* event);
    void SetRows_Filter(TQV_Filter* filter);
    void SetCols_Filter(TQV_Filter* filter);
    void SetRows_SelectionFilter(std::unique_ptr<TGuestSelection> guests);
    void SetCols_SelectionFilter(std::unique_ptr<TGuestSelection> guests);
    void ClearRows_SelectionFilter() { FSelectedGuests_Rows.reset(); }
    void ClearCols_SelectionFilter() { FSelectedGuests_Cols.reset(); }
    void SortRows();
    void SortColumns();
    // Edits one cell through the row guest's link operations; nothing outside the
    // table, for one guest on both axes or for a freed guest.
    void SetCellValue(int row, int column, int value);

    int8_t GetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const;
    int8_t GetRelationFromMatrix(int row, int column) const;
    int8_t GetInverseRelationFromMatrix(int row, int column) const;
    int GetInverseRow(int column) const;
    int GetInverseColumn(int row) const;
    // The live guest at a position; none outside the list or once freed.
    TQV_Guest* GetRowGuest(int row) const;
    TQV_Guest* GetColGuest(int column) const;
    bool InTable(int row, int column) const;
    int RowCount() const { return int(FGuestsRows.size()); }
    int ColCount() const { return int(FGuestsCols.size()); }
    int GuestCount() const { return int(FGuests.size()); }
    bool IsFreed(const TQV_Guest* guest) const;
    // Guests looked at to learn whether a guest is on a hand-picked axis, since start.
    size_t SelectionProbes() const { return FSelectionProbes; }
    // Relations read to show cells, since start.
    size_t RelationReads() const { return FRelationReads; }

    TQV_Event* FEvent = nullptr;
    std::vector<TQV_Guest*> FGuests, FGuestsRows, FGuestsCols;
    TQV_Filter* FCurrentFilter_Rows = nullptr;
    TQV_Filter* FCurrentFilter_Cols = nullptr;
    TQV_Sorter* FCurrentSorter_Rows = nullptr;
    TQV_Sorter* FCurrentSorter_Cols = nullptr;
    std::unique_ptr<TGuestSelection> FSelectedGuests_Rows, FSelectedGuests_Cols;
    size_t FSelectionProbes = 0;
    mutable size_t FRelationReads = 0;

private:
    int matrixIndex(const TQV_Guest* g) const;
};

// An entry of the relation menu.
class TRelationAction : public QAction {
    Q_OBJECT
public:
    TRelationAction(QObject* owner, int8_t relation, bool escort) : QAction(owner), FRelation(relation), FEscort(escort) {}
    int8_t FRelation;
    bool FEscort;
};

class TFormRelationMatrix;

// The table model of the grid: one data row per row guest, at least one.
class TRelationGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TRelationGridModel(TRelationMatrix& matrix, QObject* parent) : QAbstractTableModel(parent), FMatrix(matrix) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex&, int) const override { return {}; }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TRelationMatrix& FMatrix;
};

// The 110-pixel guest headers of the grid.
class TRelationHeader : public QHeaderView {
    Q_OBJECT
public:
    TRelationHeader(Qt::Orientation orientation, TFormRelationMatrix* form);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int) const override { return {20, 20}; }

private:
    TFormRelationMatrix* FForm;
};

class TRelationCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TRelationCellDelegate(TFormRelationMatrix* form);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {20, 20}; }

private:
    TFormRelationMatrix* FForm;
};

// The grid: keys go to the window first.
class TQVRelGrid : public TQVCrossGrid {
    Q_OBJECT
public:
    explicit TQVRelGrid(TFormRelationMatrix* form);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent*) override {}

private:
    TFormRelationMatrix* FForm;
};

class TFormRelationMatrix : public TDockableForm, public IQVListListener {
    Q_OBJECT
public:
    explicit TFormRelationMatrix(TMyDockManager* manager);
    ~TFormRelationMatrix() override;

    static constexpr int kCellSize = 20;
    static constexpr int kHeaderSize = 110;

    TRelationMatrix& Matrix() { return *FRelationMatrix; }
    TQVRelGrid* QVRelGrid = nullptr;
    QLabel* StatusBar = nullptr;
    QWidget* Corner = nullptr;
    // The axes' filter and sort choices, each a button opening them as a menu.
    QToolButton* ColumnChoices = nullptr;
    QToolButton* RowChoices = nullptr;
    QMenu* RelationMenu = nullptr;
    std::vector<QAction*> ActionList1;
    std::vector<QAction*> RelationActions;
    std::string FCaptionID = "RELATION_MATRIX";

    // ---- commands of the main window ----
    // Rebuilds the table while the window is shown; hidden, it drops it and rebuilds
    // when shown again.
    void UpdateRelationMatrix();
    // Tables built since the window was made.
    int Rebuilds() const { return FRebuilds; }
    TQV_Filter* GetCurrentRowFilter() const { return FRelationMatrix->FCurrentFilter_Rows; }
    TQV_Filter* GetCurrentColumnFilter() const { return FRelationMatrix->FCurrentFilter_Cols; }
    void SetCurrentRowFilter(TQV_Filter* f) { FRelationMatrix->SetRows_Filter(f); }
    void SetCurrentColumnFilter(TQV_Filter* f) { FRelationMatrix->SetCols_Filter(f); }
    TQV_Sorter* GetCurrentRowSorter() const { return FRelationMatrix->FCurrentSorter_Rows; }
    TQV_Sorter* GetCurrentColumnSorter() const { return FRelationMatrix->FCurrentSorter_Cols; }
    void SetCurrentRowSorter(TQV_Sorter* s) { FRelationMatrix->FCurrentSorter_Rows = s; }
    void SetCurrentColumnSorter(TQV_Sorter* s) { FRelationMatrix->FCurrentSorter_Cols = s; }
    void SortRows();
    void SortColumns();
    bool IsRowSelectionFilter() const { return FRelationMatrix->FSelectedGuests_Rows != nullptr; }
    bool IsColSelectionFilter() const { return FRelationMatrix->FSelectedGuests_Cols != nullptr; }
    void ApplyRowSelectionFilter();
    void ApplyColumnSelectionFilter();
    void ClearRowSelectionFilter();
    void ClearColumnSelectionFilter();
    void Mirror();
    void UpdateFormUIL();
    void UpdateFormColors() {}
    // No window docks into this one.
    TAlign CalcDockZoneRect(QRect&, QPoint) override { return TAlign::alNone; }
    QAction* FindMatrixAction(const std::string& name) const;

    // The guest selection dialog; tests answer for it (none: cancelled).
    std::function<std::unique_ptr<TGuestSelection>(const TGuestSelection* previous)> OnShowGuestSelection;
    std::unique_ptr<TGuestSelection> ShowGuestSelection(const TGuestSelection* previous);

    // ---- the grid ----
    int CurrentRow() const;
    int CurrentColumn() const;
    // Makes a data cell current (status bar, guest tree, repaint).
    void SelectCell(int row, int column);
    bool GridKeyPress(QKeyEvent* event);
    // Opens the relation menu for a data cell of two different guests.
    bool OpenRelationMenu(int row, int column);
    void UpdateRelationActions();
    QPixmap Glyph(int index, bool faded) const;
    void PaintCell(QPainter& p, const QRect& r, int row, int column) const;
    void PaintColumnHeader(QPainter& p, const QRect& r, int column) const;
    void PaintRowHeader(QPainter& p, const QRect& r, int row) const;
    void PaintCorner(QPainter& p, const QRect& r) const;
    // Names the axis choice buttons in the current language and fits them into the corner.
    void PlaceAxisChoices();
    // The own header look (fill, separator, hot strip or bottom lines) in r.
    void PaintHeaderLook(QPainter& p, const QRect& r, bool hot) const;

    // ---- IQVListListener ----
    void ListNotice(TListNotice notice) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createRelationMenu();
    QAction* addMatrixAction(const std::string& name, std::function<void()> execute);
    void applyRelation(TRelationAction* action);
    void axisSelection(bool rows);

    std::unique_ptr<TRelationMatrix> FRelationMatrix;
    TRelationGridModel* FModel = nullptr;
    std::unique_ptr<TGuestSelection> FLastRowSelection, FLastColSelection;
    QPixmap FVertHeaderBmp, FVertHeaderSelBmp;
    QImage FGlyphStrip, FHeaderStrip;
    std::vector<QPixmap> FGlyphs, FFadedGlyphs;
    bool FMirrorButtonDown = false;
    TQVListenerLists* FListenerLists = nullptr;
    int FRebuilds = 0;
    bool FStale = false;
};

// The check tree of guest groups and guests of the selection dialog.
class TGuestCheckModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TGuestCheckModel(TQV_Event* event, QObject* parent);
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void CheckAll(bool on);
    void Check(const TQV_Guest* guest, bool on);
    std::unique_ptr<TGuestSelection> Checked() const;
    // Checked guests looked at to answer whether a guest is checked, since start.
    size_t Probes() const { return FProbes; }

private:
    bool isChecked(const TQV_Guest* guest) const;
    struct TNode {
        TQV_Guest* Guest = nullptr;
        std::string Name; // of a group
        std::vector<TQV_Guest*> Members;
    };
    Qt::CheckState groupState(const TNode& n) const;
    std::vector<TNode> FTop;
    // A pick may hold thousands of guests, each asked about on every paint.
    std::unordered_set<const TQV_Guest*> FChecked;
    mutable size_t FProbes = 0;
};

class TGuestSelectionDlg : public QDialog {
    Q_OBJECT
public:
    TGuestSelectionDlg(QWidget* owner, TQV_Event* event, const TGuestSelection* previous);
    TGuestCheckModel* Model() const { return FModel; }
    QTreeView* Tree() const { return FTree; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TGuestCheckModel* FModel;
    QTreeView* FTree;
};

} // namespace qv
