/*
 * Keeps the windows' listener lists and answers questions about the host, with false when none is
 * registered. Send either delivers a notice at once or holds it while a list update is open; the
 * outermost EndListUpdate then replays what was held. Removing a listener only blanks its slot,
 * and the next delivery to that list clears the blanks out.
 */
#include "event/eventservices.h"

#include "core/texts.h"

#include <algorithm>

namespace qv {

void TQVListenerLists::Add(TListenerKind kind, IQVListListener* listener)
{
    auto& list = FLists[size_t(kind)];
    if (listener && std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

void TQVListenerLists::Remove(TListenerKind kind, IQVListListener* listener)
{
    auto& list = FLists[size_t(kind)];
    // Nulled, not erased: a Send in progress keeps its place in the list.
    std::replace(list.begin(), list.end(), listener, static_cast<IQVListListener*>(nullptr));
}

bool TQVListenerLists::Contains(TListenerKind kind, const IQVListListener* listener) const
{
    const auto& list = FLists[size_t(kind)];
    return listener && std::find(list.begin(), list.end(), listener) != list.end();
}

void TQVListenerLists::Send(TListenerKind kind, TListNotice notice)
{
    if (FUpdateDepth > 0) {
        // Kind and notice are compared together: GuestListChange sent twice to GuestList within
        // one update is held once, at its first place, while the same notice for another kind is
        // held separately.
        std::pair held{kind, notice};
        if (std::find(FHeld.begin(), FHeld.end(), held) == FHeld.end())
            FHeld.push_back(held);
        return;
    }
    SendNow(kind, notice);
}

void TQVListenerLists::SendNow(TListenerKind kind, TListNotice notice)
{
    auto& list = FLists[size_t(kind)];
    // Index-based: a listener may register another one while it is told.
    for (size_t i = 0; i < list.size(); ++i)
        if (IQVListListener* l = list[i])
            l->ListNotice(notice);
    std::erase(list, nullptr);
}

void TQVListenerLists::EndListUpdate()
{
    if (FUpdateDepth > 0)
        --FUpdateDepth;
    if (FUpdateDepth > 0)
        return;
    // Moved out before sending, because a listener may send or open an update of its own from
    // ListNotice; what that holds back lands in FHeld, not in the list being walked here.
    auto held = std::move(FHeld);
    FHeld.clear();
    for (auto [kind, notice] : held)
        Send(kind, notice);
}

IQVEventMainForm* GetEventMainForm() { return dynamic_cast<IQVEventMainForm*>(GetModelHost()); }

bool HostLoading()
{
    IQVEventHost* h = GetEventHost();
    return h && h->IsLoading();
}

bool HostSyncing()
{
    IQVEventHost* h = GetEventHost();
    return h && h->IsSyncing();
}

bool HostInImport()
{
    IQVEventHost* h = GetEventHost();
    return h && h->IsInImport();
}

void HostSetEModified(bool flag)
{
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(flag);
}


} // namespace qv
