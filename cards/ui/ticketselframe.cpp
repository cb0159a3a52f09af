/*
 * Shows the guests of the open event as a tree with check boxes, in which the user marks who gets
 * a ticket, mail or letter. TTicketSelModel holds the nodes by GUID and TTicketSelFrame drives it:
 * BuildTree fills the model, a search or filter sets each guest node's Hidden flag, and Relayout
 * turns those flags into visible rows. A click travels from setData through OnUserCheck to
 * ClickCheck, which writes the selection flag on the guest and then updates the boxes. The flags
 * on the guests are the lasting state; the boxes can be rebuilt from them. Model resets drop the
 * view's selection and expansion, so the frame saves and restores these around them.
 */
#include "cards/ui/ticketselframe.h"

#include "app/guesteditor.h"
#include "app/guesttreehost.h"
#include "core/format.h"
#include "core/numbers.h"
#include "core/inifiles.h"
#include "core/texts.h"
#include "core/textservices.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/guestdata.h"
#include "event/guestrelations.h"
#include "event/tickets.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "online/mailmodule.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"
#include "ui/controls/treeviewstate.h"
#include "ui/dialogs/prompts.h"
#include "ui/imagelist.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QTimeZone>

#include <algorithm>
#include <unordered_set>

namespace qv {

namespace {

TQV_Event* openTicketEvent()
{
    // Gives null without a host, without an open event, or when the open event is of another
    // class, since dynamic_cast on a null pointer yields null. Callers need just the one null
    // test.
    IQVEventHost* h = GetEventHost();
    return h ? dynamic_cast<TQV_Event*>(h->GetOpenEvent()) : nullptr;
}

// The colour number holds red in its lowest byte and blue in its third, the reverse of Qt's QRgb
// order. For example 0x00FF8000 becomes red 0, green 128, blue 255.
QColor windowsColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Upper-cases through QString so that letters outside ASCII, such as umlauts, are converted as
// well; a bytewise toupper would miss them in UTF-8.
QString upper(const std::string& s) { return QString::fromStdString(s).toUpper(); }

int countField(const TQV_Guest* g, const char* field)
{
    // stoi throws on an empty or non-numeric field and on a value too large for int. Each of these
    // counts as 0, so a guest without a counter is treated as not yet printed or mailed.
    try {
        return std::stoi(g->GetFieldValue(field));
    } catch (const std::exception&) {
        return 0;
    }
}

// Returns false and leaves out untouched when the text is no ISO date, which lets CellText fall
// back to the raw value.
bool isoToLocalText(const std::string& value, QString& out)
{
    // The format with milliseconds is tried first and the plain ISO format second, so both ways of
    // storing a time are accepted.
    QDateTime dt = QDateTime::fromString(QString::fromStdString(value), Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(QString::fromStdString(value), Qt::ISODate);
    if (!dt.isValid())
        return false;
    // The stored time is converted to the computer's time zone before it is written in the user's
    // short format, so the day shown can differ from the one in the field.
    out = QLocale().toString(dt.toLocalTime(), QLocale::ShortFormat);
    return true;
}

} // namespace

// ==== model ============================================================================

TTicketSelModel::TTicketSelModel(TTicketSelNature nature, QObject* parent) : QAbstractItemModel(parent), FNature(nature) {}
TTicketSelModel::~TTicketSelModel() = default;

// The remembered event pointer is only compared, never followed. Once another event is open, or
// none, this returns null and every lookup by node comes back empty, even if the old nodes are
// still in the model.
TQV_Event* TTicketSelModel::Event() const
{
    TQV_Event* ev = openTicketEvent();
    return ev && ev == FEvent ? ev : nullptr;
}

// Nodes carry a GUID instead of a guest pointer, so a guest removed from the list gives null here
// and not a dangling pointer. The price is a lookup on each call, and each caller has to test the
// result. Group nodes give null too.
TQV_Guest* TTicketSelModel::GuestOf(const TTicketSelNode* node) const
{
    TQV_Event* ev = node && !node->IsGroup ? Event() : nullptr;
    return ev ? ev->GetGuestList().GuestFromGUID(node->Guid) : nullptr;
}

// The counterpart of GuestOf: a guest node gives null, so a caller may ask without checking the
// node's type first.
TQV_GuestGroup* TTicketSelModel::GroupOf(const TTicketSelNode* node) const
{
    TQV_Event* ev = node && node->IsGroup ? Event() : nullptr;
    return ev ? ev->GetGroup(node->Guid) : nullptr;
}

void TTicketSelModel::Clear()
{
    beginResetModel();
    FRoots.clear();
    FShownRoots.clear();
    endResetModel();
}

// Rebuilds all nodes, which frees the old ones; node pointers and model indexes taken before this
// call must not be used afterwards. A null event leaves an empty tree. Boxes start from the flags
// on the guests, so marks already set survive a rebuild.
void TTicketSelModel::Fill(TQV_Event* event, bool grouped)
{
    beginResetModel();
    FRoots.clear();
    FShownRoots.clear();
    FEvent = event;
    if (event) {
        TGuestList& guests = event->GetGuestList();
        TGuestGroupList& groups = event->GetGuestGroupList();
        // ReIndex has to run before the nodes are made, because each guest node copies FIndex into
        // Order, and Order is what restores the unsorted sequence later.
        guests.ReIndex();
        groups.ReIndex();
        const auto addGuest = [this](TQV_Guest* g, TTicketSelNode* parent) {
            auto n = std::make_unique<TTicketSelNode>();
            n->Guid = g->GetGUID();
            n->Order = g->FIndex;
            n->Parent = parent;
            // Guest nodes start hidden and stay so until ApplyFilter or FillResult decides about
            // them. Calling Fill alone therefore shows no guests.
            n->Hidden = true;
            bool on = false;
            // One flag per nature decides the box, so a guest marked for printing appears
            // unchecked in a mailing frame.
            switch (FNature) {
            case TTicketSelNature::tsnTicketPrinting: on = g->IsSelectedForPrinting(); break;
            case TTicketSelNature::tsnTicketMailing: on = g->IsSelectedForTicketMailing(); break;
            case TTicketSelNature::tsnMailMailing: on = g->IsSelectedForMailMailing(); break;
            case TTicketSelNature::tsnLetterPrinting: on = g->IsSelectedForLetterPrinting(); break;
            }
            n->Check = on ? Qt::Checked : Qt::Unchecked;
            auto& list = parent ? parent->Children : FRoots;
            list.push_back(std::move(n));
        };
        if (grouped) {
            // The grouped tree is two levels deep: groups with their members first, then the
            // guests without a group as further roots. AllNodes, RepaintAll and the frame's loops
            // rely on there being no third level.
            for (int32_t i = 0; i < groups.GetCount(); ++i) {
                TQV_GuestGroup* grp = groups.GetGroup(i);
                auto gn = std::make_unique<TTicketSelNode>();
                gn->Guid = grp->GetGUID();
                gn->IsGroup = true;
                gn->Kind = kMatchGroup;
                gn->Order = i;
                for (int32_t m = 0; m < grp->GetGuestCount(); ++m)
                    if (TQV_Guest* g = grp->GetGuest(m))
                        addGuest(g, gn.get());
                FRoots.push_back(std::move(gn));
            }
            // Guests with a group were already added under it above; without this test they would
            // appear a second time at the root.
            for (int32_t i = 0; i < guests.GetCount(); ++i)
                if (TQV_Guest* g = guests.GetGuest(i); !g->GetGroup())
                    addGuest(g, nullptr);
        } else {
            for (int32_t i = 0; i < guests.GetCount(); ++i)
                addGuest(guests.GetGuest(i), nullptr);
        }
    }
    relayout(nullptr, FRoots, FShownRoots);
    endResetModel();
}

void TTicketSelModel::SetColumns(std::vector<TTicketSelColumn> columns)
{
    // Changing the columns is a full reset, because columnCount, the cell texts and the header all
    // change together. CreateColumns saves and restores the view's state around it.
    beginResetModel();
    FColumns = std::move(columns);
    endResetModel();
}

// Gives the nodes that are not hidden consecutive row numbers and collects them in shown; hidden
// ones get -1. With three nodes of which the second is hidden, the rows are 0, -1 and 1. Children
// are numbered even under a hidden parent, which is why IndexOf tests the parent as well.
void TTicketSelModel::relayout(TTicketSelNode* parent, std::vector<std::unique_ptr<TTicketSelNode>>& list,
                               std::vector<TTicketSelNode*>& shown)
{
    (void)parent;
    shown.clear();
    for (auto& n : list) {
        n->ShownRow = -1;
        if (!n->Hidden) {
            n->ShownRow = int32_t(shown.size());
            shown.push_back(n.get());
        }
        relayout(n.get(), n->Children, n->Shown);
    }
}

// Must be called after Hidden flags change, since the view sees only ShownRow and the Shown lists.
// It is a model reset, so selection and expansion are lost unless the caller keeps them.
void TTicketSelModel::Relayout()
{
    beginResetModel();
    relayout(nullptr, FRoots, FShownRoots);
    endResetModel();
}

void TTicketSelModel::RepaintNode(const TTicketSelNode* node)
{
    // A hidden node has no valid index and so sends no signal. That lets callers pass any node
    // without asking whether it is on screen.
    const QModelIndex first = IndexOf(node, 0);
    if (first.isValid())
        emit dataChanged(first, IndexOf(node, std::max(0, columnCount() - 1)));
}

void TTicketSelModel::RepaintAll()
{
    // Row by row would cost a signal per node; the view repaints what it shows.
    if (!FShownRoots.empty())
        emit dataChanged(index(0, 0), index(int(FShownRoots.size()) - 1, std::max(0, columnCount() - 1)));
    // The signal above covers the root level only, as dataChanged speaks of rows under one parent.
    // Each visible root with visible children therefore needs a signal of its own.
    for (TTicketSelNode* r : FShownRoots)
        if (!r->Shown.empty())
            emit dataChanged(index(0, 0, IndexOf(r)), index(int(r->Shown.size()) - 1, std::max(0, columnCount() - 1), IndexOf(r)));
}

TTicketSelNode* TTicketSelModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<TTicketSelNode*>(index.internalPointer()) : nullptr;
}

// Turns a node into an index, or an invalid one if the node or its parent is hidden. The index
// carries the node's address, which NodeOf reads back, so it is good only while the node lives and
// the layout is unchanged.
QModelIndex TTicketSelModel::IndexOf(const TTicketSelNode* node, int column) const
{
    if (!node || node->ShownRow < 0)
        return {};
    if (node->Parent && node->Parent->ShownRow < 0)
        return {};
    // createIndex takes a plain void pointer, hence the const_cast; the node is not changed here.
    return createIndex(node->ShownRow, column, const_cast<TTicketSelNode*>(node));
}

// Returns each root followed by its children, hidden ones included, in the present sort order.
// SelectedNodes filters this list, so its first entry is the topmost selected node.
std::vector<TTicketSelNode*> TTicketSelModel::AllNodes() const
{
    std::vector<TTicketSelNode*> out;
    for (const auto& r : FRoots) {
        out.push_back(r.get());
        for (const auto& c : r->Children)
            out.push_back(c.get());
    }
    return out;
}

// A list and not a single node, because Fill adds one node per membership and nothing in it stops
// a guest from appearing under two groups.
std::vector<TTicketSelNode*> TTicketSelModel::GuestNodes(const TGUID& guid) const
{
    std::vector<TTicketSelNode*> out;
    for (TTicketSelNode* n : AllNodes())
        if (!n->IsGroup && n->Guid == guid)
            out.push_back(n);
    return out;
}

QModelIndex TTicketSelModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    // Rows count visible nodes only, so the lookup goes through the Shown lists. A guest has no
    // children, its list is empty, and each row below it is rejected by the next test.
    const std::vector<TTicketSelNode*>& list = parent.isValid() ? NodeOf(parent)->Shown : FShownRoots;
    if (row >= int(list.size()))
        return {};
    return createIndex(row, column, list[size_t(row)]);
}

