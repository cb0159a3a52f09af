/*
 * Holds the longer bodies of the test fakes, which log what the event code asks of its
 * surroundings. The REST module and the event host keep their calls in vectors that tests read
 * back, and answer from preset values. Host and ticketing factory register on construction and
 * withdraw on destruction.
 */
#include "eventfakes.h"

#include "event/eventdata.h"

#include <variant>

namespace qv::testing {

void RecordingRESTModule::SetERESTOnline(bool value)
{
    FCalls.push_back(value ? "online" : "offline");
    // Runs before FOnline changes, so the hook still sees the old state.
    if (FOnSetOnline)
        FOnSetOnline();
    FOnline = value;
}

int RecordingRESTModule::CreateRESTObject(IQV_RESTObject* obj, bool readback)
{
    return Record(readback ? "create+read" : "create", obj);
}

void RecordingRESTModule::UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet& dataset,
                                                const nlohmann::ordered_json& json)
{
    // Null removes the field. Strings are stored without quotes, other values as JSON text, so 5
    // becomes "5".
    for (const auto& [key, value] : json.items()) {
        if (value.is_null())
            dataset.RemoveField(key);
        else
            dataset.SetDsetField(key, value.is_string() ? value.get<std::string>() : value.dump());
    }
}

std::vector<std::string> RecordingRESTModule::Take()
{
    auto r = std::move(FCalls);
    // A moved-from vector has unspecified contents; clearing makes it surely empty.
    FCalls.clear();
    return r;
}

int RecordingRESTModule::Record(const std::string& op, IQV_RESTObject* obj)
{
    // As the module: nothing while offline, loading or syncing, except forced deletes.
    if (op != "forcedelete" && (!FOnline || HostLoading() || HostSyncing()))
        return 0;
    FCalls.push_back(op + " " + (obj ? obj->GetObjectClassName() + " " + obj->GetRESTURI() : std::string("-")));
    return FAnswer;
}

FakeTicketingFactory::FakeTicketingFactory()
{
    EventPartFactories().Ticketing = [this](TQV_Event&) -> std::unique_ptr<IQVEventTicketing> {
        auto t = std::make_unique<FakeTicketing>();
        // The event owns the ticketing; Last merely borrows it.
        Last = t.get();
        return t;
    };
}

// The registered lambda captures this, so it must not outlive the factory.
FakeTicketingFactory::~FakeTicketingFactory() { EventPartFactories().Ticketing = nullptr; }

void FakeEventHost::SetOpenEvent(TQV_Event* event) { FEvent = event; }

FakeEventHost::FakeEventHost() { SetModelHost(this); }

FakeEventHost::~FakeEventHost()
{
    // Leaves a host registered later in place.
    if (GetModelHost() == this)
        SetModelHost(nullptr);
}

TGUID FakeEventHost::GetEventGUID() const { return FEvent ? FEvent->GetEGUID() : TGUID{}; }

void FakeEventHost::SetEModified(bool flag)
{
    if (!FLoading)
        FModifiedCalls.push_back(flag);
}

int32_t FakeEventHost::RoleImageIndexFromGUIDString(const std::string& text)
{
    auto it = FRoleImages.find(text);
    return it == FRoleImages.end() ? -1 : it->second;
}

bool FakeEventHost::PromptOkCancel(const std::string& promptId, std::initializer_list<TFormatArg> args)
{
    // Stays empty if the first argument is neither string nor integer.
    std::string first;
    if (args.size() > 0) {
        const auto& v = args.begin()->Get();
        if (auto* s = std::get_if<std::string>(&v))
            first = *s;
        else if (auto* i = std::get_if<int64_t>(&v))
            first = std::to_string(*i);
    }
    FPrompts.push_back(promptId + ":" + first);
    if (FPromptAnswers.empty())
        return true;
    bool answer = FPromptAnswers.front();
    FPromptAnswers.erase(FPromptAnswers.begin());
    return answer;
}

} // namespace qv::testing
