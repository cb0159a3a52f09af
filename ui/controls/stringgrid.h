#pragma once
// The quick-entry grid: text cells with an attached object per cell, sorting by a
// header click, and in-place editors per column (list, owner-drawn group list,
// number with spin button, check box); and the cross grid of the relation matrix.

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <vector>

namespace qv {

class TNumericStaticEdit;
class TQVStringGrid;

// Comparisons of two rows by their cell texts; equal values compare by row index,
// which keeps a sort stable. Empty texts sort last.
using TCompareProc = std::function<int(const QString& a, const QString& b, int rowA, int rowB)>;
int CompareCellTexts(const QString& a, const QString& b, int rowA, int rowB);
int CompareCellNumbers(const QString& a, const QString& b, int rowA, int rowB);

class TStringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct TRow {
        std::vector<QString> Cells;
        std::vector<QVariant> Objects;
    };
    explicit TStringGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    int rowCount(const QModelIndex& = {}) const override { return int(FRows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return FColCount; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetSize(int cols, int rows);
    std::vector<TRow>& Rows() { return FRows; }
    std::vector<QString> Headers;
    Qt::Alignment ColumnAlignment(int col) const;
    std::vector<Qt::Alignment> Alignments;
    void RowsReordered()
    {
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }

private:
    std::vector<TRow> FRows;
    int FColCount = 0;
};

// One kind of in-place editor for the columns it is assigned to. Until its control
// exists, properties are stored here; afterwards they go to the control.
class TMetaCellEditor : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TMetaCellEditor(TQVStringGrid* grid);
    TQVStringGrid* Grid() const { return FGrid; }
    QString DefaultText;
    // May change whether a key ends the edit.
    std::function<void(int key, bool& endEdit)> OnAllowEndEdit;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
    // Whether a key ends the edit by the editor's rules.
    virtual bool KeyEndsEdit(QWidget* editor, int key) const;
    void EndEdit(QWidget* editor, int key);
    TQVStringGrid* FGrid;
};

class TQVComboCellEditor : public TMetaCellEditor {
    Q_OBJECT
public:
    using TMetaCellEditor::TMetaCellEditor;
    enum class TComboStyle { csDropDown, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    virtual void SetItems(const QStringList& items);
    QStringList Items() const;
    virtual TComboStyle GetStyle() const { return FStyle; }
    virtual void SetStyle(TComboStyle s);
    QComboBox* InplaceControl() const { return FCombo; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    bool KeyEndsEdit(QWidget* editor, int key) const override;
    virtual QComboBox* NewInplace(QWidget* parent) const;
    TComboStyle FStyle = TComboStyle::csDropDownList;
    QStringList FItems;
    mutable QPointer<QComboBox> FCombo;
};

// Owner-drawn list of groups with a fixed item height of 15 pixels.
class TQVGroupComboCellEditor : public TQVComboCellEditor {
    Q_OBJECT
public:
    explicit TQVGroupComboCellEditor(TQVStringGrid* grid);
    TComboStyle GetStyle() const override { return FStyle; }
    void SetStyle(TComboStyle) override {}
    std::function<void(QPainter&, const QRect&, int index, bool selected)> OnDrawItem;
    std::function<void(int index, int& height)> OnMeasureItem;

protected:
    QComboBox* NewInplace(QWidget* parent) const override;
};

class TQVNumericCellEditor : public TMetaCellEditor {
    Q_OBJECT
public:
    using TMetaCellEditor::TMetaCellEditor;
    int StaticTextWidth() const { return FStaticTextWidth; }
    void SetStaticTextWidth(int w);
    QString StaticText() const { return FStaticText; }
    void SetStaticText(const QString& s);
    bool ShowSpinEdit() const { return FShowSpinEdit; }
    void SetShowSpinEdit(bool b);
    int MaxDigits() const { return FMaxDigits; }
    void SetMaxDigits(int n);
    int MinValue() const;
    int MaxValue() const;
    void SetMinValue(int v);
    void SetMaxValue(int v);
    std::function<void(QChar&)> OnKeypress;
    TNumericStaticEdit* InplaceControl() const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;

private:
    int FStaticTextWidth = 0, FRightMargin = 0, FMinValue = 0, FMaxValue = 0, FMaxDigits = 0;
    QString FStaticText;
    bool FShowSpinEdit = false;
    mutable QPointer<TNumericStaticEdit> FEdit;
};

class TCheckBoxCellEditor : public TMetaCellEditor {
    Q_OBJECT
public:
    using TMetaCellEditor::TMetaCellEditor;
    std::function<void(TCheckBoxCellEditor*)> OnClick;
    std::function<void(TCheckBoxCellEditor*)> OnSetState;
    std::function<void(TCheckBoxCellEditor*, QString& text)> OnSetText;
    QString Caption;
    Qt::CheckState State() const;
    void SetState(Qt::CheckState s);
    Qt::Alignment Alignment = Qt::AlignLeft;
    QCheckBox* InplaceControl() const { return FBox; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override;

protected:
    bool eventFilter(QObject* editor, QEvent* event) override;
    bool KeyEndsEdit(QWidget* editor, int key) const override;

private:
    Qt::CheckState FState = Qt::Unchecked;
    mutable QPointer<QCheckBox> FBox;
};

class TQVStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TQVStringGrid(QWidget* parent = nullptr);
    TStringGridModel* Model() const { return FModel; }

    void SetSize(int cols, int rows) { FModel->SetSize(cols, rows); }
    int ColCount() const { return FModel->columnCount(); }
    int RowCount() const { return FModel->rowCount(); }
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);
    QVariant Objects(int col, int row) const;
    void SetObjects(int col, int row, const QVariant& object);
    void SetHeader(int col, const QString& text);
    void SetColumnEditor(int col, TMetaCellEditor* editor);

    bool GoTabs = false; // Tab ends an edit and moves to the next cell

    std::function<void(int col, TCompareProc& proc)> OnGetCompareProc;
    std::function<void(TQVStringGrid*, int col, int& order)> OnGetSortOrder;
    std::function<void(TQVStringGrid*)> OnRestoreNaturalOrder;
    std::function<void(TQVStringGrid*, int col)> OnColumnSized;
    // After the grid decided whether a press on the header sizes a column (and
    // which): the handler may change both.
    enum class TGridState { gsNormal, gsColSizing };
    std::function<void(TQVStringGrid*, int x, int y, TGridState& state, int& index)> OnCalcSizingState;

    // The header click: sorts by the column in the order the handler gives.
    void SortByColumn(int col);
    void SortRows(int col, int order, const TCompareProc& compare);
    int HeaderHoverColumn() const { return FHeaderHoverColumn; }
    bool HeaderTimerActive() const { return FHeaderTimer.isActive(); }

    // The character that started an edit, handed to the editor once.
    QChar TakeTypedChar();
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // After an editor ended on a key, the grid handles the key itself.
    void KeyAfterEdit(int key);

protected:
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void SetHover(int col);
    TStringGridModel* FModel;
    int FHeaderHoverColumn = -1;
    int FSizingIndex = -1;
    QTimer FHeaderTimer;
    QChar FTypedChar;
};

// The relation matrix's grid: a fixed column and row of 80 pixels.
class TQVCrossGrid : public QTableView {
    Q_OBJECT
public:
    explicit TQVCrossGrid(QWidget* parent = nullptr);
    void InvalidateRow(int row);
    void UpdateCell(int col, int row);
    // Every rectangle asked to repaint, for the owner to inspect.
    std::function<void(const QRect&)> OnInvalidate;

private:
    void Invalidate(const QRect& r);
};

} // namespace qv
