#pragma once
// Two twin boxes that connect names of one side to program fields, by selecting or
// dragging: the field map joins the program's fields to the columns of an outside
// table or query (value: "field=column" pairs in program-field order), the
// placeholder map joins the placeholders of a template to program fields (value:
// "placeholder=field" entries). Both show a draggable source list on the left and
// a two-column mapping list with an assign/release context menu on the right.

#include "core/fields.h"
#include "model/dragobjects.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QTreeWidget;

namespace qv {

class TQVDatabase;
class TQVDatabaseDataset;

// A field name dragged out of a box's source list.
class TMapFieldDragObject : public TQVDragPayload {
public:
    explicit TMapFieldDragObject(std::string field) : FField(std::move(field)) {}
    std::string Kind() const override { return "map-field"; }
    const std::string& Field() const { return FField; }

private:
    std::string FField;
};

// What both boxes share: the two lists, the two actions and the context menu.
class TMapBoxBase : public QWidget {
public:
    QTreeWidget* SourceTree() const { return FSourceTree; }
    QTreeWidget* MapTree() const { return FMapTree; }
    QAction* AssignAction() const { return ASSIGN_FIELD; }
    QAction* ReleaseAction() const { return RELEASE_FIELD; }
    QMenu* PopupMenu() { return &FPopupMenu; }
    void UpdateActions();

    // The text of a program field (language section "DATA_TEXT", default the id);
    // tests replace it.
    std::function<std::string(const std::string& key)> CaptionText;
    std::function<void()> OnChange;

    // Connects the source field to the mapping row (what a drop on the row does).
    virtual void AssignField(int row, const std::string& field) = 0;
    virtual void ReleaseRow(int row) = 0;
    virtual bool RowHasTarget(int row) const = 0;
    // The field a source line carries; empty for none.
    virtual std::string SourceField(int line) const = 0;

protected:
    TMapBoxBase(QWidget* owner, const char* menuId, const char* mapCaption0, const char* mapDefault0,
                const char* mapCaption1, const char* mapDefault1, const char* sourceCaption, const char* sourceDefault);
    void Changed();
    std::string FieldText(const std::string& id) const;
    // Whole lists anew; the selected lines stay where they can.
    virtual void RefillMap() = 0;
    virtual void RefillSource() = 0;

    QTreeWidget* FSourceTree = nullptr;
    QTreeWidget* FMapTree = nullptr;
    QAction* ASSIGN_FIELD = nullptr;
    QAction* RELEASE_FIELD = nullptr;
    QMenu FPopupMenu;
};

class TFrameFieldMap : public TMapBoxBase {
public:
    explicit TFrameFieldMap(QWidget* owner = nullptr);

    // The handle of an open outside database (as the database explorer writes it);
    // a text naming no open database leaves the box without one. Read: the
    // database's name, or empty.
    void SetDatabaseName(const std::string& handle);
    std::string DatabaseName() const;
    TQVDatabase* Database() const;
    // With a database, its table or query of that name becomes the data set.
    void SetTableName(const std::string& name);
    std::string TableName() const;
    // Takes the data set's columns as outside fields and its own mapping as value.
    void SetDataset(TQVDatabaseDataset* dataset);
    TQVDatabaseDataset* Dataset() const;
    // The outside fields directly (a data set's column names).
    void SetDBFields(const std::vector<std::string>& names);
    std::string DBFieldNames() const;

    // A field list text; the mapping rows follow at the next mapping write.
    void SetQVFieldNames(const std::string& fieldList);
    std::string QVFieldNames() const { return FQVFields.FieldNames(); }
    void SetFieldMapping(const std::string& mapping);
    std::string FieldMapping() const;

    void AssignField(int row, const std::string& field) override;
    void ReleaseRow(int row) override;
    bool RowHasTarget(int row) const override;
    std::string SourceField(int line) const override;
    // Whether the outside field is some row's target (drawn blue).
    bool IsMapped(const std::string& dbField) const;

protected:
    void RefillMap() override;
    void RefillSource() override;

private:
    struct TRow {
        std::string Field;
        std::string Target;
    };
    std::vector<TRow> FRows;
    // Entries naming no program field: kept as they were, so an edit never loses them.
    std::vector<std::string> FUnlisted;
    TFieldItems FQVFields;
    std::vector<std::string> FDBFields;
    std::string FDBName;      // the database's handle
    std::string FDatasetName; // resolved through the database each time
};

class TFramePlaceholderMap : public TMapBoxBase {
public:
    explicit TFramePlaceholderMap(QWidget* owner = nullptr);

    // Entries of placeholders no longer listed stay in the mapping.
    void SetPlaceholders(const std::string& commaText);
    std::string Placeholders() const;
    void SetMapping(const std::string& commaText);
    std::string Mapping() const;
    void SetQVFieldNames(const std::string& fieldList);
    std::string QVFieldNames() const { return FQVFields.FieldNames(); }

    void AssignField(int row, const std::string& field) override;
    void ReleaseRow(int row) override;
    bool RowHasTarget(int row) const override;
    std::string SourceField(int line) const override;
    bool IsMapped(const std::string& field) const;

protected:
    void RefillMap() override;
    void RefillSource() override;

private:
    // The mapping entry of a placeholder (case ignored), or -1.
    int EntryOf(const std::string& placeholder) const;
    void AddMissingEntries();

    struct TEntry {
        std::string Placeholder;
        std::string Field;
    };
    TFieldItems FQVFields;
    std::vector<std::string> FPlaceholders;
    std::vector<TEntry> FMappings;
};

// The FIELDMAP and PLACEHOLDERMAP field kinds of the dynamic forms.
void RegisterFieldMapFields();

}  // namespace qv