QModelIndex TTicketSelModel::parent(const QModelIndex& child) const
{
    const TTicketSelNode* n = NodeOf(child);
    // The parent index is made in column 0, IndexOf's default, which is where Qt expects children
    // to hang.
    return n && n->Parent ? IndexOf(n->Parent) : QModelIndex();
}

int TTicketSelModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FShownRoots.size());
    // Only column 0 has children, following the Qt convention for tree models; otherwise each cell
    // of a group row would claim the same members.
    if (parent.column() != 0)
        return 0;
    return int(NodeOf(parent)->Shown.size());
}

// Never less than 1, so index() and the repaint signals work before SetColumns has been called.
int TTicketSelModel::columnCount(const QModelIndex&) const { return std::max<int>(1, int(FColumns.size())); }

// Picks the number of the state picture. The tests go by priority: a selection in another session,
// then one in this session, then the mail queue where there is one, then the counter. A ticket
// printed three times gives 4 while it is selected here and 2 once it is not.
int TTicketSelModel::StateOf(const TQV_Guest* g) const
{
    switch (FNature) {
    case TTicketSelNature::tsnTicketPrinting: {
        const int count = countField(g, "TICKET_PRINTCOUNT");
        if (g->IsSelectedForPrintingOtherSession())
            return 5;
        if (g->IsSelectedForPrinting())
            return count >= 1 ? 4 : 3;
        if (count == 1)
            return 1;
        return count >= 2 ? 2 : 0;
    }
    case TTicketSelNature::tsnTicketMailing: {
        const int count = countField(g, "TICKET_MAILCOUNT");
        if (g->IsSelectedforTicketMailingOtherSession())
            return 8;
        if (g->IsSelectedForTicketMailing())
            return count >= 1 ? 7 : 6;
        // The queue is asked before the counter, so a ticket waiting to go out shows as queued
        // even when it was mailed before.
        if (g->TicketMailIsQueued())
            return 15;
        if (count == 1)
            return 1;
        return count >= 2 ? 2 : 0;
    }
    case TTicketSelNature::tsnMailMailing:
        if (g->IsSelectedForMailMailing())
            return 11;
        if (g->MailMailIsQueued())
            return 10;
        return countField(g, "MAIL_MAILCOUNT") >= 1 ? 9 : 0;
    case TTicketSelNature::tsnLetterPrinting:
        return g->IsSelectedForLetterPrinting() ? 14 : 0;
    }
    return -1;
}

QString TTicketSelModel::CellText(const TTicketSelNode* node, int column) const
{
    if (column < 0 || column >= int(FColumns.size()))
        return {};
    if (node->IsGroup) {
        // A group row has text in its first column only: its name and member count, put into a
        // mask from the text catalogue. The count covers all members, including those hidden at
        // the moment.
        if (column != 0)
            return {};
        TQV_GuestGroup* grp = GroupOf(node);
        if (!grp)
            return {};
        const std::string mask = GetUILTextMultiline("UI_LABELS", "GROUP_ADDINFOMASK", "Group '%s' (%d Members)");
        return QString::fromStdString(FormatArgs(mask, {grp->GetGuestName(), grp->GetGuestCount()}));
    }
    TQV_Guest* g = GuestOf(node);
    if (!g)
        return {};
    const TTicketSelColumn& c = FColumns[size_t(column)];
    const std::string value = g->GetFieldValue(c.Field);
    switch (c.Type) {
    // The value serves both as catalogue key and as default, so a value without a translation is
    // shown as it is.
    case TQVDatatype::qvStringTranslate: return QString::fromStdString(GetUILText("DATA_TEXT", value, value));
    // Boolean cells have no text. The delegate draws a check mark for them instead, prompted by
    // kCheckMarkRole.
    case TQVDatatype::qvBoolean: return {};
    case TQVDatatype::qvDateTime: {
        QString local;
        if (!value.empty() && isoToLocalText(value, local))
            return local;
        return QString::fromStdString(value);
    }
    default: return QString::fromStdString(value);
    }
}

// Builds the text that SortBy compares. For a guest the match kind comes first and the field value
// after it, so the kind is compared before the value. Columns other than the first have nothing to
// show for a group, so there the group's original position is used.
QString TTicketSelModel::SortKey(const TTicketSelNode* node, int column) const
{
    if (node->IsGroup) {
        if (column == 0) {
            TQV_GuestGroup* grp = GroupOf(node);
            return QStringLiteral("_") + (grp ? QString::fromStdString(grp->GetGuestName()) : QString());
        }
        return QStringLiteral("_") + QString::number(node->Order);
    }
    if (column < 0)
        return QString::number(node->Order);
    TQV_Guest* g = GuestOf(node);
    return QString::number(node->Kind) + (g && column < int(FColumns.size())
                                              ? QString::fromStdString(g->GetFieldValue(FColumns[size_t(column)].Field))
                                              : QString());
}

// Sorts the roots and, separately, the members within each group; a guest never leaves its group.
// Column -1 means the original order by Order. The nodes are moved and not rebuilt, so node
// pointers stay valid, though rows and indexes do not.
void TTicketSelModel::SortBy(int column, Qt::SortOrder order)
{
    beginResetModel();
    const auto sortLevel = [&](std::vector<std::unique_ptr<TTicketSelNode>>& list) {
        // Groups and guests never change places with each other.
        const auto firstGuest = std::stable_partition(list.begin(), list.end(), [](const auto& n) { return n->IsGroup; });
        const auto sortRange = [&](auto begin, auto end) {
            std::vector<std::pair<QString, TTicketSelNode*>> keys;
            std::unordered_map<TTicketSelNode*, QString> byNode;
            // The keys are worked out once per node before sorting. Building them inside the
            // comparison would repeat the guest lookup and field read for each pair compared.
            for (auto it = begin; it != end; ++it)
                byNode.emplace(it->get(), SortKey(it->get(), column));
            std::stable_sort(begin, end, [&](const auto& a, const auto& b) {
                const QString& ka = byNode[a.get()];
                const QString& kb = byNode[b.get()];
                if (column < 0) {
                    // Order is compared as a number here, not through the text key, because as
                    // text 10 would come before 9.
                    return order == Qt::AscendingOrder ? a->Order < b->Order : a->Order > b->Order;
                }
                const int c = ka.compare(kb, Qt::CaseInsensitive);
                // Equal keys give false in both directions, as a sort needs, and the stable sort
                // then leaves those nodes in their former sequence.
                return order == Qt::AscendingOrder ? c < 0 : c > 0;
            });
        };
        sortRange(list.begin(), firstGuest);
        sortRange(firstGuest, list.end());
    };
    sortLevel(FRoots);
    for (auto& r : FRoots)
        if (!r->Children.empty())
            sortLevel(r->Children);
    relayout(nullptr, FRoots, FShownRoots);
    endResetModel();
}

