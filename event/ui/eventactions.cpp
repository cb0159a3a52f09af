/*
 * Builds the actions for a set's filters first and its sorters after them, all as children of one
 * owner. CreateActions runs each action through the same steps: name it by its id, put it in its
 * group, look up the handler of its type and bind it. An id that is refused ends the run with an
 * exception, and the actions made up to then remain children of the owner.
 */
#include "event/ui/eventactions.h"

#include "core/texts.h"
#include "event/filters.h"
#include "ui/controls/controlservices.h"

namespace qv {

QVContextAction* QVContextAction::CreateContext(QObject* owner, void* context)
{
    auto* a = new QVContextAction(owner);
    a->FContext = context;
    return a;
}

namespace {

bool IsComponentName(const std::string& id)
{
    if (id.empty() || (id[0] >= '0' && id[0] <= '9'))
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

void Name(QAction* action, QObject* owner, const std::string& id)
{
    if (!IsComponentName(id))
        throw EComponentError("\"" + id + "\" is not a valid component name");
    // The new action is already a child of owner, so it must skip itself. Filters and sorters
    // share the owner, so a sorter "vip" clashes with a filter "VIP".
    for (QObject* sibling : owner->children())
        if (sibling != action && sibling->objectName().compare(QString::fromStdString(id), Qt::CaseInsensitive) == 0)
            throw EComponentError("a component named \"" + id + "\" already exists");
    action->setObjectName(QString::fromStdString(id));
}

const TFilterActionHandler* Find(const TFilterActionHandlers& handlers, const std::string& type)
{
    // The map orders its keys by case, so a plain lookup would miss "personlist_filter"; the scan
    // compares both sides in upper case.
    for (const auto& [key, h] : handlers)
        if (UpperAscii(key) == UpperAscii(type))
            return &h;
    return nullptr;
}

void Bind(QAction* action, const TFilterActionHandler* h, const std::string& id)
{
    if (!h)
        return;
    // The lambda holds copies of the function and the id, so the handlers need not outlive
    // CreateActions.
    if (h->Execute)
        QObject::connect(action, &QAction::triggered, action, [fn = h->Execute, id] { fn(id); });
    if (h->Update)
        h->Update(action, id);
}

} // namespace

std::vector<QAction*> CreateActions(const TQV_FilterSet& set, QObject* owner, const TFilterActionHandlers& handlers)
{
    std::vector<QAction*> made;
    for (const auto& f : set.Filters()) {
        auto* a = new TGuestFilterAction(owner, f->FilterID());
        Name(a, owner, f->FilterID());
        SetActionGroupIndex(a, kFilterActionGroup);
        const TFilterActionHandler* h = Find(handlers, f->FilterType());
        // These types never take the fallback: a "RELMATRIX_" filter without a handler of its own
        // stays unbound. Comparing rfind at position 0 tests for the prefix only.
        if (!h && UpperAscii(f->FilterType()) != "SEATLIST_FILTER" && UpperAscii(f->FilterType()) != "ROOMVIEW_FILTER" &&
            UpperAscii(f->FilterType()).rfind("RELMATRIX_", 0) != 0)
            h = Find(handlers, "PERSONLIST_FILTER");
        Bind(a, h, f->FilterID());
        made.push_back(a);
    }
    for (const auto& s : set.Sorters()) {
        auto* a = new TGuestSortAction(owner, s->SorterID());
        Name(a, owner, s->SorterID());
        SetActionGroupIndex(a, kSorterActionGroup);
        Bind(a, Find(handlers, s->SorterType()), s->SorterID());
        made.push_back(a);
    }
    return made;
}

} // namespace qv
