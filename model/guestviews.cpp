/*
 * Fills guest list rows and finds the counterpart of a guest tree, reaching the windows only
 * through their interfaces and one host pointer shared program-wide.
 */
#include "model/guestviews.h"

namespace qv {

namespace {
IQVGuestTreeHost* gGuestTreeHost = nullptr;
}

// Only the raw pointer is kept, so a host must be replaced or reset to null before it is
// destroyed.
void SetGuestTreeHost(IQVGuestTreeHost* host) { gGuestTreeHost = host; }
IQVGuestTreeHost* GetGuestTreeHost() { return gGuestTreeHost; }

IQVListItem* AddGuestListItem(IQVGuestListView* view, IQV_ListGuest* guest,
                              const std::vector<std::string>& fieldnames)
{
    if (!view || !guest)
        return nullptr;
    std::string caption;
    std::vector<std::string> subitems;
    // Without field names the row is still added, with an empty caption; the check also keeps
    // front() and size() - 1 off an empty vector, where the subtraction would wrap.
    if (!fieldnames.empty()) {
        caption = guest->GetFieldValue(fieldnames.front());
        subitems.reserve(fieldnames.size() - 1);
        for (auto it = fieldnames.begin() + 1; it != fieldnames.end(); ++it)
            subitems.push_back(guest->GetFieldValue(*it));
    }
    return view->AddItem(caption, subitems, guest, guest->GetImageIndex());
}

IQVGuestTreeView* GetOtherGuestTreeView(const IQVGuestTreeView* view)
{
    IQVGuestTreeHost* host = gGuestTreeHost;
    if (!host || !view)
        return nullptr;
    IQVGuestTreeView* first = host->GetFirstGuestTreeView();
    IQVGuestTreeView* second = host->GetSecondGuestTreeView();
    // Guests move between the two trees only while both exist.
    if (!first || !second)
        return nullptr;
    if (view == first)
        return second;
    if (view == second)
        return first;
    return nullptr;
}

} // namespace qv