QVariant TTicketSelModel::data(const QModelIndex& index, int role) const
{
    const TTicketSelNode* n = NodeOf(index);
    if (!n)
        return {};
    const int col = index.column();
    const TTicketSelColumn* c = col < int(FColumns.size()) ? &FColumns[size_t(col)] : nullptr;
    switch (role) {
    case Qt::DisplayRole: return CellText(n, col);
    // Only the first column returns a check state. A value in another column would make the view
    // draw a box there too.
    case Qt::CheckStateRole: return col == 0 ? QVariant(int(n->Check)) : QVariant();
    case kKindRole: return int(n->Kind);
    case kCheckMarkRole: {
        if (n->IsGroup || !c || c->Type != TQVDatatype::qvBoolean)
            return {};
        TQV_Guest* g = GuestOf(n);
        return g && TextToBool(g->GetFieldValue(c->Field), false);
    }
    case Qt::FontRole: {
        QFont f = QApplication::font();
        if (col == 0) {
            // Found guests are larger and bold and escorts italic, so the hits stand out from the
            // people shown along with them. The row height does not follow the font; it is fixed
            // under SizeHintRole.
            f.setPointSize(n->Kind == kMatchFound ? 12 : 11);
            f.setBold(n->Kind == kMatchFound && !n->IsGroup);
            f.setItalic(n->Kind == kMatchEscort);
        } else {
            f.setPointSize(10);
        }
        return f;
    }
    case Qt::TextAlignmentRole:
        if (c && c->Type == TQVDatatype::qvBoolean)
            return int(Qt::AlignCenter);
        if (c && c->Type == TQVDatatype::qvInteger)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
        if (n->IsGroup) {
            TQV_GuestGroup* grp = GroupOf(n);
            // Colour 0 stands for no colour, so such a group keeps the view's normal background
            // and cannot be given pure black.
            return grp && grp->FGroupColor ? QVariant(QBrush(windowsColor(grp->FGroupColor))) : QVariant();
        }
        TQV_Guest* g = GuestOf(n);
        TQV_GuestGroup* grp = g ? g->GetGroup() : nullptr;
        // Guests take a colour from their group as well, but from FGroupEntryColor, so header and
        // members can differ.
        return grp && grp->FGroupEntryColor ? QVariant(QBrush(windowsColor(grp->FGroupEntryColor))) : QVariant();
    }
    // One height for all rows and columns, which the frame depends on when it switches on uniform
    // row heights.
    case Qt::SizeHintRole: return QSize(-1, 22);
    case Qt::DecorationRole: {
        IQVControlsHost* ch = ControlsHost();
        TImageList* roles = ch ? ch->SmallRoleImages() : nullptr;
        const auto roleImage = [roles](int index) {
            // The bounds are tested here, so a missing image list or an index outside it gives an
            // empty image and the cell simply has no picture.
            return roles && index >= 0 && index < roles->Count() ? roles->GetImage(index) : QImage();
        };
        if (n->IsGroup) {
            TQV_GuestGroup* grp = col == 0 ? GroupOf(n) : nullptr;
            const QImage img = grp ? roleImage(grp->GetImageIndex()) : QImage();
            return img.isNull() ? QVariant() : QVariant(img);
        }
        TQV_Guest* g = GuestOf(n);
        if (!g)
            return {};
        if (col > 0) {
            const QImage img = c && c->Field == "EVENTROLE" ? roleImage(g->GetRoleImageIndex()) : QImage();
            return img.isNull() ? QVariant() : QVariant(img);
        }
        // The state picture, then the guest's own picture beside it.
        const int state = n->Kind >= kMatchFound && n->Kind <= kMatchMember ? StateOf(g) : -1;
        // State pictures start at index 17 of the list. A queued ticket mail, state 15, uses
        // picture 32; a guest whose kind is outside the found-to-member range has state -1 and
        // uses picture 16.
        const QImage stateImg = StateImage ? StateImage(17 + state) : QImage();
        const QImage own = roleImage(g->GetImageIndex());
        if (own.isNull())
            return stateImg.isNull() ? QVariant() : QVariant(stateImg);
        if (stateImg.isNull())
            return own;
        // Both pictures go into one image, since a cell has a single decoration. The widths add up
        // and the greater height wins: 16 by 16 beside 16 by 20 gives 32 by 20, both aligned at
        // the top.
        QImage out(stateImg.width() + own.width(), std::max(stateImg.height(), own.height()),
                   QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.drawImage(0, 0, stateImg);
        p.drawImage(stateImg.width(), 0, own);
        p.end();
        return out;
    }
    default: return {};
    }
}

bool TTicketSelModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TTicketSelNode* n = NodeOf(index);
    // Accepts only check changes in the first column of a frame that can be edited. The read-only
    // test is repeated here although flags() withholds the box, because setData can also be called
    // directly.
    if (!n || role != Qt::CheckStateRole || index.column() != 0 || FReadOnly)
        return false;
    const auto state = Qt::CheckState(value.toInt());
    // With a handler set, the box is not written here. The handler decides the final state, since
    // a guest may refuse the selection and a group works out its own.
    if (OnUserCheck)
        OnUserCheck(n, state);
    else
        n->Check = state;
    return true;
}

