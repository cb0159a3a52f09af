#pragma once
// Guest-list and role-list fields: lists filled by dragging guests or roles onto
// them; their values are the keys or role ids joined with "|". And the image-list
// field, one picture of a table chosen by the value.

#include "model/dragobjects.h"

#include <QListWidget>
#include <QPoint>

#include <functional>
#include <memory>

namespace qv {

void RegisterObjectListFields();

// The view of a guest-list or role-list field. Items hold the entry's key (a
// guest's GUID text, a role id) in Qt::UserRole; a drag carries the objects of the
// selected items, looked up in the open event as it starts.
class TObjectListViewBase : public QListWidget {
public:
    explicit TObjectListViewBase(QWidget* parent);
    // What a drag started now would carry: the selected items' objects, in list order.
    virtual std::shared_ptr<TQVDragPayload> CreateDragPayload() const = 0;

    std::function<bool(const TQVDragPayload*)> OnDragOver;
    std::function<void(const TQVDragPayload*)> OnDragDrop;
    std::function<void()> OnDeleteKey;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    // No hover tracking: a move only starts a drag once the button is held far enough.
    void mouseMoveEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions supported) override;

private:
    void Accept(QDropEvent* e);
    QPoint FPressPos;
    bool FPressed = false;
};

class TGuestListView : public TObjectListViewBase {
public:
    using TObjectListViewBase::TObjectListViewBase;
    std::shared_ptr<TQVDragPayload> CreateDragPayload() const override;
};

class TRoleListView : public TObjectListViewBase {
public:
    using TObjectListViewBase::TObjectListViewBase;
    std::shared_ptr<TQVDragPayload> CreateDragPayload() const override;
};

}  // namespace qv
