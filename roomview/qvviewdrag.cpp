// Drag and drop, clipboard, duplicates and groups of the room view control.

#include "roomview/qvview.h"

#include "roomview/cursors.h"
#include "ui/gdiplus.h"

#include "core/longjob.h"
#include "event/eventservices.h"
#include "event/eventxml.h"
#include "event/roledrag.h"
#include "event/ui/payloaddrag.h"
#include "model/dragobjects.h"
#include "model/eventhost.h"
#include "model/guestdrag.h"
#include "model/guests.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tables.h"
#include "seating/guestseater.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace qv {

namespace {

std::shared_ptr<TQVDragPayload> payloadOf(const QMimeData* mime)
{
    return PayloadOfMime(mime);
}

// Depth-first search that tests a node before its children and returns the first match, or null
// when the root is null or nothing matches. scheduleAutoSeat uses it to turn a stored key back
// into a live object.
TQV_Object* findRoomObjectByGUID(TQV_Object* root, const TGUID& guid)
{
    if (!root)
        return nullptr;
    if (root->GetUniqueID() == guid)
        return root;
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        if (TQV_Object* f = findRoomObjectByGUID(root->GetChild(i), guid))
            return f;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------
// Starting a drag

void TQV_ViewControl::startPlatformDrag()
{
    // A seated guest takes precedence over a dragged object; without either no payload is made and
    // no drag starts. The payload then goes one of two ways: to the OnStartDrag handler, or into a
    // QDrag that runs here until the user drops or cancels.
    FContextMenuObject = nullptr;
    std::shared_ptr<TQVDragPayload> payload;
    if (FDraggedGuest && FDraggedGuest->GetSeat())
        payload = TGuestDragObject::CreateWithHotSpot(FDraggedGuest, FDragStartPos.X, FDragStartPos.Y);
    else if (FDraggedObj && inRoom(FDraggedObj)) {
        // The hot spot is the press position relative to the object's corner, in room units. A
        // press at (130, 90) on an object whose top left is (100, 80) gives (30, 10).
        const TQVPoint w = ScreenToView(FDragStartPos);
        const TQVPoint tl = FDraggedObj->GetTopLeft();
        payload = std::make_shared<TGroupDragObject>(FDraggedObj, w.X - tl.X, w.Y - tl.Y, dsRoomEditor);
    }
    if (!payload)
        return;
    // The token is kept until DragFinished ends it. While it is nonzero, dragEnterEvent knows the
    // drag began in this control and leaves FLastDragPos as the press set it.
    FDragToken = StartDrag(payload);
    if (OnStartDrag) {
        // The handler takes over the drag, so this path returns with the token and the dragged
        // pointers still set. DragFinished has to be called once that drag is over.
        OnStartDrag(payload, FDragToken);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(NewPayloadMime(*payload, FDragToken));
    QPoint hot;
    const QPixmap picture = DragPixmap(*payload, hot);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(hot);
    }
    // exec runs its own event loop, and the drag moves it delivers reach applyDragCursor, which
    // needs this pointer to change the cursor. It is cleared right after exec because Qt disposes
    // of the QDrag itself.
    FRunningDrag = drag;
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    FRunningDrag = nullptr;
    DragFinished();
}

QPixmap TQV_ViewControl::DragPixmap(TQVDragPayload& payload, QPoint& hotSpot)
{
    // Only a guest payload has a picture. For the others the result is a null pixmap and hotSpot
    // stays untouched, so the caller must test the pixmap before using hotSpot.
    auto* g = dynamic_cast<TGuestDragObject*>(&payload);
    IQVBitmapPtr bmp = g ? g->GetDragImage() : nullptr;
    QImage img = bmp ? ToQImage(bmp) : QImage();
    if (img.isNull())
        return {};
    // The picture is drawn on olive, which stands for transparent.
    img = img.convertToFormat(QImage::Format_ARGB32);
    const QRgb olive = QRgb(TGuestDragObject::kTransparent);
    for (int y = 0; y < img.height(); ++y) {
        // Reading the row as QRgb depends on the conversion to 32-bit ARGB above. Each pixel is
        // compared with its alpha forced to 0xFF, so a pixel in the key colour matches whatever
        // alpha the bitmap delivered; writing 0 makes it fully transparent.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] | 0xFF000000u) == olive)
                line[x] = 0;
    }
    // The picture hangs centred below the mouse: an image 120 pixels wide gets the hot spot (60,
    // 0).
    hotSpot = QPoint(img.width() / 2, 0);
    return QPixmap::fromImage(img);
}

// The payload picks the cursor; a drag of ours shows it through the drag's cursor
// for the action the event answers.
void TQV_ViewControl::applyDragCursor(TQVDragPayload* payload, bool accepted, TQV_Object* obj)
{
    // This is the fallback, kept for role payloads, for gcDefault and for a null payload, since a
    // dynamic_cast of null simply gives null. Guest and group payloads may replace it below.
    QCursor c = accepted ? QCursor(Qt::DragMoveCursor) : QCursor(Qt::ForbiddenCursor);
    if (auto* g = dynamic_cast<TGuestDragObject*>(payload)) {
        switch (g->GetDragCursor(accepted, true, obj)) {
        case TGuestDragCursor::gcSeat: c = RoomCursor(int32_t(TGuestDragCursor::gcSeat)); break;
        case TGuestDragCursor::gcUnseat: c = RoomCursor(int32_t(TGuestDragCursor::gcUnseat)); break;
        case TGuestDragCursor::gcNoDrop: c = QCursor(Qt::ForbiddenCursor); break;
        case TGuestDragCursor::gcDefault: break;
        }
    } else if (auto* gr = dynamic_cast<TGroupDragObject*>(payload)) {
        switch (gr->GetDragCursor(accepted, true, true)) {
        case TQVDragCursor::crSizeAll: c = QCursor(Qt::SizeAllCursor); break;
        case TQVDragCursor::crNoDrop: c = QCursor(Qt::ForbiddenCursor); break;
        case TQVDragCursor::crDrag: c = QCursor(Qt::DragMoveCursor); break;
        }
    }
    // The cursor is remembered even when no QDrag of this control is running. A cursor made from a
    // standard shape has no pixmap, and given a null pixmap Qt shows its own cursor for the
    // action.
    FDragCursor = c;
    if (FRunningDrag)
        FRunningDrag->setDragCursor(c.pixmap(), accepted ? Qt::MoveAction : Qt::IgnoreAction);
}

void TQV_ViewControl::DragFinished()
{
    // Runs after a drop as well as after a cancelled drag. Zeroing the token makes a second call
    // harmless, and clearing the pointers keeps the next drag from picking up an old guest or
    // object.
    if (FDragToken)
        EndDrag(FDragToken);
    FDragToken = 0;
    FDraggedObj = nullptr;
    FDraggedGuest = nullptr;
}

// ---------------------------------------------------------------------------------
// Seat highlighting

void TQV_ViewControl::highlightSeat(TQV_Object* obj)
{
    // FHighlightObj remembers the one seat this drag has lit, so the previous seat goes dark
    // before another lights up. The argument must not be null.
    if (FHighlightObj && FHighlightObj != obj) {
        FHighlightObj->SetHighlighted(false);
        FHighlightObj = nullptr;
        update();
    }
    // A seat that is already lit is left alone, so mouse moves within one seat cause no repaint.
    if (!obj->GetHighlighted()) {
        FHighlightObj = obj;
        obj->SetHighlighted(true);
        update();
    }
}

// Off the seats (also when the drag leaves the view).
void TQV_ViewControl::unhighlight()
{
    // The pointer is kept and only the flag is turned off. Coming back to the same seat lights it
    // again, because highlightSeat looks at the flag.
    if (FHighlightObj && FHighlightObj->GetHighlighted()) {
        FHighlightObj->SetHighlighted(false);
        update();
    }
}

// ---------------------------------------------------------------------------------
// Drag over

bool TQV_ViewControl::dragOverGuest(TGuestDragObject& g, TQV_Object* obj)
{
    // The answer mirrors what dropGuests will do: a seat takes the guest, a table takes one guest
    // or several, and anywhere else the drop means unseating. The seat highlight is updated on the
    // way, even if the drop is then refused.
    if (ViewMode() != vmGuestMode)
        return false;
    auto* seat = dynamic_cast<TQV_Seat*>(obj);
    if (seat)
        highlightSeat(seat);
    else
        unhighlight();
    // A drag that carries no guest has nothing to seat or unseat.
    if (g.Guests().empty())
        return false;
    TQV_Guest* one = g.Getguest();
    // Only a single guest is checked against the seat. When the payload holds several, Getguest
    // gives none and the seat accepts, as the automatic seating then finds the places.
    if (seat)
        return !one || seat->CanSeatGuestInteractive(one);
    if (obj && obj->IsTable())
        return true;
    // Off the seats and tables a drop unseats, which makes sense only for a single guest who has a
    // seat.
    return one && one->GetSeat();
}

bool TQV_ViewControl::dragOverGroup(TGroupDragObject& g, int32_t x, int32_t y)
{
    // The object moves in the room during the drag, not at the drop. The first move over this room
    // puts a copy into the tree and into the payload; later moves find that copy as a child of
    // FObjTree and just shift it.
    const TDragSourceType src = g.GetSourceType();
    // The room takes the table library's objects and its own; the table designer the
    // segment library's and its own.
    const TViewmode mode = ViewMode();
    if (!(mode == vmRoomDesigner && (src == dsTableLibrary || src == dsRoomEditor)) &&
        !(mode == vmTableDesigner && (src == dsSegmentLibrary || src == dsTableEditor)))
        return false;
    TQV_Object* obj = g.GetDraggedGroup();
    if (!obj)
        return true;
    if (!modelEditAllowed())
        return false;
    QPoint pos(x, y);
    std::optional<QRect> moved;
    // Snapping shifts the object away from the mouse, so the same shift in pixels is added to the
    // remembered position and the next move starts from where the object really is. At zoom 50 a
    // snap from X 103 to 110 gives 55 - 51, so pos moves by 4. The 64-bit products keep large
    // coordinates from overflowing.
    auto snapAndCorrect = [&](TQV_Object* o) {
        const TQVPoint before = o->GetTopLeft();
        if (SnapObject(o)) {
            const TQVPoint after = o->GetTopLeft();
            pos += QPoint(int32_t(int64_t(after.X) * FZoomFactor / 100 - int64_t(before.X) * FZoomFactor / 100),
                          int32_t(int64_t(after.Y) * FZoomFactor / 100 - int64_t(before.Y) * FZoomFactor / 100));
        }
    };
    // The object is already here, so it moves by the distance since the last event. Its painted
    // area must be measured before MoveRelative, or the old place could not be redrawn.
    if (obj->FObjType == qvLabel || obj->GetParentGroup() == FObjTree) {
        const TQVPoint d = ScreenToView(TQVPoint{x - FLastDragPos.X, y - FLastDragPos.Y});
        const TQV_ObjectList objs{obj};
        const std::optional<QRect> before = paintedArea(objs);
        obj->MoveRelative(d.X, d.Y);
        markModified();
        snapAndCorrect(obj);
        moved = invalidateMove(before, objs);
    } else {
        std::unique_ptr<TQV_Object> copy = mode == vmTableDesigner && obj->FObjType == qvGraphics
                                               ? obj->CreateTableEditorCopy()
                                               : obj->CreateCopy(false, false);
        // The count is read before AddChild, so the copy does not count itself: with four tables
        // in the room it gets index 4.
        if (copy->IsTable())
            copy->FTableIdx = FObjTree->GetTableCount();
        TQV_Object* other = obj->GetParentGroup();
        if (other && other->IsRoomRoot() && other != FObjTree) {
            // The object moves from that room into this one.
            other->ClearSelection();
            if (auto* otherRoom = dynamic_cast<TQV_Group*>(other))
                otherRoom->InvalidateViews();
            // RemoveChild hands over ownership and reset destroys the original. From here on obj
            // must not be used, which is why the copy was made first and the payload is switched
            // to the added object below.
            if (TQV_Object* parent = obj->GetParent())
                parent->RemoveChild(obj).reset();
        }
        TQV_Object* added = FObjTree->AddChild(std::move(copy));
        // Without this the payload would still name the source object, and each further move would
        // add another copy.
        g.SetDraggedGroup(added);
        const TQVPoint w = ScreenToView(TQVPoint{x, y});
        added->MoveAbsolute(w.X, w.Y);
        snapAndCorrect(added);
        SelectObject(added, true);
        markModified();
    }
    // This stores the position corrected by the snap, not the raw mouse position. dropEvent
    // measures its last step from it too.
    FLastDragPos = {pos.x(), pos.y()};
    // repaint draws at once, where update would only queue the work, so the object keeps up with
    // the mouse. The whole view is drawn when no smaller area is known, as after adding a copy.
    if (moved)
        repaint(*moved);
    else
        repaint();
    return true;
}

void TQV_ViewControl::dragEnterEvent(QDragEnterEvent* e)
{
    // A drag not started here by the mouse moves the room's own object from where it
    // came in, not from a press this view never saw.
    if (!FDragToken)
        FLastDragPos = {e->position().toPoint().x(), e->position().toPoint().y()};
    // The move logic runs on entry too, so the object, highlight and cursor are right before the
    // first move event arrives.
    dragMoveEvent(e);
    // Moves reach the control only after an accepted enter; each move decides anew.
    if (payloadOf(e->mimeData()))
        e->acceptProposedAction();
}

void TQV_ViewControl::dragMoveEvent(QDragMoveEvent* e)
{
    // Exceptions must not travel through Qt's event dispatch, so they end here as a log line and a
    // refused move.
    try {
        std::shared_ptr<TQVDragPayload> payload = payloadOf(e->mimeData());
        bool accept = payload != nullptr && (!FHost || FHost->DragOver(e));
        const QPoint p = e->position().toPoint();
        FShiftDown = e->modifiers() & Qt::ShiftModifier;
        TQV_Object* obj = nullptr;
        if (payload && FObjTree && FZoomFactor > 0) {
            obj = getObjectAt(TQVPoint{p.x(), p.y()});
            if (auto* g = dynamic_cast<TGuestDragObject*>(payload.get())) {
                // Holding Ctrl takes the guest's escort along. It is read again on each move, so
                // the user can change his mind during the drag.
                g->SetDragEscort(e->modifiers() & Qt::ControlModifier);
                accept = dragOverGuest(*g, obj);
            } else if (auto* gr = dynamic_cast<TGroupDragObject*>(payload.get()))
                accept = dragOverGroup(*gr, p.x(), p.y());
            else if (dynamic_cast<TRoleDragObject*>(payload.get())) {
                // Roles go to chairs and tables, and only in guest mode or the room designer. Just
                // a chair lights up; a table is accepted without a highlight.
                const TViewmode mode = ViewMode();
                accept = false;
                if (mode == vmGuestMode || mode == vmRoomDesigner) {
                    if (obj && obj->FObjType == qvChair)
                        highlightSeat(obj);
                    else
                        unhighlight();
                    accept = obj && (obj->FObjType == qvChair || obj->IsTable());
                }
            } else
                accept = false;
        } else
            accept = false;
        // This also runs for refused drags, so the cursor shows the refusal.
        applyDragCursor(payload.get(), accept, obj);
        if (accept) {
            // Qt may propose a copy while Ctrl is held, but here Ctrl concerns the escort, so the
            // answer is set to a move.
            e->setDropAction(Qt::MoveAction);
            e->accept();
        } else
            e->ignore();
    } catch (const std::exception& ex) {
        std::cerr << "room view drag: " << ex.what() << '\n';
        e->ignore();
    }
}

// Only the highlight is undone. What dragOverGroup has already moved or added stays where it is.
void TQV_ViewControl::dragLeaveEvent(QDragLeaveEvent*) { unhighlight(); }

// ---------------------------------------------------------------------------------
// Drop

void TQV_ViewControl::scheduleAutoSeat(TQV_Object* table, const std::vector<TQV_Guest*>& guests)
{
    // The seaters run their own modal progress; they start once the drop returned,
    // holding keys, not pointers, in between.
    const TGUID tableId = TQV_Object::GetOuterTable(table)->GetUniqueID();
    std::vector<TGUID> guestIds;
    for (TQV_Guest* g : guests)
        guestIds.push_back(g->GetGUID());
    // Raised when the run is posted and lowered first thing in the callback, ahead of the early
    // returns, so the count stays balanced whichever way the run ends.
    ++FPendingSeatRuns;
    // With this as context object Qt drops the callback if the control is destroyed first. A delay
    // of 0 means it runs once control is back in the event loop.
    QTimer::singleShot(0, this, [this, tableId, guestIds] {
        --FPendingSeatRuns;
        IQVEvent* ev = OpenEvent();
        TQV_Object* target = findRoomObjectByGUID(FObjTree, tableId);
        // Between the drop and this call the event may have closed, the table may have gone or
        // another long job may have begun. The run is then dropped without a message.
        if (!ev || !target || LongJobActive())
            return;
        std::vector<TQV_Guest*> list;
        // Guests who no longer exist are left out, and the others are still seated.
        for (const TGUID& id : guestIds)
            if (TQV_Guest* g = ev->GetGuest(id))
                list.push_back(g);
        if (list.empty())
            return;
        TSeatingRun run;
        run.Progress = RoomViewMainForm().SeatingProgress();
        AutoSeatGuestsInRoom(target, list, false, false, run);
        // The views and the guest tree were refreshed at the drop, before this seating took place,
        // so they need it again.
        invalidateViews();
        RoomViewMainForm().UpdateGuestTree();
        if (IQVEventMainForm* mf = GetEventMainForm())
            mf->UpdateGuestScores();
    });
}

void TQV_ViewControl::dropGuests(TGuestDragObject& g, TQV_Object* obj, bool escort)
{
    // A single guest is handled at once: seated on a chair, handed to a table, or unseated
    // anywhere else. Several guests go to the deferred automatic seating.
    if (TQV_Guest* guest = g.Getguest()) {
        if (auto* seat = dynamic_cast<TQV_Seat*>(obj)) {
            seat->SetGuest(guest);
            seat->SetHighlighted(false);
            TQV_Guest* partner = guest->GetEscort();
            // SetGuest may leave the guest elsewhere, so the escort follows only if the guest
            // really sits on this seat. The search for a neighbouring place also needs the seat's
            // table.
            if (partner && escort && seat->FTable && guest->GetSeat() == seat) {
                // The old seat must be read before Unseat, which clears it; it is the fallback if
                // no other place is found.
                TQV_Seat* former = partner->GetSeat();
                partner->Unseat();
                if (TQV_Seat* next = seat->FTable->FindNextAvailableSeat(seat, partner))
                    next->SetGuest(partner);
                // An escort who finds no seat he may take keeps the one he had.
                if (former && !partner->GetSeat() && !former->IsOccupied()) {
                    // The normal way is tried first. If it leaves the escort without a seat,
                    // setGuestInternal puts him back.
                    former->SetGuest(partner);
                    if (!partner->GetSeat())
                        former->setGuestInternal(partner);
                }
            }
        } else if (auto* table = dynamic_cast<TQV_Table*>(obj))
            table->SetGuest(guest);
        else {
            // Neither a seat nor a table was hit, so the guest loses his place, and with Ctrl held
            // his escort does too.
            TQV_Guest* partner = guest->GetEscort();
            guest->Unseat();
            if (partner && escort)
                partner->Unseat();
        }
        invalidateViews();
    } else if (!g.Guests().empty()) {
        // On a table the whole list goes to the automatic seating. On a chair the first guest
        // takes that chair now, then the full list, including him, is scheduled for the chair's
        // table. Anywhere else no seat changes.
        if (obj && obj->IsTable() && obj->FObjType != qvChair)
            scheduleAutoSeat(obj, g.Guests());
        else if (auto* seat = dynamic_cast<TQV_Seat*>(obj); seat && seat->FTable) {
            seat->SetHighlighted(false);
            seat->SetGuest(g.Guests().front());
            scheduleAutoSeat(seat->FTable, g.Guests());
        }
        invalidateViews();
    }
    // The counts of seated guests follow the drop at once, not the next seat change.
    if (IQVEventHost* h = GetEventHost())
        h->NotifySeatListChange(true);
    RoomViewMainForm().UpdateGuestTree();
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->UpdateGuestScores();
}

void TQV_ViewControl::dropEvent(QDropEvent* e)
{
    try {
        std::shared_ptr<TQVDragPayload> payload = payloadOf(e->mimeData());
        // A drop during a long job is refused, because it would change the room while that job is
        // at work. The zoom must be positive, as positions are converted with it.
        if (!payload || !FObjTree || FZoomFactor <= 0 || LongJobActive()) {
            unhighlight();
            e->ignore();
            return;
        }
        forgetIfGone();
        const QPoint p = e->position().toPoint();
        TQV_Object* obj = getObjectAt(TQVPoint{p.x(), p.y()});
        if (auto* g = dynamic_cast<TGuestDragObject*>(payload.get())) {
            // These conditions are tested again because dragEnterEvent accepts any payload of
            // ours, whatever the move logic answered.
            if (ViewMode() != vmGuestMode || g->Guests().empty()) {
                unhighlight();
                e->ignore();
                return;
            }
            const bool escort = e->modifiers() & Qt::ControlModifier;
            g->SetDragEscort(escort);
            dropGuests(*g, obj, escort);
        } else if (auto* r = dynamic_cast<TRoleDragObject*>(payload.get())) {
            // A negative role or a drop on empty floor assigns nothing. A chair gets the role
            // itself, while a table passes it on to all the seats it reports.
            if (r->GetRole() >= 0 && obj) {
                const TSeatRole role = TSeatRole(r->GetRole());
                if (obj->FObjType == qvChair) {
                    obj->SetHighlighted(false);
                    obj->SetSeatRole(role);
                } else if (obj->IsTable()) {
                    TQV_ObjectList seats;
                    obj->GetSeats(seats);
                    for (TQV_Object* s : seats) {
                        s->SetHighlighted(false);
                        s->SetSeatRole(role);
                    }
                }
                markModified();
            }
            unhighlight();
            invalidateViews();
        } else if (auto* gr = dynamic_cast<TGroupDragObject*>(payload.get())) {
            TQV_Object* o = gr->GetDraggedGroup();
            // By now dragOverGroup should have put the object into this room. If it is neither a
            // label nor a direct child of this tree, there is nothing here to finish.
            if (!o || !Designing() || !(o->FObjType == qvLabel || o->GetParentGroup() == FObjTree)) {
                e->ignore();
                return;
            }
            // The object has followed the mouse already, so only the rest since the last move
            // event is applied. With FLastDragPos at (200, 100) and a drop at (203, 100), that is
            // 3 pixels converted to room units.
            const TQVPoint d = ScreenToView(TQVPoint{p.x() - FLastDragPos.X, p.y() - FLastDragPos.Y});
            o->MoveRelative(d.X, d.Y);
            markModified();
            SnapObject(o);
            SelectObject(o, true);
            FitSize();
            GroupDropped(gr->GetSourceType(), o);
        } else {
            e->ignore();
            return;
        }
        // The drag is over, so the seat pointer is forgotten and cannot outlive the seat. This
        // turns off no highlight; the guest and role branches did that for their seats.
        FHighlightObj = nullptr;
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } catch (const std::exception& ex) {
        std::cerr << "room view drop: " << ex.what() << '\n';
        e->ignore();
    }
}

// ---------------------------------------------------------------------------------
// Clipboard, duplicates, groups

void TQV_ViewControl::CopySelectionToClipboard()
{
    // The list must be taken before the selection is cleared, or nothing would be left to copy.
    const TQV_ObjectList list = SelectedObjects();
    ClearSelection();
    if (FObjTree)
        FObjTree->ClearSelection();
    const std::string text = ObjectsToClipboardText(list);
    // The same text is offered twice: under our own format, which PasteFromClipboard requires, and
    // as plain text for other programs. The clipboard takes ownership of the mime object.
    auto* mime = new QMimeData;
    mime->setData(kQuorvelObjectMime, QByteArray::fromStdString(text));
    mime->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(mime);
    invalidateViews();
}

// Only our own format pastes; what it holds gets GUIDs of its own, so pasting twice
// or into the source room never gives two objects one identity.
bool TQV_ViewControl::PasteFromClipboard()
{
    if (!modelEditAllowed())
        return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(kQuorvelObjectMime))
        return false;
    // The string_view below only borrows these bytes, so the array has to live until the paste is
    // done.
    const QByteArray data = mime->data(kQuorvelObjectMime);
    TQV_ObjectList added;
    try {
        // The event reader in import mode: every pasted object and seat gets a GUID of its own.
        added = PasteXMLIntoGroupUTF8(*FObjTree, std::string_view(data.constData(), size_t(data.size())));
    } catch (const std::exception& ex) {
        // A failed read is shown to the user and ends here, before the room is marked as modified.
        RoomViewMainForm().PromptError("PASTE_OBJECTS_FAILED", ex.what());
        return false;
    }
    markModified();
    FitSize();
    invalidateViews();
    return !added.empty();
}

void TQV_ViewControl::DuplicateSelection()
{
    if (!modelEditAllowed())
        return;
    // The originals are listed before the selection is emptied, since the copies become the new
    // selection. Duplicating again therefore copies the copies: an object at (100, 100) gives one
    // at (130, 130), then one at (160, 160).
    const TQV_ObjectList list = SelectedObjects();
    SelectObject(nullptr, true);
    for (TQV_Object* o : list) {
        TQV_Object* copy = FObjTree->AddChild(o->CreateCopy(false, false));
        copy->MoveRelative(30, 30);
        SelectObject(copy, false);
    }
    markModified();
    FitSize();
    invalidateViews();
}

// The listed objects themselves move into the new group: guests keep their seats
// (a copy would have to seat them again, which printed tickets and rights refuse)
// and seats keep their GUIDs.
std::unique_ptr<TQV_ObjectGroup> TQV_ViewControl::NewObjectGroup() { return std::make_unique<TQV_ObjectGroup>(); }

TQV_Object* TQV_ViewControl::Group(const TQV_ObjectList& selobjs)
{
    // Wraps the objects in a new group placed under the parent of the first one. Null comes back
    // for an empty list, when editing is not allowed, or when the first object has no parent.
    // Otherwise the result belongs to that parent, not to the caller.
    FContextMenuObject = nullptr;
    if (selobjs.empty() || !modelEditAllowed())
        return nullptr;
    TQV_Object* parent = selobjs.front()->GetParent();
    if (!parent)
        return nullptr;
    int32_t tables = 0;
    // The limits start inverted so that the first object sets them all. Objects at X 100 with
    // width 50 and X 300 with width 80 give L 100 and R 380, a group 280 wide. The sums are 64-bit
    // because X plus Width could overflow 32 bits.
    int64_t L = INT64_MAX, T = INT64_MAX, R = INT64_MIN, B = INT64_MIN;
    for (TQV_Object* o : selobjs) {
        if (o->IsTable())
            ++tables;
        const TQVRect b = o->CalcBoundingRect();
        L = std::min<int64_t>(L, b.X);
        T = std::min<int64_t>(T, b.Y);
        R = std::max<int64_t>(R, int64_t(b.X) + b.Width);
        B = std::max<int64_t>(B, int64_t(b.Y) + b.Height);
    }
    std::unique_ptr<TQV_ObjectGroup> group = NewObjectGroup();
    group->FRect = {int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T)};
    // The centre is relative to the group's own corner, so a width of 280 gives 140 wherever the
    // group lies.
    group->FRotCenter = TQVPointF{float(group->FRect.Width / 2.0), float(group->FRect.Height / 2.0)};
    // The place among the siblings is read before the loop takes this object out of its parent.
    const int32_t at = parent->IndexOfChild(selobjs.front());
    for (TQV_Object* o : selobjs) {
        o->SetSelected(false);
        // The loop shrinks FSelection as it goes, so selobjs has to be a separate list.
        std::erase(FSelection, o);
        TQV_Object* from = o->GetParent();
        if (!from)
            continue;
        std::unique_ptr<TQV_Object> moved = from->RemoveChild(o);
        // Positions inside the group count from its corner: an object at X 300 in a group whose L
        // is 100 ends up at X 200 and stays in the same spot on screen.
        moved->FRect.X = int32_t(int64_t(moved->FRect.X) - L);
        moved->FRect.Y = int32_t(int64_t(moved->FRect.Y) - T);
        group->AddChild(std::move(moved));
    }
    // Two or more tables make a table group, but only if the setting asks for it.
    if (tables > 1 && RoomViewMainForm().AutoGroupTables())
        group->FTableGroup = true;
    TQV_ObjectGroup* raw = group.get();
    // Removing the objects may have left fewer children than the old index. If the objects at 2
    // and 1 of three were grouped, with 2 listed first, one child remains and the index 2 is cut
    // to 1.
    parent->InsertChild(size_t(std::clamp<int32_t>(at, 0, parent->GetChildCount())), std::move(group));
    // The group's seats are renumbered with one counter that starts at 0. The tree is told of the
    // change and the centres are recalculated only once the group is in place.
    int32_t counter = 0;
    raw->RenumSeats(counter);
    FObjTree->TreeChange();
    FObjTree->CalcCenterPoints();
    markModified();
    invalidateViews();
    return raw;
}

} // namespace qv