QVariant TTicketSelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(FColumns.size()))
        return {};
    const TTicketSelColumn& c = FColumns[size_t(section)];
    // The caption comes from the same catalogue section as translated values, looked up by field
    // name, and falls back to that name.
    if (role == Qt::DisplayRole)
        return QString::fromStdString(GetUILText("DATA_TEXT", c.Field, c.Field));
    if (role == Qt::TextAlignmentRole) {
        if (c.Type == TQVDatatype::qvBoolean)
            return int(Qt::AlignCenter);
        if (c.Type == TQVDatatype::qvInteger)
            return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags TTicketSelModel::flags(const QModelIndex& index) const
{
    const TTicketSelNode* n = NodeOf(index);
    if (!n)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without ItemIsUserCheckable, Qt's delegate ignores clicks on the box, so a read-only frame
    // still shows the marks but does not change them.
    if (index.column() == 0 && !FReadOnly)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void TTicketSelDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As the tree's own delegate, but in the cell's font (found guests bold, escorts
    // italic).
    auto* tree = qobject_cast<const QTreeView*>(option.widget);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is taken out before the style draws, so the style paints background, box and
    // picture only. Left in, it would be drawn twice.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
    if (!text.isEmpty()) {
        QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        // The right edge comes from CellTextRect, using the full cell rectangle, and the clip set
        // below keeps long text inside it.
        if (tree)
            textRect.setRight(CellTextRect(tree, index, option.rect).right());
        p->save();
        p->setClipRect(textRect);
        p->setFont(opt.font);
        p->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(textRect.adjusted(2, 0, -2, 0), int(opt.displayAlignment), text);
        p->restore();
    }
    if (!index.data(TTicketSelModel::kCheckMarkRole).toBool())
        return;
    // The check mark the old symbol font showed, drawn.
    const QRect r = option.rect;
    // The mark is scaled from the shorter side of the cell. In a cell 30 by 22 s is 12.1, so it
    // runs from about 5 pixels left of the centre down to 4 below it, then up to 6 right and 5
    // above, with a pen about 2 wide.
    const qreal s = std::min(r.width(), r.height()) * 0.55;
    const QPointF c = QRectF(r).center();
    QPainterPath path;
    path.moveTo(c.x() - s * 0.45, c.y());
    path.lineTo(c.x() - s * 0.1, c.y() + s * 0.35);
    path.lineTo(c.x() + s * 0.5, c.y() - s * 0.4);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color() : QColor(Qt::black),
                   std::max<qreal>(1.5, s / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->drawPath(path);
    p->restore();
}

// ==== frame ============================================================================

TTicketSelFrame::TTicketSelFrame(QWidget* parent) : TBaseTreeviewFrame(parent)
{
    // Dialogs, keyboard state and mail templates are reached through function members that a
    // caller may replace or empty; the code below tests them before use. An empty AskYesNo counts
    // as no, and so does any answer other than Yes.
    AskYesNo = [](const std::string& id) { return PromptYesNo(id, mbNo) == mrYes; };
    ShowInfo = [](const std::string& id, int number) { PromptInfo(id, {number}); };
    KeyState = [] { return QGuiApplication::keyboardModifiers(); };
    Beep = [] { QApplication::beep(); };
    // GetTemplate may throw, and that is reported as a missing template, so the caller falls back
    // to another name or does nothing.
    MailTemplateExists = [](const std::string& name) {
        try {
            return TMailTemplate::GetTemplate(name) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    };
    ShowTicketMail = [](const std::string& name, TQV_Guest* guest, bool print) {
        TMailTemplate* t = TMailTemplate::GetTemplate(name);
        if (!t)
            return;
        if (print)
            t->PrintMail(guest);
        else
            t->ShowMail(guest);
    };
    EditGuest = [](TQV_Guest* guest) { EditGuestModal(guest); };
    GuestListTreeView->setItemDelegate(new TTicketSelDelegate(GuestListTreeView));
    // Uniform heights let the view measure one row and use that for the rest, which helps with
    // long guest lists. It holds only as long as the model returns the same height for all rows.
    GuestListTreeView->setUniformRowHeights(true);
    GuestListTreeView->setIndentation(16);
}

TTicketSelFrame::~TTicketSelFrame()
{
    UnregisterListeners();
    // The model is a child object of the frame and is deleted after this destructor has run. Its
    // handler captures the frame, so it is removed first.
    if (FModel)
        FModel->OnUserCheck = nullptr;
}

std::vector<TListenerKind> TTicketSelFrame::ListenedLists() const
{
    // These are the change notices ListNotice deals with: guest and group changes rebuild the
    // tree, ticket changes only repaint it.
    return {TListenerKind::GuestList, TListenerKind::GroupList, TListenerKind::Ticket};
}

const TQV_MenuItem* TTicketSelFrame::MenuDefinition(const std::string& id) const
{
    return GuestTreeMainForm().MenuDefinition(id);
}

const char* TTicketSelFrame::DefaultColumnFields(TTicketSelNature nature)
{
    // Each entry is a field name followed by numbers, the first of which says whether the column
    // is visible. Letter printing has no case of its own and takes the ticket printing columns.
    switch (nature) {
    case TTicketSelNature::tsnTicketMailing:
        return "NAME2:1:200:0,TICKET_NUMBER:1:50:0,TICKET_MAILCOUNT:1:30:0,TABLEID:1:190,SEATNUMBER:1:100,TICKET_COMMENT:1:100:1";
    case TTicketSelNature::tsnMailMailing:
        return "NAME2:1:200:0,TICKET_CODE:1:100:0,MAIL_MAILCOUNT:1:30:0,TABLEID:1:190,SEATNUMBER:1:100";
    default:
        return "NAME2:1:200:0,TICKET_NUMBER:1:50:0,TICKET_PRINTCOUNT:1:30:0,TABLEID:1:190,SEATNUMBER:1:100,TICKET_COMMENT:1:100:1";
    }
}

// Puts the key columns of the nature at the front, in fixed order. For printing, a list of
// TABLEID, NAME2, TICKET_NUMBER becomes NAME2, TICKET_NUMBER, TICKET_PRINTCOUNT, TABLEID: the
// first two are moved and the missing counter is added as visible. The other columns keep their
// relative order.
void TTicketSelFrame::ForceKeyColumns(TFieldItems& fields, TTicketSelNature nature)
{
    std::vector<std::pair<std::string, bool>> keys = {{"NAME2", true}};
    switch (nature) {
    case TTicketSelNature::tsnTicketPrinting: keys.insert(keys.end(), {{"TICKET_NUMBER", true}, {"TICKET_PRINTCOUNT", true}}); break;
    case TTicketSelNature::tsnTicketMailing: keys.insert(keys.end(), {{"TICKET_NUMBER", true}, {"TICKET_MAILCOUNT", true}}); break;
    case TTicketSelNature::tsnMailMailing: keys.insert(keys.end(), {{"ACCESS_CODE", false}, {"MAIL_MAILCOUNT", true}}); break;
    case TTicketSelNature::tsnLetterPrinting: keys.push_back({"ACCESS_CODE", true}); break;
    }
    // Only visibility and place change: the list is written out and read back in order.
    std::vector<std::string> entries;
    // The datatypes are kept beside the entries, position by position, and set again after the
    // fields are re-read. An insert or erase in one list must be matched in the other.
    std::vector<TQVDatatype> types;
    for (int i = 0; i < fields.Count(); ++i) {
        entries.push_back(fields.GetField(i)->toString());
        types.push_back(fields.GetField(i)->Datatype());
    }
    for (size_t pos = 0; pos < keys.size(); ++pos) {
        const auto& [id, visible] = keys[pos];
        TFieldItem* f = fields.GetByName(id);
        std::string entry;
        TQVDatatype type = TQVDatatype::qvUndefined;
        if (f) {
            const bool was = f->Visible();
            // Visibility is switched only long enough to produce the entry text and then put back;
            // the change takes effect when the list is read in again.
            f->SetVisible(visible);
            entry = f->toString();
            f->SetVisible(was);
            type = f->Datatype();
            for (size_t i = 0; i < entries.size(); ++i) {
                const std::string name = entries[i].substr(0, entries[i].find(':'));
                if (name == id) {
                    entries.erase(entries.begin() + long(i));
                    types.erase(types.begin() + long(i));
                    break;
                }
            }
        } else {
            entry = id + (visible ? ":1" : ":0");
        }
        // Keys are placed from left to right, so an earlier key already sits before pos and is not
        // pushed away by a later one. The minimum guards a list that is shorter than the position
        // wanted.
        const size_t at = std::min(pos, entries.size());
        entries.insert(entries.begin() + long(at), entry);
        types.insert(types.begin() + long(at), type);
    }
    // Clearing comes last, after all field items have been read, because the old items are not to
    // be used beyond this point.
    fields.ClearFields();
    for (size_t i = 0; i < entries.size(); ++i)
        if (TFieldItem* f = fields.addField(entries[i]); f && types[i] != TQVDatatype::qvUndefined)
            f->SetDatatype(types[i]);
}

void TTicketSelFrame::InitializeFrame()
{
    const std::string prefix = GetConfigPrefix();
    SetFrameNames(prefix + "TICKET_TREE", prefix + "TicketSelTree", "TCKCOLUMN");
    // The model, its handlers and the actions are made once only. A repeated call would otherwise
    // connect the signals twice and add the actions again; the tree and the search below are
    // renewed each time.
    if (!FModel) {
        FModel = new TTicketSelModel(GetENature(), this);
        FModel->OnUserCheck = [this](TTicketSelNode* n, Qt::CheckState s) { ClickCheck(n, s); };
        FModel->StateImage = [](int index) {
            TImageList* list = GuestTreeMainForm().StateImages();
            return list && index >= 0 && index < list->Count() ? list->GetImage(index) : QImage();
        };
        GuestListTreeView->setModel(FModel);
        connect(GuestListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { treeChanged(); });
        createActions();
    }
    BuildTree();
    FSelString.clear();
    // runSearch is called directly and not through SetESelString, which returns early for an
    // unchanged text. The first search has to run in any case, since it sets the match kinds that
    // GetTicketGuests and the state pictures need.
    runSearch({});
    if (QAction* a = FindFrameAction("FINDGUEST"))
        FindTextStatic->setText(a->text());
    TBaseTreeviewFrame::InitializeFrame();
    SelectionChanged();
}

void TTicketSelFrame::createActions()
{
    const auto hasSelection = [this](QAction* a) {
        a->setEnabled(GuestListTreeView->selectionModel() && GuestListTreeView->selectionModel()->hasSelection());
    };
    AddFrameAction("FINDGUEST", [this] { ShowFindBar(); }, [](QAction* a) {
        TQV_Event* ev = openTicketEvent();
        a->setEnabled(ev && ev->GetGuestList().GetCount() > 0);
    });
    // The commands that change the guests' ticket flags, off for a read-only frame.
    const auto changes = [this](std::function<void(QAction*)> update = {}) {
        // The action's own update runs first and read-only is applied after it, so read-only wins.
        // An action without an update of its own is switched on again explicitly once the frame
        // can be edited.
        return [this, update](QAction* a) {
            if (update)
                update(a);
            if (FReadOnly)
                a->setEnabled(false);
            else if (!update)
                a->setEnabled(true);
        };
    };
    AddFrameAction("CHECKSELECTED", [this] { CheckSelected(true); }, changes(hasSelection));
    AddFrameAction("UNCHECKSELECTED", [this] { CheckSelected(false); }, changes(hasSelection));
    AddFrameAction("SELECT_ALL_UNPRINTED", [this] { SelectAllUnprinted(); }, changes());
    AddFrameAction("RESET_TICKETING_DATA", [this] { ResetTicketingData(); }, changes());
    AddFrameAction("RESET_MAILING_DATA", [this] { ResetMailingData(); }, changes());
    const auto ticketMail = [this](bool print) {
        TQV_Guest* g = SelectedGuest();
        if (!g)
            return;
        // The special template for a changed seat is used only if the guest has a new seat since
        // the last mail and the template exists. Otherwise the default one is taken, and if that
        // is missing too nothing happens.
        std::string name = "default";
        if (g->NewSeatSinceMail() && MailTemplateExists && MailTemplateExists("default_newseat"))
            name = "default_newseat";
        if (MailTemplateExists && !MailTemplateExists(name))
            return;
        if (ShowTicketMail)
            ShowTicketMail(name, g, print);
    };
    AddFrameAction("VIEW_TICKET", [ticketMail] { ticketMail(false); });
    AddFrameAction("PRINT_TICKET", [ticketMail] { ticketMail(true); });
    AddFrameAction(
        "PRINTMARK_TICKETSEL",
        [this] {
            // Read-only is tested again at the moment of execution, as the state of the action is
            // only as fresh as its last update.
            if (OnPrintMark && !FReadOnly)
                OnPrintMark();
        },
        changes());
    AddFrameAction(
        "MODIFYGUEST",
        [this] {
            if (TQV_Guest* g = SelectedGuest(); g && EditGuest) {
                EditGuest(g);
                // The guest's fields may have changed in the editor. The cells read them anew on
                // each paint, so a repaint is enough and the tree need not be rebuilt.
                Repaint();
            }
        },
        [this](QAction* a) { a->setEnabled(SelCount() == 1 && SelectedGuest()); });
    QAction* groups = AddFrameAction(
        "SHOWGROUPTREE",
        [this] {
            SetViewMode(FTreeViewMode == TTreeViewMode::tvmShowGroups ? TTreeViewMode::tvmHideGroups
                                                                      : TTreeViewMode::tvmShowGroups);
        },
        [this](QAction* a) { a->setChecked(FTreeViewMode == TTreeViewMode::tvmShowGroups); });
    groups->setCheckable(true);
    groups->setChecked(true);
    AddFrameAction("PERSONLIST_SHOWFILTER", {}, [this](QAction* a) {
        const std::string id = FCurrentFilter ? FCurrentFilter->FilterID() : std::string("FILTER_NONE");
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", id, id)));
        // With a filter active, its own action lends the picture. Without one the icon is left as
        // it is and only the caption changes to that of FILTER_NONE.
        if (QAction* f = FCurrentFilter ? FindFrameAction(id) : nullptr)
            a->setIcon(f->icon());
        a->setEnabled(true);
    });
    AddFrameAction("FIND_GUEST", {}, {});
    AddFrameAction("PRINT_TICKETSEL", [] {});
    AddFrameAction("MAIL_MAIL", [] {});
    // These actions are not created here, so they are looked up and just given an update rule:
    // collapsing and expanding make sense only while groups are shown.
    for (const char* name : {"TREE_COLLAPSEALL", "TREE_EXPANDALL"})
        if (QAction* a = FindFrameAction(name))
            FUpdates.emplace_back(a, [this](QAction* x) { x->setEnabled(FTreeViewMode == TTreeViewMode::tvmShowGroups); });
}

std::map<std::string, TFilterActionHandler> TTicketSelFrame::FilterHandlers()
{
    TFilterActionHandler h;
    h.Execute = [this](const std::string& id) {
        // The current filter is remembered as well as applied, because BuildTree applies it again
        // to the new nodes.
        FCurrentFilter = GuestTreeMainForm().GetFilter(id);
        ApplyFilter(FCurrentFilter);
    };
    h.Update = [this](QAction* a, const std::string& id) {
        a->setCheckable(true);
        a->setChecked(FCurrentFilter && FCurrentFilter->FilterID() == id);
    };
    return {{"PERSONLIST_FILTER", h}};
}

QAction* TTicketSelFrame::FindAction(const std::string& name)
{
    QAction* a = FindFrameAction(name);
    // The states are refreshed before the action is handed out, so the caller sees whether it is
    // enabled now and not at the last update.
    if (a)
        UpdateActions();
    return a;
}

// ---- building, searching, filtering ----

void TTicketSelFrame::saveState(TTreeViewState& state) const
{
    // State is recorded by GUID. Rows and node addresses change with a reset or rebuild, while the
    // GUID still finds the same guest or group afterwards.
    GuestListTreeView->SaveState(state, [this](const QModelIndex& i) {
        const TTicketSelNode* n = FModel->NodeOf(i);
        return n ? n->Guid : TGUID{};
    });
}

void TTicketSelFrame::restoreState(const TTreeViewState& state)
{
    GuestListTreeView->RestoreState(state, [this](const QModelIndex& i) {
        const TTicketSelNode* n = FModel->NodeOf(i);
        return n ? n->Guid : TGUID{};
    });
}

// Replaces all nodes from the open event and then applies the current filter. Fill has hidden the
// guests and not set their match kinds, so a caller that needs those runs the search again
// afterwards, as SetViewMode and ListNotice do.
void TTicketSelFrame::BuildTree()
{
    if (!FModel)
        return;
    TTreeViewState state;
    saveState(state);
    TQV_Event* ev = openTicketEvent();
    FModel->Fill(ev, FTreeViewMode == TTreeViewMode::tvmShowGroups);
    restoreState(state);
    ApplyFilter(FCurrentFilter);
}

void TTicketSelFrame::ClearTree()
{
    if (FModel)
        FModel->Fill(nullptr, false);
}

void TTicketSelFrame::ApplyFilter(TQV_Filter* filter)
{
    if (!FModel)
        return;
    for (TTicketSelNode* n : FModel->AllNodes()) {
        if (n->IsGroup)
            continue;
        TQV_Guest* g = FModel->GuestOf(n);
        // Without a filter a guest is shown if it still exists. With one the filter decides, and a
        // node whose guest can no longer be found is hidden in either case. Groups are skipped and
        // keep the flag they have.
        n->Hidden = filter && g ? !filter->EvaluateFilter(*g->GetDataset(), g) : !g;
    }
    TTreeViewState state;
    saveState(state);
    FModel->Relayout();
    restoreState(state);
    // If nothing was expanded before, all groups are opened; otherwise the filtered guests would
    // be out of sight inside closed groups.
    if (FTreeViewMode == TTreeViewMode::tvmShowGroups && state.FExpanded.IsEmpty())
        GuestListTreeView->expandAll();
    treeChanged();
}

void TTicketSelFrame::SetESelString(const std::string& text)
{
    // FSearched separates "nothing searched yet" from "searched for the empty text", so the first
    // call runs even with an empty string.
    if (FSearched && text == FSelString)
        return;
    runSearch(text);
}

// Repeats the last search without the test for an unchanged text, since the guests behind it may
// have changed.
void TTicketSelFrame::UpdateSelection() { runSearch(FSelString); }

void TTicketSelFrame::runSearch(const std::string& text)
{
    TQV_Event* ev = FModel ? FModel->Event() : nullptr;
    std::string group, name;
    // A bar splits the text into group and name, both trimmed: "Family | Smith" searches for Smith
    // in Family. Without a bar the whole text is the name and is passed on untrimmed.
    const size_t bar = text.find('|');
    if (bar == std::string::npos) {
        name = text;
    } else {
        group = std::string(TrimView(text.substr(0, bar)));
        name = std::string(TrimView(text.substr(bar + 1)));
    }
    std::vector<TQV_Guest*> found;
    if (ev)
        ev->GetGuestList().SelectGuestsByName(group, name, found);
    FillResult(found);
    if (!text.empty()) {
        FSortColumn = -1;
        // The sort keeps the node the result selected.
        const std::vector<TTicketSelNode*> selected = SelectedNodes();
        // Sorting resets the model and so drops the selection. The nodes themselves are only
        // moved, which is why the pointer taken above can be selected again.
        FModel->SortBy(0, Qt::AscendingOrder);
        GuestListTreeView->expandAll();
        if (!selected.empty())
            SelectNode(selected.front());
    } else {
        FSortColumn = -1;
    }
    FSelString = text;
    FSearched = true;
}

// Shows the found guests together with their escorts and the members of their groups, and hides
// the rest. The kind given to each one later decides its font, its state picture and whether
// GetTicketGuests counts it. The first found guest in tree order ends up selected.
void TTicketSelFrame::FillResult(const std::vector<TQV_Guest*>& found)
{
    if (!FModel)
        return;
    std::unordered_map<TGUID, uint8_t> kinds;
    kinds.reserve(found.size() * 2);
    for (TQV_Guest* g : found)
        kinds[g->GetGUID()] = kMatchFound;
    // An escort mark replaces a group member's; nothing replaces a found guest's.
    const auto mark = [&](TQV_Guest* g, uint8_t kind) {
        if (!g)
            return;
        // emplace does not overwrite, so the first mark stays unless the rule above applies. A
        // group member who is also an escort becomes kMatchEscort in whichever order the two marks
        // arrive.
        auto [it, added] = kinds.emplace(g->GetGUID(), kind);
        if (!added && kind == kMatchEscort && it->second == kMatchMember)
            it->second = kMatchEscort;
    };
    TGuestRelations rels;
    for (TQV_Guest* g : found) {
        if (GetEscortRelations(g, rels))
            for (TGuestRelation* r : rels)
                if (TQV_Guest* linked = r->GetELinkedGuest())
                    mark(linked, kMatchEscort);
        if (TQV_GuestGroup* grp = g->GetGroup())
            for (int32_t i = 0; i < grp->GetGuestCount(); ++i)
                mark(grp->GetGuest(i), kMatchMember);
        if (const std::vector<TQV_Guest*>* tmp = g->GetTmpEscortList())
            for (TQV_Guest* e : *tmp)
                mark(e, kMatchEscort);
    }
    if (TQV_Event* ev = FModel->Event())
        for (int32_t i = 0; i < ev->GetGuestList().GetCount(); ++i)
            ev->GetGuestList().GetGuest(i)->ClearTmpEscortlist();

    GuestListTreeView->clearSelection();
    for (const auto& r : FModel->Roots()) {
        const auto apply = [&](TTicketSelNode* n) {
            auto it = kinds.find(n->Guid);
            n->Kind = it == kinds.end() ? static_cast<uint8_t>(kMatchNone) : it->second;
            n->Hidden = n->Kind == kMatchNone;
        };
        if (r->IsGroup) {
            bool any = false;
            for (auto& c : r->Children) {
                apply(c.get());
                any = any || !c->Hidden;
            }
            // A group is visible exactly when one of its members is, so no empty group headers
            // remain.
            r->Hidden = !any;
        } else {
            apply(r.get());
        }
    }
    FModel->Relayout();
    if (FTreeViewMode == TTreeViewMode::tvmShowGroups)
        GuestListTreeView->expandAll();
    for (TTicketSelNode* n : FModel->AllNodes())
        if (!n->IsGroup && n->Kind == kMatchFound) {
            SelectNode(n);
            break;
        }
    treeChanged();
}

void TTicketSelFrame::SortTree()
{
    if (!FModel)
        return;
    // SortBy resets the model, so selection and expansion are carried across it by GUID.
    TTreeViewState state;
    saveState(state);
    FModel->SortBy(FSortColumn, FSortDirection);
    restoreState(state);
}

void TTicketSelFrame::SetViewMode(TTreeViewMode mode)
{
    if (mode == FTreeViewMode)
        return;
    // The mode has to be set before BuildTree, which reads it to decide between the flat and the
    // grouped tree. The search follows because the new nodes have no match kinds yet.
    FTreeViewMode = mode;
    BuildTree();
    UpdateSelection();
}

void TTicketSelFrame::ListNotice(TListNotice notice)
{
    switch (notice) {
    case TListNotice::GuestListChange:
    case TListNotice::GroupListChange: {
        // The state is saved before BuildTree, as both steps below alter the view: the search
        // selects its first hit and opens the groups. Clearing and restoring at the end gives the
        // user back the earlier selection.
        TTreeViewState state;
        saveState(state);
        BuildTree();
        UpdateSelection();
        GuestListTreeView->clearSelection();
        restoreState(state);
        break;
    }
    // Ticket states change pictures and counters, not which guests exist. A repaint is enough, and
    // it leaves selection and scroll position alone.
    case TListNotice::TicketStatesChange: Repaint(); break;
    default: TBaseTreeviewFrame::ListNotice(notice); break;
    }
}

void TTicketSelFrame::Repaint()
{
    if (FModel)
        FModel->RepaintAll();
    GuestListTreeView->viewport()->update();
}

void TTicketSelFrame::treeChanged()
{
    SelectionChanged();
    UpdateFindButtons();
}

// ---- checks ----

bool TTicketSelFrame::Select(TQV_Guest* g, bool on) const
{
    // Sets or clears the one flag that belongs to the frame's nature. The result says whether the
    // guest accepted it; false means the box must not show a mark.
    switch (GetENature()) {
    case TTicketSelNature::tsnTicketPrinting: return g->SelectForPrinting(on);
    case TTicketSelNature::tsnTicketMailing: return g->SelectForTicketMailing(on);
    case TTicketSelNature::tsnMailMailing: return g->SelectForMailMailing(on);
    case TTicketSelNature::tsnLetterPrinting: return g->SelectForLetterPrinting(on);
    }
    return false;
}

bool TTicketSelFrame::Done(const TQV_Guest* g) const
{
    // Letters keep no record of having been printed, so they are never done and can always be
    // selected again.
    switch (GetENature()) {
    case TTicketSelNature::tsnTicketPrinting: return g->TicketHasBeenPrinted();
    case TTicketSelNature::tsnTicketMailing: return g->TicketHasBeenMailed();
    case TTicketSelNature::tsnMailMailing: return g->MailHasBeenMailed();
    case TTicketSelNature::tsnLetterPrinting: return false;
    }
    return false;
}

bool TTicketSelFrame::Selected(const TQV_Guest* g) const
{
    switch (GetENature()) {
    case TTicketSelNature::tsnTicketPrinting: return g->IsSelectedForPrinting();
    case TTicketSelNature::tsnTicketMailing: return g->IsSelectedForTicketMailing();
    case TTicketSelNature::tsnMailMailing: return g->IsSelectedForMailMailing();
    case TTicketSelNature::tsnLetterPrinting: return g->IsSelectedForLetterPrinting();
    }
    return false;
}

// Derives a group's box from its members: all checked, none checked, or partial when mixed. A
// group without members to count is unchecked. With visibleOnly hidden members do not matter, so
// two checked visible members and one unchecked hidden one give a full check. Null or a guest node
// is ignored, so a root guest's parent can be passed.
void TTicketSelFrame::recomputeGroupBox(TTicketSelNode* group, bool visibleOnly)
{
    if (!group || !group->IsGroup)
        return;
    bool someChecked = false, someUnchecked = false;
    for (auto& c : group->Children) {
        if (visibleOnly && c->Hidden)
            continue;
        (c->Check == Qt::Checked ? someChecked : someUnchecked) = true;
    }
    group->Check = someChecked && someUnchecked ? Qt::PartiallyChecked : someChecked ? Qt::Checked : Qt::Unchecked;
    FModel->RepaintNode(group);
}

// Sets one node for the commands on the selection and for the escorts of a clicked guest. Guests
// already printed or mailed are not selected anew here; a direct click in ClickCheck does not have
// that restriction.
void TTicketSelFrame::ChangeCheck(TTicketSelNode* node, Qt::CheckState state)
{
    if (node->IsGroup) {
        node->Check = state;
        if (GetENature() != TTicketSelNature::tsnLetterPrinting)
            for (auto& c : node->Children) {
                TQV_Guest* g = FModel->GuestOf(c.get());
                if (!g)
                    continue;
                // Members that are done are passed over when checking, and members without a
                // selection when unchecking. For a group this loop also reaches the members hidden
                // at the moment.
                if (state == Qt::Checked && !Done(g)) {
                    c->Check = Select(g, true) ? Qt::Checked : Qt::Unchecked;
                } else if (state != Qt::Checked && Selected(g)) {
                    Select(g, false);
                    c->Check = Qt::Unchecked;
                }
                FModel->RepaintNode(c.get());
            }
        // The box set at the start is replaced by what the members now say, since some of them may
        // have been passed over or have refused.
        recomputeGroupBox(node, true);
        return;
    }
    node->Check = state;
    TQV_Guest* g = FModel->GuestOf(node);
    if (g) {
        // A guest who is done but still selected may be changed, so that an existing mark can be
        // removed. A guest who is done and not selected keeps an empty box.
        if (GetENature() == TTicketSelNature::tsnLetterPrinting || !Done(g) || Selected(g))
            Select(g, state == Qt::Checked);
        else
            node->Check = Qt::Unchecked;
    }
    FModel->RepaintNode(node);
}

// Handles a click on a box. For a group the state that was passed in is ignored and the new one
// follows from its visible members; for a guest the click is tried at once and, if wanted, carried
// over to the escorts.
void TTicketSelFrame::ClickCheck(TTicketSelNode* node, Qt::CheckState state)
{
    if (!node || FReadOnly)
        return;
    if (node->IsGroup) {
        int checked = 0, selectable = 0;
        for (auto& c : node->Children) {
            if (c->Hidden)
                continue;
            TQV_Guest* g = FModel->GuestOf(c.get());
            if (c->Check == Qt::Checked)
                ++checked;
            if (GetENature() == TTicketSelNature::tsnLetterPrinting || (g && (!Done(g) || Selected(g))))
                ++selectable;
        }
        // Unchecks only when all visible members that can be selected are checked. With three
        // members, one of them already printed, selectable is 2: one checked box leads to
        // checking, two lead to unchecking. With nothing selectable and nothing checked the result
        // is also unchecking.
        const Qt::CheckState to = checked == selectable ? Qt::Unchecked : Qt::Checked;
        for (auto& c : node->Children)
            if (!c->Hidden)
                ChangeCheck(c.get(), to);
        recomputeGroupBox(node, true);
    } else {
        TQV_Guest* g = FModel->GuestOf(node);
        node->Check = state;
        if (g) {
            if (state == Qt::Checked) {
                if (!Select(g, true))
                    node->Check = Qt::Unchecked;
            } else {
                Select(g, false);
            }
            // Holding Ctrl restricts the click to this guest. The escorts follow only a guest who
            // was found by the search, not one who is shown as an escort or group member.
            const bool ctrl = KeyState && (KeyState() & Qt::ControlModifier);
            if (node->Kind == kMatchFound && FAutoSelectEscort && !ctrl) {
                std::vector<TQV_Guest*> targets;
                if (TQV_Guest* escort = g->GetEscort())
                    targets.push_back(escort);
                if (TQV_Event* ev = FModel->Event()) {
                    TGuestRelations rels;
                    TGuestList& list = ev->GetGuestList();
                    // Escort relations are stored on one side, so the whole guest list is searched
                    // for people who name this guest as theirs. The guest's own escort was taken
                    // above, and the find keeps someone from being entered twice.
                    for (int32_t i = 0; i < list.GetCount(); ++i) {
                        TQV_Guest* h = list.GetGuest(i);
                        if (h == g || !GetEscortRelations(h, rels))
                            continue;
                        if (std::any_of(rels.begin(), rels.end(), [g](TGuestRelation* r) { return r->GetELinkedGuest() == g; }) &&
                            std::find(targets.begin(), targets.end(), h) == targets.end())
                            targets.push_back(h);
                    }
                }
                for (TQV_Guest* t : targets)
                    for (TTicketSelNode* tn : FModel->GuestNodes(t->GetGUID()))
                        if (tn != node && tn->Kind >= kMatchFound && tn->Kind <= kMatchMember) {
                            // The box as it stands after Select is passed on, not the state
                            // clicked. If the guest refused the selection, the escorts are
                            // unchecked too.
                            ChangeCheck(tn, node->Check);
                            recomputeGroupBox(tn->Parent, true);
                        }
            }
        }
        FModel->RepaintNode(node);
        recomputeGroupBox(node->Parent, true);
    }
    SelectionChanged();
    GuestListTreeView->viewport()->update();
}

void TTicketSelFrame::SetReadOnly(bool on)
{
    if (on == FReadOnly)
        return;
    FReadOnly = on;
    if (FModel) {
        // The model has its own copy of the flag for flags() and setData, so both must be set
        // together.
        FModel->SetReadOnly(on);
        FModel->RepaintAll();
    }
    UpdateActions();
}

void TTicketSelFrame::CheckSelected(bool check)
{
    if (FReadOnly)
        return;
    for (TTicketSelNode* n : SelectedNodes())
        ChangeCheck(n, check ? Qt::Checked : Qt::Unchecked);
    // All groups are recomputed once after the loop, because changing a guest node in ChangeCheck
    // does not touch the box of its group.
    for (const auto& r : FModel->Roots())
        if (r->IsGroup)
            recomputeGroupBox(r.get(), true);
    SelectionChanged();
    Repaint();
}

// Works on all guests with a print count of 0, hidden ones included, and asks first because it
// reaches beyond what is on screen. It sets the print flag whatever the nature of the frame.
void TTicketSelFrame::SelectAllUnprinted()
{
    if (FReadOnly)
        return;
    if (AskYesNo && AskYesNo("SEL_UNPRINTED_TICKETS")) {
        for (TTicketSelNode* n : FModel->AllNodes()) {
            if (n->IsGroup)
                continue;
            TQV_Guest* g = FModel->GuestOf(n);
            if (!g || g->GetTicketPrintCount() != 0)
                continue;
            // Someone else's selection is refused: that box stays as it was.
            if (g->SelectForPrinting(true))
                n->Check = Qt::Checked;
        }
        for (const auto& r : FModel->Roots())
            if (r->IsGroup)
                recomputeGroupBox(r.get(), false);
    }
    Repaint();
    treeChanged();
}

// Brings the boxes back in line with the flags on the guests after something else has changed
// these, such as a reset. A guest that no longer exists is unchecked, and group boxes count hidden
// members too.
void TTicketSelFrame::setBoxesFromFlags()
{
    for (const auto& r : FModel->Roots()) {
        if (!r->IsGroup) {
            TQV_Guest* g = FModel->GuestOf(r.get());
            r->Check = g && Selected(g) ? Qt::Checked : Qt::Unchecked;
            continue;
        }
        for (auto& c : r->Children) {
            TQV_Guest* g = FModel->GuestOf(c.get());
            c->Check = g && Selected(g) ? Qt::Checked : Qt::Unchecked;
        }
        recomputeGroupBox(r.get(), false);
    }
    Repaint();
}

// Each resets the boxes from the one flag its nature stands for; the frames call the
// one of their own nature.
void TTicketSelFrame::UncheckAllPrinted() { setBoxesFromFlags(); }
void TTicketSelFrame::UncheckAllTicketMailed() { setBoxesFromFlags(); }
void TTicketSelFrame::UncheckAllMailMailed() { setBoxesFromFlags(); }
void TTicketSelFrame::UncheckAllLettersPrinted() { setBoxesFromFlags(); }

void TTicketSelFrame::UncheckAll()
{
    // Only the boxes are cleared here; the flags on the guests stay. A later setBoxesFromFlags or
    // rebuild brings the marks back.
    for (TTicketSelNode* n : FModel->AllNodes())
        n->Check = Qt::Unchecked;
    Repaint();
}

// Collects the checked guests in tree order and returns their number. The box and the match kind
// decide, not Hidden, so a guest outside the last search result is left out even if checked.
int TTicketSelFrame::GetTicketGuests(std::vector<TQV_Guest*>& guests)
{
    guests.clear();
    if (!FModel)
        return 0;
    for (TTicketSelNode* n : FModel->AllNodes())
        if (!n->IsGroup && n->Check == Qt::Checked && n->Kind >= kMatchFound && n->Kind <= kMatchMember)
            if (TQV_Guest* g = FModel->GuestOf(n))
                guests.push_back(g);
    return int(guests.size());
}

void TTicketSelFrame::ShowOnlyTicketGuests()
{
    for (const auto& r : FModel->Roots()) {
        const auto shown = [](const TTicketSelNode* n) {
            return n->Check == Qt::Checked && n->Kind >= kMatchFound && n->Kind <= kMatchMember;
        };
        if (!r->IsGroup) {
            r->Hidden = !shown(r.get());
            continue;
        }
        bool any = false;
        for (auto& c : r->Children) {
            c->Hidden = !shown(c.get());
            any = any || !c->Hidden;
        }
        // A group without a remaining member disappears only if its own box is unchecked as well.
        r->Hidden = !any && r->Check == Qt::Unchecked;
    }
    FModel->Relayout();
    if (FTreeViewMode == TTreeViewMode::tvmShowGroups)
        GuestListTreeView->expandAll();
    treeChanged();
}

// Counts the flags on the event's guests and not the boxes, so selected guests hidden by a search
// or filter are included. Before the model exists the open event is asked directly.
int TTicketSelFrame::TicketSelCount() const
{
    TQV_Event* ev = FModel ? FModel->Event() : openTicketEvent();
    if (!ev)
        return 0;
    int count = 0;
    TGuestList& list = ev->GetGuestList();
    for (int32_t i = 0; i < list.GetCount(); ++i)
        if (Selected(list.GetGuest(i)))
            ++count;
    return count;
}

// ---- resets ----

void TTicketSelFrame::ResetTicketingData()
{
    if (FReadOnly)
        return;
    if (!AskYesNo || !AskYesNo("RESET_TICKETINGDATA"))
        return;
    TQV_Event* ev = FModel->Event();
    if (!ev)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Group rows in the selection give no guest and are skipped, so only guests selected
    // themselves are reset.
    for (TTicketSelNode* n : SelectedNodes())
        if (TQV_Guest* g = FModel->GuestOf(n))
            g->ResetTicketingData();
    ev->ResetTicketNumber();
    // The number is read after ResetTicketNumber, which may change it. The message shows it plus
    // one: 41 gives 42, and an event without TTicketing gives 1.
    int high = 0;
    if (auto* tk = dynamic_cast<TTicketing*>(ev->GetTicketing()))
        high = tk->FNextTicketNumber;
    QApplication::restoreOverrideCursor();
    setBoxesFromFlags();
    if (ShowInfo)
        ShowInfo("TICKETINGDATA_RESET", high + 1);
}

void TTicketSelFrame::ResetMailingData()
{
    if (FReadOnly)
        return;
    if (!AskYesNo || !AskYesNo("RESET_MAILINGDATA"))
        return;
    TQV_Event* ev = FModel->Event();
    if (!ev)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (TTicketSelNode* n : SelectedNodes())
        if (TQV_Guest* g = FModel->GuestOf(n))
            g->ResetMailingData();
    ev->ResetTicketNumber();
    QApplication::restoreOverrideCursor();
    // The reset may have changed the selection flags on the guests, so the boxes are read from
    // them again.
    setBoxesFromFlags();
}

// ---- selection ----

std::vector<TTicketSelNode*> TTicketSelFrame::SelectedNodes() const
{
    std::vector<TTicketSelNode*> out;
    if (!FModel || !GuestListTreeView->selectionModel())
        return out;
    // The view's selection comes in no useful order, so it goes into a set and the result is
    // gathered by walking the tree. That puts the topmost selected node first, on which
    // SelectedGuest and findCandidate rely.
    std::unordered_set<const TTicketSelNode*> sel;
    for (const QModelIndex& i : SelectedRowsOf(*GuestListTreeView))
        sel.insert(FModel->NodeOf(i));
    for (TTicketSelNode* n : FModel->AllNodes())
        if (sel.count(n))
            out.push_back(n);
    return out;
}

void TTicketSelFrame::SelectNode(TTicketSelNode* node)
{
    const QModelIndex i = FModel->IndexOf(node);
    // A hidden node cannot be selected; the call then does nothing and the present selection
    // stays.
    if (!i.isValid())
        return;
    // A row inside a closed group cannot be scrolled to, so the group is opened first.
    if (i.parent().isValid())
        GuestListTreeView->expand(i.parent());
    GuestListTreeView->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    GuestListTreeView->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

// Counts guests, with a selected group standing for its visible members. A member selected
// together with its group counts both ways: a group of three with one of them also selected gives
// 4.
int TTicketSelFrame::SelCount() const
{
    int count = 0;
    for (TTicketSelNode* n : SelectedNodes()) {
        if (!n->IsGroup) {
            ++count;
            continue;
        }
        for (auto& c : n->Children)
            if (!c->Hidden)
                ++count;
    }
    return count;
}

TQV_Guest* TTicketSelFrame::SelectedGuest() const
{
    const std::vector<TTicketSelNode*> s = SelectedNodes();
    // Looks only at the topmost selected node, so the result is null when that is a group, even if
    // guests are selected below it.
    return s.empty() ? nullptr : FModel->GuestOf(s.front());
}

TQV_GuestBase* TTicketSelFrame::GetSelectedObject(QTreeView*) const
{
    const std::vector<TTicketSelNode*> s = SelectedNodes();
    if (s.empty())
        return nullptr;
    return s.front()->IsGroup ? static_cast<TQV_GuestBase*>(FModel->GroupOf(s.front()))
                              : static_cast<TQV_GuestBase*>(FModel->GuestOf(s.front()));
}

void TTicketSelFrame::SelectionChanged()
{
    // The status line reports the marks in the whole event, not the selected rows. It is called
    // after box changes as well as row changes for that reason.
    const int count = TicketSelCount();
    std::string text;
    const auto pick = [count](const char* one, const char* many, const char* def) {
        return FormatArgs(GetUILText("UI_LABELS", count == 1 ? one : many, def), {count});
    };
    switch (GetENature()) {
    case TTicketSelNature::tsnTicketPrinting:
        text = pick("TXT_TICKET_SELECTED_PRINT", "TXT_TICKETS_SELECTED_PRINT", "%d tickets selected for printing.");
        break;
    case TTicketSelNature::tsnTicketMailing:
        text = pick("TXT_TICKET_SELECTED_MAIL", "TXT_TICKETS_SELECTED_MAIL", "%d tickets selected for mailing.");
        break;
    case TTicketSelNature::tsnMailMailing:
        text = pick("TXT_MAIL_SELECTED_MAIL", "TXT_MAILS_SELECTED_MAIL", "%d mails selected for mailing.");
        break;
    // Letters have no text of their own; the empty message clears the status bar.
    case TTicketSelNature::tsnLetterPrinting: break;
    }
    StatusBar1->showMessage(QString::fromStdString(text));
}

// ---- find ----

TTicketSelNode* TTicketSelFrame::findCandidate(const std::string& findname, TSearchDirection direction, bool matchcase,
                                               bool wraparound) const
{
    if (!FModel)
        return nullptr;
    const std::string trimmed(TrimView(findname));
    if (trimmed.empty())
        return nullptr;
    // The visible nodes in tree order.
    std::vector<TTicketSelNode*> nodes;
    // Only visible nodes take part, so a search cannot land on a row that SelectNode would be
    // unable to select.
    for (const auto& r : FModel->Roots()) {
        if (r->Hidden)
            continue;
        nodes.push_back(r.get());
        for (const auto& c : r->Children)
            if (!c->Hidden)
                nodes.push_back(c.get());
    }
    if (nodes.empty())
        return nullptr;
    const bool wildcard = trimmed.find_first_of("*?") != std::string::npos;
    TRegexHandle rx = nullptr;
    if (wildcard) {
        // Stars on both ends make a wildcard search find its text anywhere in a name, as the plain
        // search does. Without matchcase, "m?ller" becomes "*M?LLER*", and the names are
        // upper-cased before the comparison to match.
        std::string pattern = "*" + TransliterateToASCII(trimmed) + "*";
        if (!matchcase)
            pattern = upper(pattern).toStdString();
        rx = CreateRegex(WildcardToRegex(pattern), 0);
    }
    const QString T = upper(trimmed);
    const auto hit = [&](const TTicketSelNode* n) {
        TQV_Guest* g = n->IsGroup ? nullptr : FModel->GuestOf(n);
        if (!g)
            return false;
        if (rx) {
            const auto test = [&](const std::string& s) {
                return MatchRegex(rx, matchcase ? s : upper(s).toStdString());
            };
            return test(g->GetGuestName()) || test(g->GetGuestNameLast()) || test(g->GetGuestNameFirst()) ||
                   test(g->GetGuestASCIIName()) || test(TransliterateToASCII(g->GetGuestNameFirst())) ||
                   test(TransliterateToASCII(g->GetGuestNameLast()));
        }
        const QString ascii = QString::fromStdString(g->GetGuestASCIIName());
        if (!matchcase)
            return upper(g->FName).contains(T) || upper(g->FName2).contains(T) || ascii.contains(T);
        const QString raw = QString::fromStdString(findname);
        return QString::fromStdString(g->FName).contains(raw) || QString::fromStdString(g->FName2).contains(raw) ||
               ascii.contains(QString::fromStdString(trimmed));
    };
    const std::vector<TTicketSelNode*> selected = SelectedNodes();
    const int n = int(nodes.size());
    const bool down = direction == TSearchDirection::sdBelow;
    int start;
    if (!selected.empty()) {
        const auto it = std::find(nodes.begin(), nodes.end(), selected.front());
        // A selected node missing from the visible list cannot serve as a starting point, so the
        // search then begins as if nothing were selected.
        start = it == nodes.end() ? (down ? 0 : n - 1) : int(it - nodes.begin());
    } else {
        // Without a selection the search starts as if the first (last) node were selected.
        start = down ? 0 : n - 1;
    }
    TTicketSelNode* result = nullptr;
    int i = start;
    // The step comes before the test, so the starting node is looked at last and only after
    // wrapping round. With four nodes and start 0 going down the order is 1, 2, 3, 0. Without
    // wraparound the loop ends after 3, and the starting node is not tested.
    for (int steps = 0; steps < n; ++steps) {
        i += down ? 1 : -1;
        if (i >= n || i < 0) {
            if (!wraparound)
                break;
            i = down ? 0 : n - 1;
        }
        if (hit(nodes[size_t(i)])) {
            result = nodes[size_t(i)];
            break;
        }
        if (i == start)
            break;
    }
    // The loop is left by break and not by return, so each search reaches this line and releases
    // its pattern.
    FreeRegex(rx);
    return result;
}

bool TTicketSelFrame::SelectGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                        bool wraparound)
{
    // The candidate is found before the selection is cleared, both because the search starts from
    // the selection and so that a failed search leaves it unchanged.
    TTicketSelNode* n = findCandidate(findname, direction, matchcase, wraparound);
    if (!n)
        return false;
    GuestListTreeView->clearSelection();
    SelectNode(n);
    GuestListTreeView->setFocus();
    return true;
}

bool TTicketSelFrame::FindGuestByName(const std::string& findname, TSearchDirection direction, bool matchcase,
                                      bool wraparound)
{
    // Asks the same question as SelectGuestByName without touching the view, which suits a check
    // on whether there is another hit.
    return findCandidate(findname, direction, matchcase, wraparound) != nullptr;
}

// ---- columns, menus ----

void TTicketSelFrame::ReadColumnConfig()
{
    IQVGuestTreeMainForm& host = GuestTreeMainForm();
    ReadColumnSettings(host.UserSettings(), host.ProgramConfig(), DefaultColumnFields(GetENature()),
                       "TICKETLISTCOLUMNS_CHOICE");
}

void TTicketSelFrame::LoadColumnConfig()
{
    ReadColumnConfig();
    // The key columns are forced after reading, so settings that hide or move them have no effect
    // on this frame.
    ForceKeyColumns(*FcolumnFields, GetENature());
}

void TTicketSelFrame::WriteColumnConfig() { WriteColumnSettings(GuestTreeMainForm().UserSettings()); }

void TTicketSelFrame::CreateFieldColumnActions()
{
    TBaseTreeviewFrame::CreateFieldColumnActions();
    PopupMenu2->addSeparator();
    if (QAction* a = FindFrameAction("SELECTCOLUMNS"))
        PopupMenu2->addAction(a);
}

void TTicketSelFrame::HeaderMenuPopup()
{
    FillHeaderColumnActions([](const std::string& field) { return QString::fromStdString(GetUILText("DATA_TEXT", field, field)); });
}

void TTicketSelFrame::CreateColumns()
{
    if (!FModel)
        return;
    // Model column i stands for entry i of the rebuilt list; widths, captions and cell values all
    // depend on this order.
    RebuildColumnList();
    std::vector<TTicketSelColumn> cols;
    for (size_t i = 0; i < columnlist.size(); ++i) {
        TFieldItem* f = columnlist[i].second;
        TTicketSelColumn c;
        c.Field = f->FieldID();
        c.Type = f->Datatype();
        // A width of 0 counts as not set and becomes 100. The first column gets at least 200, as
        // it also holds the box, the pictures and the indentation: 0 and 150 both end up as 200
        // there.
        c.Width = int32_t(f->Width() ? f->Width() : 100);
        if (i == 0)
            c.Width = std::max(c.Width, 200);
        cols.push_back(c);
    }
    TTreeViewState state;
    saveState(state);
    // The flag covers the reset and the resizing, so that header changes made by this code can be
    // told from those of the user.
    FInHeaderMove = true;
    FModel->SetColumns(cols);
    for (size_t i = 0; i < cols.size(); ++i)
        GuestListTreeView->header()->resizeSection(int(i), cols[i].Width);
    FInHeaderMove = false;
    restoreState(state);
}

void TTicketSelFrame::InitPopupMenu()
{
    // The menu is emptied first, so that building it again does not add the entries twice.
    PopupMenu1->clear();
    ConfigurePopupMenu(MenuDefinition(GetConfigPrefix() + "TICKETTREE_CONTEXTMENU"), &ActionList1, PopupMenu1);
}

void TTicketSelFrame::InitToolbar()
{
    TBaseTreeviewFrame::InitToolbar();
    // The base class has filled the toolbar by now and its content is replaced. If the
    // configuration has no definition under this name, the toolbar stays empty.
    ToolBar1->clear();
    if (const TQV_MenuItem* def = MenuDefinition(GetConfigPrefix() + "TICKETTREE_TOOLBAR"))
        def->ConfigureToolbar(&ActionList1, ToolBar1);
}

// ==== making ===========================================================================

TTicketSelFrame* CreateTicketSelFrameOf(QWidget* owner, TTicketSelNature nature)
{
    TTicketSelFrame* f = nullptr;
    switch (nature) {
    case TTicketSelNature::tsnTicketPrinting: f = new TPrintTicketselFrame(owner); break;
    case TTicketSelNature::tsnTicketMailing: f = new TMailTicketSelFrame(owner); break;
    case TTicketSelNature::tsnMailMailing: f = new TMailMailSelFrame(owner); break;
    case TTicketSelNature::tsnLetterPrinting: f = new TPrintLetterSelFrame(owner); break;
    }
    // Create comes after the constructor has finished, because only then do virtual calls reach
    // the concrete frame class chosen above.
    f->Create();
    return f;
}

void RegisterTicketSelFrames()
{
    // Hands out the frames through the interface type, so code that asks the factory for one does
    // not need these classes. It has to run before the first such request.
    SetTicketSelFrameFactory([](QWidget* owner, TTicketSelNature nature) -> IQVTicketSelFrame* {
        return CreateTicketSelFrameOf(owner, nature);
    });
}

} // namespace qv
