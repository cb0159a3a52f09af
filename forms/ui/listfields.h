#pragma once
// List boxes that take drops, radio buttons grouped by field id, and check boxes
// that switch several fields at once.

#include "forms/ui/dynframe.h"

#include "core/dataset.h"
#include "model/dragobjects.h"

#include <QListWidget>
#include <QPixmap>
#include <QRadioButton>

namespace qv {

void RegisterListFields();

// The payload of a drag out of a list field: the items' texts and their indices.
class TFormFieldDragObject : public TQVDragPayload {
public:
    explicit TFormFieldDragObject(const TFormFieldBase* source) : FDragSourceField(source) {}
    std::string Kind() const override { return "form-items"; }
    void AddDragIndex(int index) { FDraggedIndices.push_back(index); }
    void AddDragData(const std::string& text) { FDraggedData.push_back(text); }
    // A copy of the dragged row of a list view, kept with the drag.
    void AddDragRecord(const TGenericDataSet& record)
    {
        auto copy = std::make_shared<TGenericDataSet>();
        copy->Assign(&record);
        FDraggedRecords.push_back(std::move(copy));
    }
    const std::vector<std::shared_ptr<const TGenericDataSet>>& DraggedRecords() const { return FDraggedRecords; }
    const std::vector<std::string>& DraggedData() const { return FDraggedData; }
    const std::vector<int>& DraggedIndices() const { return FDraggedIndices; }
    const TFormFieldBase* Source() const { return FDragSourceField; }

private:
    std::vector<std::string> FDraggedData;
    std::vector<int> FDraggedIndices;
    std::vector<std::shared_ptr<const TGenericDataSet>> FDraggedRecords;
    const TFormFieldBase* FDragSourceField;
};

// What the transfer buttons and the list menu use of a list-box field.
class IQVListBoxField {
public:
    virtual ~IQVListBoxField() = default;
    virtual bool CanMoveUp() const = 0;
    virtual bool CanMoveDown() const = 0;
    virtual bool CanRemoveSelected() const = 0;
    virtual bool HasSelection() const = 0;
    virtual void MoveSelectedUp() = 0;
    virtual void MoveSelectedDown() = 0;
    virtual void RemoveSelectedFromField() = 0;
    virtual std::vector<std::string> GetSelectedData() const = 0;
};

// The display text of a list item: its DATA_TEXT language text, else the item.
// Items are data, so a missing text is no translator's job: the shipped language
// file is read without recording misses. Tests may replace the look-up (none
// restores it).
void SetListItemTextLookup(std::function<bool(const std::string& key, std::string& text)> lookup);
std::string ListItemDisplayText(const std::string& item);

// The cursor of a drag that copies ("CAT_DRAG_COPY" of the cursors folder); null
// when the file is missing.
QPixmap CopyDragCursor();

// A radio button that joins only the buttons of its own group id on its parent.
class TQVRadioButton : public QRadioButton {
    Q_OBJECT
public:
    TQVRadioButton(const QString& caption, QWidget* parent, std::string groupId);
    void SetChecked(bool checked);
    const std::string& GroupID() const { return FGroupID; }

protected:
    void nextCheckState() override;

private:
    std::string FGroupID;
};

}  // namespace qv
