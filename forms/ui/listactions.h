#pragma once
// The transfer buttons between a list-box field and a list-view field, and the
// remove / move / properties actions with their pop-up menu for one list field.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;
class QPushButton;

namespace qv {

class TFormFieldBase;
class IQVListBoxField;

// What the transfer buttons and the list menu use of a list-view field.
class IQVListViewField {
public:
    virtual ~IQVListViewField() = default;
    virtual bool CanMoveUp() const = 0;
    virtual bool CanMoveDown() const = 0;
    virtual bool CanRemoveSelected() const = 0;
    virtual bool CanEditDetails() const = 0;
    virtual void MoveSelectedUp() = 0;
    virtual void MoveSelectedDown() = 0;
    virtual void RemoveSelectedFromField() = 0;
    virtual void DoEditDetails() = 0;
    // Appends one row per entry and selects the last.
    virtual void AddData(const std::vector<std::string>& seldata) = 0;
};

// A view being freed: its model and selection no longer tell anybody of the rows
// that go with it, so no watcher reaches into the half-freed view.
void BlockItemSignals(QAbstractItemView& view);

// "->" moves the left list box's selected entries to the right list view; "<-"
// removes the list view's selected rows. The fields are looked up by id each time,
// so a field freed by a rebuild is never touched.
class TTransferButtonFrame : public QWidget {
public:
    explicit TTransferButtonFrame(QWidget* owner = nullptr);

    // How the frame finds its fields (the form's or page's GetField); none: no fields.
    void SetFieldLookup(std::function<TFormFieldBase*(const std::string&)> lookup) { FLookup = std::move(lookup); }
    void SetLeftField(const std::string& id) { FLeftField = id; UpdateActions(); }
    void SetRightField(const std::string& id) { FRightField = id; UpdateActions(); }
    IQVListBoxField* LeftField() const;
    IQVListViewField* RightField() const;
    // Follows the selections of both fields' views from now on.
    void WatchViews(QAbstractItemView* left, QAbstractItemView* right);
    void UpdateActions();

    QAction* TransferRightAction() const { return ActionTransferRight; }
    QAction* TransferLeftAction() const { return ActionTransferLeft; }

private:
    void TransferRight();
    void TransferLeft();
    void Watch(QAbstractItemView* view);

    std::function<TFormFieldBase*(const std::string&)> FLookup;
    std::string FLeftField, FRightField;
    QAction* ActionTransferRight;
    QAction* ActionTransferLeft;
    QPushButton* Button1;
    QPushButton* Button2;
};

// Remove, move up, move down and properties for one list field, with its pop-up
// menu. Action names start with the first entry of the field's id (GUESTS_ITEM_REMOVE).
class TListBoxActionModule : public QObject {
public:
    TListBoxActionModule(QObject* owner, TFormFieldBase* contextField);

    QMenu* PopupMenu() { return &PopupMenu1; }
    QAction* ITEM_REMOVE;
    QAction* ITEM_MOVEUP;
    QAction* ITEM_MOVEDOWN;
    QAction* ITEM_PROPERTIES;
    // Enabled states from the field's queries; run before the menu opens.
    void UpdateActions();

private:
    IQVListBoxField* ListBox() const;
    IQVListViewField* ListView() const;

    TFormFieldBase* FContextField;  // the field owns the module's owner
    QMenu PopupMenu1;
};

}  // namespace qv
