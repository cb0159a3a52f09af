#pragma once
// Guest relation rows: one row is a related guest and a strength (5 wish to sit
// together .. -5 wish to sit apart, 0 none chosen) with a remove button; the grid
// stacks a fixed number of rows. Rows hold guest keys, never guests.

#include "forms/relationtext.h"
#include "forms/ui/formscontext.h"

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QDragEnterEvent;
class QDropEvent;
class QToolButton;

namespace qv {

class TPickerCombo;
class TRelationsGrid;

// Draws a strength item as its count of relation pictures.
class TStrengthItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where copy k (from 1) of the picture goes, and which picture: 2 for "L", else 1.
    static int PictureLeft(int k) { return 2 + 14 * (k - 1); }
    static int PictureIndex(const QString& text) { return text.startsWith('L') ? 2 : 1; }
};

class TRelationsFrame : public QWidget {
public:
    TRelationsFrame(TRelationsGrid* grid, QWidget* owner);

    void AddGuestLink(const std::string& key, int strength);
    void SetEGuest(const std::string& key);
    const std::string& EGuest() const { return FGuest; }
    void SetERelationIndex(int strength);
    int ERelationIndex() const { return FRelationIndex; }
    bool IsEmpty() const { return FGuest.empty(); }
    void Clear();
    std::string GetControlData() const;
    void UpdateGuestList();
    void InvalidateGuestList();
    void EnableRow(bool enable);
    void EnableRowButton(bool enable);
    void BeginUpdate();
    void EndUpdate();
    bool GuestSelected() const;

    TPickerCombo* ComboBox1;
    QComboBox* ComboBox2;
    QToolButton* Button1;

private:
    void GuestChosen(int index);
    void StrengthChosen(int index);
    void Removed();

    TRelationsGrid* FGrid;
    std::string FGuest;
    int FRelationIndex = 0;
};

class TRelationsGrid : public QWidget, public IQVListListener {
public:
    TRelationsGrid(QWidget* owner, int rowCount);
    ~TRelationsGrid() override;

    // Gives the link to the first empty row; false when every row is taken.
    bool AddGuestLink(const std::string& key, int strength);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    void EnableRows();
    void SetGridEnabled(bool enabled);
    std::string GetControlData() const;
    void SetGuest(const std::string& key) { FCurrentGuest = key; }
    const std::string& ECurrentGuest() const { return FCurrentGuest; }
    int RowCount() const { return int(Frows.size()); }
    TRelationsFrame* Row(int i) const { return Frows[size_t(i)]; }
    bool Full() const;
    void ListNotice(TListNotice notice) override;

    std::function<void(TRelationsFrame* row)> OnChange;
    // Drags over any row come here; answer whether the drop would be taken.
    std::function<bool(const QMimeData* mime)> OnDragOver;
    std::function<void(const QMimeData* mime)> OnDragDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    friend class TRelationsFrame;
    void Changed(TRelationsFrame* row)
    {
        if (OnChange)
            OnChange(row);
    }
    std::vector<TRelationsFrame*> Frows;
    std::string FCurrentGuest;
    bool FListening = false;
};

}  // namespace qv
