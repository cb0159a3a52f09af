/*
 * Holds the registered main-window context and the name lists that pickers read from it. Every
 * live list model sits in one set, so a change of context can move their listener entries from the
 * old context to the new one. Most notices just mark a list stale; its rows change when Refresh
 * fetches the entries again, sorts them by name and rebuilds the key index that RowOfKey searches.
 * Reading rows does not refresh them, so callers run Refresh first.
 */
#include "forms/ui/formscontext.h"

#include "core/texts.h"

#include <QString>

#include <algorithm>
#include <set>

namespace qv {

namespace {

IQVFormsContext*& ContextSlot()
{
    static IQVFormsContext* context = nullptr;
    return context;
}

std::set<TPickerListModel*>& LiveModels()
{
    static std::set<TPickerListModel*> models;
    return models;
}

TListenerKind ListenerOfKind(TPickerKind kind)
{
    switch (kind) {
    case TPickerKind::Guest: return TListenerKind::GuestList;
    case TPickerKind::Group: return TListenerKind::GroupList;
    case TPickerKind::Role: break;
    }
    return TListenerKind::RoleList;
}

}  // namespace

// Takes off one pair of braces: "{ab-1}" and "AB-1" both give "AB-1". A lone "{" stays, because a
// pair needs two characters.
std::string PickerKeyFold(std::string_view key)
{
    if (key.size() >= 2 && key.front() == '{' && key.back() == '}')
        key = key.substr(1, key.size() - 2);
    return UpperAscii(key);
}

IQVFormsContext* FormsContext() { return ContextSlot(); }

// The old context is still called here to drop the listeners, so it must outlive this call; null
// just unregisters it. The models are only marked stale and keep their old rows until the next
// Refresh.
void SetFormsContext(IQVFormsContext* context)
{
    if (context == ContextSlot())
        return;
    for (TPickerListModel* m : LiveModels())
        if (ContextSlot())
            ContextSlot()->Listeners().Remove(ListenerOfKind(m->Kind()), m);
    ContextSlot() = context;
    for (TPickerListModel* m : LiveModels()) {
        if (context)
            context->Listeners().Add(ListenerOfKind(m->Kind()), m);
        m->Invalidate();
    }
}

TPickerListModel::TPickerListModel(TPickerKind kind) : FKind(kind)
{
    // The set is filled even without a context, so that SetFormsContext can add this model's
    // listener later.
    LiveModels().insert(this);
    if (IQVFormsContext* c = FormsContext())
        c->Listeners().Add(ListenerOfKind(kind), this);
}

TPickerListModel::~TPickerListModel()
{
    LiveModels().erase(this);
    if (IQVFormsContext* c = FormsContext())
        c->Listeners().Remove(ListenerOfKind(FKind), this);
}

int TPickerListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FEntries.size()); }

QVariant TPickerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FEntries.size()))
        return {};
    const TPickerEntry& e = FEntries[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QString::fromStdString(e.Name);
    case Qt::UserRole: return QString::fromStdString(e.Key);
    case Qt::UserRole + 1: return e.Image;
    case Qt::DecorationRole:
        if (IQVFormsContext* c = FormsContext(); c && e.Image >= 0)
            return c->Image("TinyRoleImages", e.Image);
        return {};
    default: return {};
    }
}

void TPickerListModel::ListNotice(TListNotice notice)
{
    switch (notice) {
    case TListNotice::GuestListChange:
    case TListNotice::GuestListClear:
    case TListNotice::RoleListChange: FStale = true; break;
    case TListNotice::GroupListChange:
        // Refresh returns at once on a list that is not stale, so the mark has to come first.
        FStale = true;
        Refresh();  // groups are rebuilt at once
        break;
    case TListNotice::GroupListClear:
        // The groups are gone: no row may name one any more.
        beginResetModel();
        FEntries.clear();
        FRowByKey.clear();
        endResetModel();
        FStale = true;
        break;
    default: break;
    }
}

bool TPickerListModel::Stale() const
{
    if (FStale)
        return true;
    IQVFormsContext* c = FormsContext();
    // A role list is also stale when the count has moved since its last rebuild, even if no notice
    // came.
    return FKind == TPickerKind::Role && c && c->RoleChangeCount() != FRoleCount;
}

void TPickerListModel::Refresh()
{
    if (!Stale())
        return;
    IQVFormsContext* c = FormsContext();
    std::vector<TPickerEntry> entries = c ? c->Entries(FKind) : std::vector<TPickerEntry>();
    // Sorted once by a folded name, so comparing costs no case folding per step.
    std::vector<std::pair<QString, size_t>> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(QString::fromStdString(entries[i].Name).toCaseFolded(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    beginResetModel();
    FEntries.clear();
    FEntries.reserve(entries.size());
    for (const auto& o : order)
        FEntries.push_back(std::move(entries[o.second]));
    FRowByKey.clear();
    FRowByKey.reserve(FEntries.size());
    for (size_t i = 0; i < FEntries.size(); ++i)
        FRowByKey.emplace_back(PickerKeyFold(FEntries[i].Key), int(i));
    // Pairs sort by key, then by row. If key "7" sits in rows 2 and 5, RowOfKey looks for ("7",
    // -1), which sorts before both, and so gets row 2.
    std::sort(FRowByKey.begin(), FRowByKey.end());
    FStale = false;
    FRoleCount = c ? c->RoleChangeCount() : 0;
    endResetModel();
}

int TPickerListModel::RowOfKey(const std::string& key) const
{
    const std::string k = PickerKeyFold(key);
    auto it = std::lower_bound(FRowByKey.begin(), FRowByKey.end(), std::make_pair(k, -1));
    return it != FRowByKey.end() && it->first == k ? it->second : -1;
}

std::shared_ptr<TPickerListModel> SharedPickerList(TPickerKind kind)
{
    // Weak pointers let a list go with its last user; the next call makes a new one, empty and
    // stale. The kind is the index, so a further kind needs a larger array.
    static std::weak_ptr<TPickerListModel> shared[3];
    std::weak_ptr<TPickerListModel>& slot = shared[size_t(kind)];
    std::shared_ptr<TPickerListModel> m = slot.lock();
    if (!m) {
        m = std::make_shared<TPickerListModel>(kind);
        slot = m;
    }
    return m;
}

}  // namespace qv
