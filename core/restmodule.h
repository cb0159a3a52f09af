#pragma once
// The online-service module as the lower subsystems call it. The module itself
// lives further up; it registers its instance when it is created. While none is
// registered (no service address configured, tests) every caller skips the call:
// test with GetRESTModule() first.

#include <nlohmann/json.hpp>

#include <string>

namespace qv {

class TGenericDataSet;
// Objects and lists mapped to service entities (declared with the object model,
// model/restobject.h); the module only keeps and calls them.
class IQV_RESTObject;
class IQV_RESTObjectList;

class IQVRESTModule {
public:
    virtual ~IQVRESTModule() = default;
    virtual bool GetERESTOnline() const = 0;
    // Going offline waits while a background batch is pending and stops polling.
    virtual void SetERESTOnline(bool value) = 0;
    // Each answers the HTTP status, 0 when skipped (offline, loading, syncing).
    // Posts the object to its create address; readback fetches the stored entity.
    virtual int CreateRESTObject(IQV_RESTObject* obj, bool readback) = 0;
    // A change the service did not take (no answer, refused) stays queued as with
    // MarkModified: the background batch tries again and reports what stays unsent.
    virtual int UpdateRESTObject(IQV_RESTObject* obj) = 0;
    // obj's create and the change of with (a new role and its parent's member list) are
    // one user action: stored together or refused together, then obj leaves as a refused
    // create does. 409: another run's row holds obj's address (its number), nothing is
    // stored or told, and the caller gives obj another number and calls again or lets it
    // go. This default sends them one after the other, for modules that keep no service rows.
    virtual int CreateRESTObjectWith(IQV_RESTObject* obj, IQV_RESTObject* with)
    {
        const int status = CreateRESTObject(obj, false);
        MarkModified(with);
        return status;
    }
    // The objects marked between BeginAction and the matching EndAction are one user
    // action (a role dragged to another parent changes two member lists): their writes
    // go in one change set and are stored or refused together. A module that keeps no
    // service rows sends nothing to group, so doing nothing is right for it.
    virtual void BeginAction() {}
    virtual void EndAction() {}
    virtual int DeleteRESTObject(IQV_RESTObject* obj) = 0;
    // As DeleteRESTObject, also while loading or syncing.
    virtual int DeleteRESTObjectForce(IQV_RESTObject* obj) = 0;
    // Queues the object for the next background batch (ignored offline, while
    // loading or syncing, and for objects without address).
    virtual void MarkModified(IQV_RESTObject* obj) = 0;
    // The object is being freed: whatever of it is queued or being sent is dropped,
    // and the object is never touched again. Only the pointer is used.
    virtual void ObjectFreed(IQV_RESTObject* obj) { (void)obj; }
    // Copies the entity into the record through SetDsetField (change events fire);
    // the entity's address goes to "__resturi", a JSON null removes the field.
    virtual void UpdateDatasetFromJSON(IQV_RESTObject* obj, TGenericDataSet& dataset,
                                       const nlohmann::ordered_json& json) = 0;
    // GET of uri, joined with query by "?" when query is not empty; the parsed answer,
    // null when offline or when the call fails. Read-only lists (logs) use it.
    virtual nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string& query)
    {
        (void)uri;
        (void)query;
        return nullptr;
    }
};

namespace detail {
inline IQVRESTModule*& RESTModuleSlot()
{
    static IQVRESTModule* module = nullptr;
    return module;
}
} // namespace detail

// Not owned; none while the program has no online service.
inline void SetRESTModule(IQVRESTModule* module) { detail::RESTModuleSlot() = module; }
inline IQVRESTModule* GetRESTModule() { return detail::RESTModuleSlot(); }

// One user action's writes for the registered module, if any, while it lives.
class TRESTAction {
public:
    TRESTAction() : FModule(GetRESTModule())
    {
        if (FModule)
            FModule->BeginAction();
    }
    ~TRESTAction()
    {
        if (FModule)
            FModule->EndAction();
    }
    TRESTAction(const TRESTAction&) = delete;
    TRESTAction& operator=(const TRESTAction&) = delete;

private:
    IQVRESTModule* FModule;
};

// Called by every mapped object's destructor (through the interface's own).
inline void RESTObjectFreed(IQV_RESTObject* obj)
{
    if (IQVRESTModule* m = GetRESTModule())
        m->ObjectFreed(obj);
}

} // namespace qv
