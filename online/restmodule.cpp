#include "online/restmodule.h"

#include "core/hashtable.h"
#include "online/batchrequest.h"

#include "core/logger.h"
#include "core/numbers.h"
#include "core/format.h"
#include "core/odata.h"
#include "core/uil.h"
#include "core/texts.h"
#include "event/eventcontainer.h"
#include "event/eventservices.h"
#include "event/seatingslot.h"
#include "event/tickets.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/seats.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <unordered_set>
#include <unistd.h>

namespace qv {

namespace {
std::string LowerKey(std::string s)
{
    return LowerAscii(s);
}
bool SameText(const std::string& a, const std::string& b) { return LowerKey(a) == LowerKey(b); }

const char* const kAuditFields[] = {"Ts_create", "Ts_modif", "Created_by", "Modified_by"};

bool IsAuditField(const std::string& name)
{
    return std::find(std::begin(kAuditFields), std::end(kAuditFields), name) != std::end(kAuditFields);
}

// Fields the service has no column for travel in one text column of their entity, as
// a JSON object of the program's field names and texts, so that nothing an online
// event holds stays behind on the planner's machine.
const char* const kCarrierProperties[] = {"Guest_data", "Group_data", "EVT_DATA"};
// A carried text the service answers is read only up to this size: the service takes
// no request larger, so every text it stored is read back.
constexpr size_t kMaxCarriedText = 10 * 1024 * 1024;

const TRESTPropertyMetadata* CarrierProperty(const TRESTEntityMetadata* e)
{
    if (!e)
        return nullptr;
    for (const char* name : kCarrierProperties)
        if (const TRESTPropertyMetadata* p = e->Property(name))
            return p;
    return nullptr;
}

bool CarriedField(const TRESTEntityMetadata& e, const std::string& field)
{
    if (field.empty() || field.rfind("__", 0) == 0 || e.Property(field))
        return false;
    for (const char* audit : kAuditFields)
        if (SameText(field, audit))
            return false;
    return true;
}

// The carried fields of dataset in name order, so that the same fields give the same text.
void PutCarriedFields(const TRESTEntityMetadata* e, const TGenericDataSet& dataset, nlohmann::ordered_json& out)
{
    const TRESTPropertyMetadata* p = CarrierProperty(e);
    if (!p)
        return;
    nlohmann::json carried = nlohmann::json::object();
    for (const std::string& field : dataset.TGenericDataSet::GetFieldList())
        if (CarriedField(*e, field))
            carried[field] = dataset.TGenericDataSet::GetField(field);
    out[p->FName] = carried.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The carried fields of a carrier's text, or none where it holds no object of them.
nlohmann::json CarriedObject(const nlohmann::ordered_json& value)
{
    if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxCarriedText)
        return nlohmann::json::object();
    nlohmann::json carried = nlohmann::json::parse(value.get_ref<const std::string&>(), nullptr, false);
    return carried.is_object() ? carried : nlohmann::json::object();
}

// The object of texts a carried field's text holds (the steps of a plan), or null.
nlohmann::json InnerObject(const nlohmann::json& value)
{
    if (!value.is_string())
        return nullptr;
    nlohmann::json inner = nlohmann::json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (!inner.is_object())
        return nullptr;
    for (const auto& v : inner)
        if (!v.is_string())
            return nullptr;
    return inner;
}

// Lays the fields changed from was to is over out, and takes out those is no longer
// has. A field whose text holds an object of texts on every side (the plan, the
// budget) is merged the same way by its own fields.
void LayCarriedChanges(nlohmann::json& out, const nlohmann::json& was, const nlohmann::json& is, bool outer)
{
    for (auto it = is.begin(); it != is.end(); ++it) {
        auto w = was.find(it.key());
        if (w != was.end() && *w == it.value())
            continue;
        if (auto o = out.find(it.key()); outer && w != was.end() && o != out.end()) {
            nlohmann::json inner = InnerObject(*o);
            const nlohmann::json innerWas = InnerObject(*w), innerIs = InnerObject(it.value());
            if (inner.is_object() && innerWas.is_object() && innerIs.is_object()) {
                LayCarriedChanges(inner, innerWas, innerIs, false);
                *o = inner.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                continue;
            }
        }
        out[it.key()] = it.value();
    }
    for (auto it = was.begin(); it != was.end(); ++it)
        if (!is.contains(it.key()))
            out.erase(it.key());
}

// The carried text to store: what the service holds, with the fields this run changed
// since its last copy laid over it, so that another run's change of another carried
// field of the same row (or of another step of the same plan) stays.
std::string MergedCarriedText(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& before,
                              const nlohmann::ordered_json& now)
{
    nlohmann::json out = CarriedObject(stored);
    LayCarriedChanges(out, CarriedObject(before), CarriedObject(now), true);
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A row's version as UTC text to the millisecond ("2026-05-04T10:20:30.405Z"), the form
// the service publishes it in, and back (0: not such a text). Exact: no day fractions.
std::string VersionText(int64_t ms)
{
    using namespace std::chrono;
    const sys_time<milliseconds> t{milliseconds{ms}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4d-%.2u-%.2uT%.2d:%.2d:%.2d.%.3dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()), int(hms.subseconds().count()));
    return buf;
}

int64_t VersionFromText(const std::string& text)
{
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 || n != 19)
        return 0;
    int64_t frac = 0;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        int digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3)
                frac = frac * 10 + (text[at] - '0');
        for (; digits < 3; ++digits)
            frac *= 10;
    }
    const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (at + 1 != text.size() || text[at] != 'Z' || !ymd.ok() || h > 23 || mi > 59 || sec > 59)
        return 0;
    const auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + milliseconds{frac};
    return t.time_since_epoch().count();
}

// A row's version: the ETag the service publishes for it (W/"<its Ts_modif>"), or its
// Ts_modif where the service publishes none; 0 when it has neither.
int64_t RowVersion(const nlohmann::ordered_json& entity)
{
    if (entity.is_object()) {
        const auto meta = entity.find("__metadata");
        if (meta != entity.end() && meta->is_object()) {
            const auto tag = meta->find("etag");
            if (tag != meta->end() && tag->is_string()) {
                std::string text = tag->get<std::string>();
                if (text.rfind("W/", 0) == 0)
                    text.erase(0, 2);
                if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                    text = text.substr(1, text.size() - 2);
                if (const int64_t ms = VersionFromText(text))
                    return ms;
            }
        }
    }
    return JSONDateFieldToMS(entity, "Ts_modif");
}

// Properties holding a set of numbers separated by '|' (a role's member roles): a
// change of one is what this run added and took out, laid onto the set the row holds
// now, so that a member another run added meanwhile stays.
const char* const kMemberListProperties[] = {"MEMBER_ROLES"};

bool MemberListProperty(const std::string& name)
{
    return std::any_of(std::begin(kMemberListProperties), std::end(kMemberListProperties),
                       [&](const char* p) { return SameText(name, p); });
}

std::vector<std::string> MemberItems(const nlohmann::ordered_json& value)
{
    std::vector<std::string> items;
    if (!value.is_string())
        return items;
    const std::string& text = value.get_ref<const std::string&>();
    for (size_t start = 0; start <= text.size();) {
        const size_t bar = std::min(text.find('|', start), text.size());
        if (std::string item(TrimView(std::string_view(text).substr(start, bar - start))); !item.empty())
            items.push_back(std::move(item));
        start = bar + 1;
    }
    return items;
}

std::string MergedMemberList(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& before,
                             const nlohmann::ordered_json& now)
{
    const std::vector<std::string> was = MemberItems(before), is = MemberItems(now);
    auto holds = [](const std::vector<std::string>& v, const std::string& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    std::vector<std::string> out;
    for (const std::string& x : MemberItems(stored))
        if ((holds(is, x) || !holds(was, x)) && !holds(out, x))
            out.push_back(x);
    for (const std::string& x : is)
        if (!holds(was, x) && !holds(out, x))
            out.push_back(x);
    std::string text;
    for (const std::string& x : out)
        text += (text.empty() ? "" : "|") + x;
    return text;
}

// The keys by which a row names another object, whose row the service must hold first.
struct TNamedKey {
    const char* FField;
    const char* FType; // the named object's entity type
};
constexpr TNamedKey kNamedKeys[] = {{"FK_person_ID", "Guests"},
                                    {"FK_guest_ID", "Guests"},
                                    {"FK_linkedguest_ID", "Guests"},
                                    {"FK_guestgroup_ID", "Guestgroups"}};

// Objects a row names before the rows they name: groups, then guests, then the rest.
int NamingRank(const std::string& type)
{
    return SameText(type, "Guestgroups") ? 0 : SameText(type, "Guests") ? 1 : 2;
}

// Runs body as a change of this run's own, which goes to the service though a load or a
// poll is under way: the window's flags are cleared for it and put back whatever happens.
template <class F>
auto AsOwnChange(F body)
{
    IQVEventHost* host = GetEventHost();
    IQVEventSyncHost* sync = GetEventSyncHost();
    if (!host || !sync)
        return body();
    struct TRestore {
        IQVEventSyncHost* sync;
        bool loading, syncing;
        ~TRestore()
        {
            sync->SetLoading(loading);
            sync->SetSyncing(syncing);
        }
    } restore{sync, host->IsLoading(), host->IsSyncing()};
    sync->SetLoading(false);
    sync->SetSyncing(false);
    return body();
}

// The entity of an answer, ready for the objects: its version as the service published it.
nlohmann::ordered_json PreparedEntity(const nlohmann::ordered_json& answer)
{
    nlohmann::ordered_json d = answer.is_object() && answer.contains("d") ? answer["d"] : answer;
    if (!d.is_object())
        return nullptr;
    const std::string uri = JSONToRESTUri(d);
    if (const int64_t version = RowVersion(d))
        d["Ts_modif"] = "/Date(" + std::to_string(version) + ")/";
    d.erase("__metadata");
    d["__resturi"] = uri;
    return d;
}

nlohmann::ordered_json ParseBody(const std::string& body)
{
    return nlohmann::ordered_json::parse(body, nullptr, false);
}

constexpr long kReadTimeout = 300000;
constexpr long kWriteTimeout = 600000;
} // namespace

std::string NextPageResource(const std::string& next, const std::string& base)
{
    // The length of the scheme and its colon ("http:"), 0 when there is none.
    auto schemeOf = [](const std::string& url) -> size_t {
        size_t i = 0;
        while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                                  url[i] == '.'))
            ++i;
        return i > 0 && i < url.size() && url[i] == ':' && std::isalpha(static_cast<unsigned char>(url[0])) ? i + 1 : 0;
    };
    // An absolute address's path and query.
    auto pathOf = [&](const std::string& url) -> std::string {
        const size_t scheme = schemeOf(url);
        if (url.compare(scheme, 2, "//") != 0)
            return {};
        const size_t path = url.find_first_of("/?#", scheme + 2);
        return path == std::string::npos ? "/" : url[path] == '/' ? url.substr(path) : "/" + url.substr(path);
    };
    const std::string basePath = pathOf(base);
    std::string resource = next;
    if (schemeOf(next)) {
        resource = pathOf(next);
        if (resource.empty())
            return {}; // another kind of address ("mailto:")
    }
    if (!resource.empty() && resource[0] == '/') {
        if (basePath.empty() || resource.size() <= basePath.size() ||
            !SameText(resource.substr(0, basePath.size()), basePath))
            return {};
        resource = resource.substr(basePath.size());
    }
    // No way out of the service's path.
    const std::string path = resource.substr(0, resource.find('?'));
    if (path.empty() || path[0] == '/' || resource.find('#') != std::string::npos)
        return {};
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        std::string segment = LowerKey(path.substr(at, end - at));
        for (size_t dot; (dot = segment.find("%2e")) != std::string::npos;)
            segment.replace(dot, 3, ".");
        if (segment == "." || segment == "..")
            return {};
        at = end + 1;
    }
    return resource;
}

nlohmann::ordered_json ReadEveryPage(const std::string& first, const std::string& base, const TPageReader& read,
                                     long& status)
{
    status = 0;
    nlohmann::ordered_json answer = read(first, false, status);
    auto resultsOf = [](nlohmann::ordered_json& a) -> nlohmann::ordered_json* {
        if (a.is_object() && a.contains("d") && a["d"].is_object() && a["d"].contains("results") &&
            a["d"]["results"].is_array())
            return &a["d"]["results"];
        return nullptr;
    };
    nlohmann::ordered_json* all = resultsOf(answer);
    if (!all)
        return answer.is_object() ? answer : nlohmann::ordered_json();
    std::unordered_set<std::string, TSecretTextHasher> seen{first};
    nlohmann::ordered_json page = answer;
    for (int pages = 1;; ++pages) {
        const nlohmann::ordered_json& d = page["d"];
        if (!d.contains("__next") || !d["__next"].is_string())
            break;
        const std::string next = d["__next"].get<std::string>();
        const std::string resource = NextPageResource(next, base);
        if (resource.empty())
            throw EEventSyncError("the online service named a next page outside itself: " + next);
        if (!seen.insert(resource).second)
            throw EEventSyncError("the online service named a page of the list " + first + " twice: " + next);
        if (pages >= kMaxListPages)
            throw EEventSyncError("the list " + first + " has more than " + std::to_string(kMaxListPages) +
                                  " pages on the online service");
        page = read(resource, true, status);
        nlohmann::ordered_json* results = resultsOf(page);
        if (!results)
            return nullptr;
        for (auto& e : *results)
            all->push_back(std::move(e));
    }
    answer["d"].erase("__next");
    return answer;
}

std::vector<std::string> TObjectJPAEntities::GetTableKeys(const std::string& tablename) const
{
    for (const auto& e : FEntities)
        if (SameText(e.FEntityName, tablename))
            return e.FTableKeys;
    return {};
}

std::vector<TFieldType> TObjectJPAEntities::GetTableKeyTypes(const std::string& tablename) const
{
    for (const auto& e : FEntities)
        if (SameText(e.FEntityName, tablename))
            return e.FTableKeyTypes;
    return {};
}

std::string MakeSessionID()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::random_device rd;
    std::uniform_int_distribution<uint64_t> dist;
    char rnd[17];
    std::snprintf(rnd, sizeof rnd, "%016llx", static_cast<unsigned long long>(dist(rd)));
    return std::string(host) + "-" + std::to_string(::getpid()) + "-" + rnd;
}

TQVRESTModule::TQVRESTModule() : FQVSessionID(MakeSessionID())
{
    RESTClient1.SessionID = FQVSessionID;
}

TQVRESTModule::~TQVRESTModule()
{
    if (FTask.joinable())
        FTask.join(); // its answer has nobody left to go to
    if (GetRESTModule() == this)
        SetRESTModule(nullptr);
    if (CoreServices().REST == this)
        CoreServices().REST = nullptr;
}

std::function<void(TQVRESTModule&)>& TQVRESTModule::InitializeHook()
{
    static std::function<void(TQVRESTModule&)> hook;
    return hook;
}

void TQVRESTModule::SetCredentials(const std::string& user, const std::string& password)
{
    FUserName = UpperAscii(user);
    FPassword = password;
    // The service's accounts are lower case; the program shows and keys them upper case.
    RESTClient1.User = LowerKey(FUserName);
    RESTClient1.Password = FPassword;
    RESTClient1.RemoteUser = FUserName;
}

bool TQVRESTModule::Fail(const std::string& message, bool show)
{
    FOnline = false;
    PollTimer.Off();
    FLastError = message;
    TQVLogger::Log(message);
    if (show && Hooks.ShowFailure)
        Hooks.ShowFailure(message);
    return false;
}

bool TQVRESTModule::GoOnline(const std::string& url, const std::string& user, const std::string& password)
{
    SetCredentials(user, password);
    FOnline = false;
    return Initialize(url);
}

bool TQVRESTModule::GoOnline(const std::string& url)
{
    const std::string base = url.empty() || url.back() == '/' ? url : url + "/";
    if (FOnline && SameText(base, RESTClient1.BaseURL))
        return true;
    if (FOnline)
        SetERESTOnline(false);
    if (base.empty()) {
        FLastError = "no address of the online service is set";
        return false;
    }
    return Initialize(base);
}

bool TQVRESTModule::Connect(const std::string& url)
{
    for (;;) {
        TRESTResponse r = RESTClient1.Execute("GET", "$metadata", {}, {}, "application/xml", kReadTimeout);
        if (r.Status == 0) {
            if (Hooks.AskRetry && Hooks.AskRetry(url, r.Error))
                continue;
            return Fail("the online service at " + url + " cannot be reached: " + r.Error, !Hooks.AskRetry);
        }
        if (r.Status == 200) {
            if (!restmetadata.ParseMetadata(r.Body) || restmetadata.Empty())
                return Fail("the online service at " + url + " sent no usable metadata" +
                            (restmetadata.Error().empty() ? std::string() : ": " + restmetadata.Error()));
            return true;
        }
        if (r.Status != 401) {
            SetCredentials({}, {});
            return Fail("the online service at " + url + " answered " + std::to_string(r.Status) + " to the login");
        }
        // Credentials sent and refused: the planner learns why before being asked again.
        if (!RESTClient1.User.empty()) {
            TQVLogger::Log("the online service at " + url + " refused the login " + FUserName);
            if (Hooks.LoginRefused)
                Hooks.LoginRefused(FUserName);
        }
        // Pre-filled, never sent unasked: the remembered login, else the name just
        // refused, else the system's user name.
        std::string user = FUserName, password;
        if (Hooks.ReadRemembered) {
            auto [u, p] = Hooks.ReadRemembered();
            if (!u.empty()) {
                user = u;
                password = p;
            }
        }
        if (user.empty()) {
            try {
                user = GetUserNameString();
            } catch (const std::exception&) {
                // no system name: the dialog starts empty
            }
        }
        bool remember = false;
        if (!Hooks.AskLogin || !Hooks.AskLogin(user, password, remember)) {
            SetCredentials({}, {});
            return Fail("the online service at " + url + " refused the login (401)", false);
        }
        SetCredentials(user, password);
        if (remember && Hooks.Remember) {
            try {
                Hooks.Remember(FUserName, FPassword);
            } catch (const std::exception& e) {
                TQVLogger::Log(std::string("the login is not remembered: ") + e.what());
            }
        }
    }
}

bool TQVRESTModule::Initialize(const std::string& url)
{
    FOnline = false;
    FLastError.clear();
    FLoggedIn = false;
    FUnlistedUser.reset();
    RESTClient1.BaseURL = url.empty() || url.back() == '/' ? url : url + "/";
    if (RESTClient1.BaseURL.empty()) {
        FLastError = "no address of the online service is set";
        return false;
    }
    try {
        if (!Connect(RESTClient1.BaseURL))
            return false;
        RegisterJPAEntities();
        FOnline = true;
        LoadUser();
        if (!FOnline)
            return false;
        if (InitializeHook())
            InitializeHook()(*this);
    } catch (const std::exception& e) {
        return Fail(std::string("going online failed: ") + e.what());
    }
    return FOnline;
}

void TQVRESTModule::LoadUser()
{
    if (FUserName.empty())
        return;
    // The list of another address (or of an earlier login) has nothing to do with
    // this service: start empty, so the server-wins load deletes nothing there.
    UserList().Clear();
    SyncObjectListFromREST(UserList());
    FLoggedIn = true;
    CurrentUser();
}

TQV_User* TQVRESTModule::CurrentUser() const
{
    if (!FLoggedIn)
        return nullptr;
    if (TQV_User* user = UserList().GetUser(FUserName)) {
        FUnlistedUser.reset();
        return user;
    }
    // A login the service accepts but does not list (or no longer lists): a local
    // user without any right, never written to the service.
    if (!FUnlistedUser) {
        FUnlistedUser = TQV_User::CreateWithoutRights(FUserName);
        TQVLogger::Log("the online service lists no user " + FUserName + ": no rights are granted");
    }
    return FUnlistedUser.get();
}

void TQVRESTModule::SetERESTOnline(bool value)
{
    if (!value)
        WaitPersistModified();
    FOnline = value && !restmetadata.Empty();
    if (!FOnline)
        StopPollTimer();
}

void TQVRESTModule::StartPollTimer(int intervalMs, std::function<void()> onTick)
{
    PollTimer.Off();
    PollTimer.SetInterval(uint32_t(std::max(intervalMs, 1)));
    PollTimer.SetOnTimer([tick = std::move(onTick)](TQVTimer*) {
        if (tick)
            tick();
    });
    PollTimer.On();
}

void TQVRESTModule::StopPollTimer() { PollTimer.Off(); }

namespace {
struct TLocalEntry {
    IQV_RESTObject* FObject;
    std::string FURI;
};

// Service entity against the object's JSON: every member of the service's that is
// not ignored must be equal in kind and text; members only the object has are not
// looked at.
bool SameJsonValue(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b)
{
    if (a.type() != b.type()) {
        // Whole numbers of either sign are one kind.
        if (!(a.is_number_integer() && b.is_number_integer()))
            return false;
    }
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (!b.contains(it.key()) || !SameJsonValue(it.value(), b[it.key()]))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!SameJsonValue(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_string())
        return a.get<std::string>() == b.get<std::string>();
    return a.dump() == b.dump();
}

// As SameJsonValue, a time at the whole seconds the service keeps of it.
bool SameStoredValue(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& posted)
{
    if (stored.is_string() && posted.is_string()) {
        const std::string& a = stored.get_ref<const std::string&>();
        const std::string& b = posted.get_ref<const std::string&>();
        const auto seconds = [](const std::string& t) -> std::optional<int64_t> {
            const int64_t ms = ODataDateToMS(t);
            if (ms == 0 && t != "/Date(0)/")
                return std::nullopt;
            return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
        };
        if (const auto sa = seconds(a), sb = seconds(b); sa && sb)
            return *sa == *sb;
    }
    return SameJsonValue(stored, posted);
}

// posted with the text keys the row spells in other letter case taken as the row spells
// them; null when the row spells every key as posted.
nlohmann::ordered_json InRowSpelling(const TRESTEntityMetadata* type, const nlohmann::ordered_json& row,
                                     const nlohmann::ordered_json& posted)
{
    if (!type || !row.is_object() || !posted.is_object())
        return nullptr;
    nlohmann::ordered_json spelled = posted;
    bool other = false;
    for (const std::string& key : type->KeyFields()) {
        const TRESTPropertyMetadata* p = type->Property(key);
        if (!p || (p->FType != TFieldType::ftString && p->FType != TFieldType::ftWideString))
            continue;
        auto r = row.find(key);
        auto mine = posted.find(key);
        if (r == row.end() || mine == posted.end() || !r->is_string() || !mine->is_string() || *r == *mine ||
            !SameText(r->get<std::string>(), mine->get<std::string>()))
            continue;
        spelled[key] = *r;
        other = true;
    }
    return other ? spelled : nullptr;
}

bool SameEntity(const nlohmann::ordered_json& server, const nlohmann::ordered_json& local)
{
    static const char* const ignored[] = {"Ts_modif", "Ts_create", "__resturi", "Created_by", "Modified_by"};
    if (!server.is_object() || !local.is_object())
        return false;
    for (auto it = server.begin(); it != server.end(); ++it) {
        if (std::find(std::begin(ignored), std::end(ignored), it.key()) != std::end(ignored))
            continue;
        if (!local.contains(it.key()) || !SameJsonValue(it.value(), local[it.key()]))
            return false;
    }
    return true;
}

// A batch that failed stored nothing: its parts keep only an error of their own.
void ForgetFailedBatches(std::vector<TBatchResult>& results, const std::vector<TBatchSpan>& failed)
{
    for (const TBatchSpan& span : failed)
        for (size_t i = span.FBegin; i < span.FEnd && i < results.size(); ++i)
            if (results[i].FStatus < 300)
                results[i].FStatus = 0;
}

int BatchFailureStatus(const std::vector<TBatchResult>& results)
{
    for (const auto& r : results)
        if (r.FStatus >= 300)
            return r.FStatus;
    return 502; // no usable answer
}
} // namespace

nlohmann::ordered_json TQVRESTModule::ReadListResults(IQV_RESTObjectList& list, int attempts)
{
    if (!FOnline)
        throw EEventSyncError("the online service is offline");
    const std::string uri = list.GetRESTURI();
    long status = 0;
    const TPageReader read = [&](const std::string& resource, bool encoded, long& st) {
        nlohmann::ordered_json answer;
        for (int i = 0; i < attempts; ++i) {
            answer = PerformRESTRequestJSon(resource, &st, encoded);
            if (answer.is_object())
                break;
        }
        return answer;
    };
    nlohmann::ordered_json answer = ReadEveryPage(uri, BaseURL(), read, status);
    if (!answer.is_object() || !answer["d"].is_object() || !answer["d"].contains("results"))
        throw EEventSyncError("the list " + uri + " could not be read from the online service (" +
                              (status ? "status " + std::to_string(status) : std::string("no answer")) + ")");
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const auto& e : answer["d"]["results"])
        all.push_back(PreparedEntity(e));
    return all;
}

int TQVRESTModule::LoadObjectListFromREST(IQV_RESTObjectList& list)
{
    nlohmann::ordered_json entities = ReadListResults(list, 1);
    std::unordered_map<std::string, IQV_RESTObject*, TSecretTextHasher> local;
    for (IQV_RESTObject* o : list.GetEntryList())
        local.emplace(LowerKey(o->GetRESTURI()), o);
    for (const auto& e : entities) {
        if (!e.is_object())
            continue;
        const std::string key = LowerKey(e.value("__resturi", std::string()));
        if (auto it = local.find(key); it != local.end()) {
            it->second->SetDBDataJson(e);
            it->second->SetAuditDataJson(e);
            RememberCopy(it->second);
            NoteVersion(it->second, e);
            local.erase(it);
        } else {
            IQV_RESTObject* o = list.CreateObjectFromJSON(e);
            RememberCopy(o);
            NoteVersion(o, e);
        }
    }
    list.NotifyUpdate();
    return 200;
}

int TQVRESTModule::SyncObjectListFromREST(IQV_RESTObjectList& list)
{
    nlohmann::ordered_json entities = ReadListResults(list, 2);
    std::vector<TLocalEntry> entries;
    std::unordered_map<std::string, size_t, TSecretTextHasher> local;
    for (IQV_RESTObject* o : list.GetEntryList()) {
        entries.push_back({o, o->GetRESTURI()});
        local.emplace(LowerKey(entries.back().FURI), entries.size() - 1);
    }
    std::vector<bool> held(entries.size(), false);
    for (const auto& e : entities) {
        if (!e.is_object())
            continue;
        const std::string key = LowerKey(e.value("__resturi", std::string()));
        if (auto it = local.find(key); it != local.end() && !held[it->second]) {
            IQV_RESTObject* o = entries[it->second].FObject;
            o->SetDBDataJson(e);
            o->SetAuditDataJson(e);
            RememberCopy(o);
            NoteVersion(o, e);
            held[it->second] = true;
        } else {
            IQV_RESTObject* o = list.CreateObjectFromJSON(e);
            RememberCopy(o);
            NoteVersion(o, e);
        }
    }
    for (size_t i = entries.size(); i-- > 0;)
        if (!held[i])
            list.Delete(entries[i].FObject);
    list.NotifyUpdate();
    return 200;
}

int TQVRESTModule::SyncRESTObjectList(IQV_RESTObjectList& list)
{
    if (!FOnline)
        return 0;
    const std::string entity = list.GetRESTEntity();
    nlohmann::ordered_json entities;
    try {
        entities = ReadListResults(list, 1);
    } catch (const EEventSyncError& e) {
        TQVLogger::Log(e.what());
        return 503;
    }
    std::unordered_map<std::string, const nlohmann::ordered_json*, TSecretTextHasher> server;
    std::vector<std::string> serverOrder;
    for (const auto& e : entities)
        if (e.is_object()) {
            std::string key = LowerKey(e.value("__resturi", std::string()));
            // A row this run removed while the service did not answer stays removed here.
            if (RemovalWaits(key))
                continue;
            if (server.emplace(key, &e).second)
                serverOrder.push_back(key);
        }
    std::vector<TBatchPart> parts;
    std::vector<IQV_RESTObject*> sent;   // by part
    std::vector<IQV_RESTObject*> merged; // read back: the service holds others' changes too
    std::vector<std::string> conflicts;  // this run's waiting creates whose address another run took
    std::vector<std::string> deleted;    // this run's changes of objects another run deleted
    std::unique_ptr<TGenericDataSet> data;
    for (IQV_RESTObject* o : list.GetEntryList()) {
        const std::string uri = o->GetRESTURI();
        TAuditData audit;
        o->GetAuditData(audit);
        auto it = server.find(LowerKey(uri));
        if (it != server.end()) {
            const nlohmann::ordered_json& e = *it->second;
            server.erase(it);
            // A create of this run waits to be sent again, or was never sent (made after
            // the list was read: a setting another planner wrote meanwhile), and a row
            // holds its address: the service decides, as for any create.
            const bool waiting = std::find(FUncreated.begin(), FUncreated.end(), o) != FUncreated.end();
            if (waiting || (audit.TsCreate == 0 && o->IsModified() && KnownVersion(o) == 0 &&
                            (!Told(o) || WrittenSinceRefused(o)) && !Queued(o))) {
                if (HeldForUnstored(o, true))
                    continue;
                o->GetDBData(data);
                const nlohmann::ordered_json posted = GetEntityJSONData(*data, entity);
                if (CreatedByThisLogin(e) && FCreateBase.contains(o)) {
                    CreatedEarlier(o, e);
                } else if (const nlohmann::ordered_json spelled = InRowSpelling(EntityType(entity), e, posted);
                           spelled.is_object()) {
                    // The row names the object in other letter case (another program wrote
                    // it): the service keeps both apart, and a POST would store a second row
                    // this program cannot tell from it.
                    if (TakenAsCreated(o, e, spelled)) {
                        TakeStoredRow(o, e);
                        RememberCopy(o);
                    } else {
                        CreateConflict({uri, o, 0, nullptr, true, posted}, e);
                        conflicts.push_back(uri);
                    }
                } else if (!TakenAsCreated(o, e, posted)) {
                    // Another login's row: only the service knows whether this create was
                    // stored before that row took its address (its answer lost). Sent again,
                    // it answers 204 if so, else 409 and meets that row.
                    parts.push_back({"POST", o->GetRESTCreateURI(), GetFullEntityJSONData(*data, entity, false), {},
                                     CreateID(o)});
                    sent.push_back(o);
                }
                continue;
            }
            const int64_t serverModif = RowVersion(e);
            const bool changedHere = HasLocalChange(o);
            if (serverModif == audit.TsModif && !changedHere) {
                NoteVersion(o, e);
                continue;
            }
            o->GetDBData(data);
            if (SameEntity(e, GetFullEntityJSONData(*data, entity, false))) {
                // The object is the stored row (one never read here, say from a file, too):
                // it counts as stored, so that another run's removal of it holds here
                // instead of making it again.
                o->SetAuditDataJson(e);
                RememberCopy(o);
                NoteVersion(o, e);
                continue;
            }
            // A change goes out after the creates this run still has to send: it may
            // name one of them (a guest's new group).
            if (changedHere && (!FUncreated.empty() || HeldForUnstored(o, false)))
                continue;
            // Only what this run changed goes out; the rest is the service's.
            nlohmann::ordered_json changed =
                changedHere ? ChangedProperties(o, GetEntityJSONDataForUpdate(*data, entity)) : nullptr;
            // A local change of a row this run never held a version of (a create that met
            // another run's row it could not read) is no change of that row: the
            // service's row is shown, as the user was told.
            if ((serverModif >= audit.TsModif && !changedHere) || (changed.is_object() && changed.empty()) ||
                (changedHere && KnownVersion(o) == 0)) {
                TakeStoredRow(o, e);
                o->SetAuditDataJson(e);
                o->SetModified(false);
                RememberCopy(o);
                NoteVersion(o, e);
            } else {
                if (!changed.is_object())
                    changed = ChangedProperties(o, GetEntityJSONDataForUpdate(*data, entity));
                // The row just read is newer than this run's version: a property another run
                // changed since is that run's, as on the queue's road, not written over on
                // the version read now.
                if (serverModif > KnownVersion(o) && OthersTouched(o, e, changed)) {
                    ChangedElsewhere(o, uri, e, false);
                    conflicts.push_back(uri);
                    continue;
                }
                // Merged onto the row just read: a write of another run since is refused (412).
                MergeCarriedChange(o, entity, changed, &e);
                parts.push_back({"MERGE", uri, changed, IfMatchText(serverModif)});
                sent.push_back(o);
                merged.push_back(o);
            }
        } else if (RemovalWaits(uri) && std::find(FUncreated.begin(), FUncreated.end(), o) != FUncreated.end()) {
            continue; // made again at a removed row's address: the queue sends the removal first
        } else if (audit.TsCreate == 0 && std::erase(FGivenUp, LowerKey(uri)) > 0) {
            o->BeforeDestroy();
            list.Delete(o);
        } else if (audit.TsCreate == 0 || std::find(FUncreated.begin(), FUncreated.end(), o) != FUncreated.end()) {
            if (HeldForUnstored(o, true))
                continue;
            o->GetDBData(data);
            parts.push_back(
                {"POST", o->GetRESTCreateURI(), GetFullEntityJSONData(*data, entity, false), {}, CreateID(o)});
            sent.push_back(o);
        } else {
            // Stored once and deleted on the service since. A change of this run to it
            // is reported as its MERGE would be.
            // One the batch had refused already was told then.
            if (HasLocalChange(o) && !Told(o)) {
                Refuse({uri, o, 0, nullptr, false, nullptr}, {404, nullptr, {}});
                deleted.push_back(uri);
            }
            // Her seat goes with her: the planner who gave it hears why.
            auto* guest = dynamic_cast<TQV_Guest*>(o);
            const bool seated = guest && guest->GetSeat();
            const std::string seatedName = seated ? guest->GetGuestName() : std::string();
            o->BeforeDestroy();
            list.Delete(o);
            if (seated)
                Notice(Format(GetUILText("PROMPT_TEXTS", "GUEST_DELETED_SEAT_FREED",
                                         "Another planner deleted %s: the guest's seat is free again."),
                              seatedName));
        }
    }
    for (const std::string& key : serverOrder)
        if (auto it = server.find(key); it != server.end() && !key.empty()) {
            IQV_RESTObject* o = list.CreateObjectFromJSON(*it->second);
            RememberCopy(o);
            NoteVersion(o, *it->second);
        }
    int result = 200;
    std::vector<TBatchResult> results;
    std::string error;
    std::vector<TBatchSpan> failed;
    if (parts.empty())
        TQVLogger::Log("Entity: " + entity + ": Nothing to be done!");
    else {
        const bool ok = ExecuteBatchParts(RESTClient1, parts, BatchTimeoutMs, results, error, &failed);
        // One row another run wrote since the read refuses the whole changeset: the
        // others are stored all the same.
        if (!ok)
            SendRefusedChangeSetsPartByPart(RESTClient1, parts, BatchTimeoutMs, results, failed);
        SettleRefusedVersions(parts, sent, results, conflicts);
        if (!ok) {
            TQVLogger::Log("");
            TQVLogger::Log("Status: " + error);
            // The batches before the failed one are stored: taken in, so nothing is sent twice.
            result = BatchFailureStatus(results);
            // Every part stored once the refused versions are settled: the poll did its work.
            const bool allStored = failed.empty() && std::all_of(results.begin(), results.end(), [](const TBatchResult& r) {
                return r.FStatus >= 200 && r.FStatus < 300;
            });
            ForgetFailedBatches(results, failed);
            const int applied = ApplyListResults(sent, results, &conflicts, &parts);
            if (allStored)
                result = applied;
        } else
            result = ApplyListResults(sent, results, &conflicts, &parts);
        // The answer to a change holds the whole row, others' changes too: read again
        // only where it does not.
        for (size_t i = 0; i < sent.size() && i < results.size(); ++i) {
            IQV_RESTObject* o = sent[i];
            if (!o || std::find(merged.begin(), merged.end(), o) == merged.end() || results[i].FStatus < 200 ||
                results[i].FStatus >= 300)
                continue;
            const nlohmann::ordered_json stored = PreparedEntity(nlohmann::ordered_json{{"d", results[i].FJson}});
            if (stored.is_object() && !stored.value("__resturi", std::string()).empty()) {
                TakeStoredRow(o, stored);
                o->SetAuditDataJson(stored);
                RememberCopy(o);
                NoteVersion(o, stored);
            } else
                ReadRESTObject(o);
        }
    }
    list.NotifyUpdate();
    conflicts.insert(conflicts.end(), deleted.begin(), deleted.end());
    if (!conflicts.empty() && OnUnsentChanges) {
        std::string message = "the online service refused changes:";
        for (const TRefusedChange& r : FRefused)
            message += "\n" + r.FObjectText + ": " + r.FReason;
        OnUnsentChanges(message, conflicts);
    }
    return result;
}

int TQVRESTModule::ApplyListResults(const std::vector<IQV_RESTObject*>& sent, const std::vector<TBatchResult>& results,
                                    std::vector<std::string>* refused, const std::vector<TBatchPart>* parts)
{
    int status = 200;
    for (size_t i = 0; i < sent.size() && i < results.size(); ++i) {
        IQV_RESTObject* obj = sent[i];
        const TBatchResult& r = results[i];
        if (r.FStatus == 412 && obj && refused) {
            // Another run wrote the row after the poll read it: its row is shown and the
            // planner told; sent again, the change would undo that run's.
            nlohmann::ordered_json stored;
            const std::string uri = obj->GetRESTURI();
            const bool read = PerformReadJson(uri, stored) == 200 && stored.is_object();
            ChangedElsewhere(obj, uri, read ? stored : nullptr, false);
            refused->push_back(uri);
            if (status < 300)
                status = r.FStatus;
            continue;
        }
        if (r.FStatus == 204 && obj && parts && i < parts->size() && (*parts)[i].FMethod == "POST") {
            // An earlier send of this create was stored, its answer lost.
            const int settled = CreateStoredEarlier(obj);
            if (settled > 0 && refused)
                refused->push_back(obj->GetRESTURI());
            else if (settled < 0 && status < 300)
                status = 503;
            continue;
        }
        if (r.FStatus == 409 && obj && refused && parts && i < parts->size() &&
            ((*parts)[i].FMethod == "POST" ? CreateMetRow(obj, *refused)
                                           : RenumberedChange(obj, (*parts)[i].FJson)))
            continue;
        if (r.FStatus < 200 || r.FStatus >= 300) {
            if (obj && (r.FStatus == 0 || r.FStatus >= 500)) {
                // A create whose answer did not come may be stored: sent again as one.
                TAuditData audit;
                obj->GetAuditData(audit);
                if (audit.TsCreate == 0)
                    Uncreated(obj);
                else if (parts && i < parts->size() && (*parts)[i].FMethod == "MERGE" && (*parts)[i].FJson.is_object())
                    FUnanswered[obj].update((*parts)[i].FJson); // a later write that meets these values meets its own
            }
            if (refused && RefusedForGood(r.FStatus)) {
                GiveUpRefused(obj, obj ? obj->GetRESTURI() : std::string(), r);
                if (status < 300)
                    status = r.FStatus;
                continue;
            }
            // Refused: the object keeps its change and the caller learns why.
            TQVLogger::Log("the service refused " + (obj ? obj->GetRESTURI() : std::string("a deletion")) + " (" +
                           std::to_string(r.FStatus) + "): " + r.FMessage);
            if (status < 300)
                status = r.FStatus ? r.FStatus : 502;
            if (refused && obj && r.FStatus >= 400 && r.FStatus < 500) {
                TAuditData audit;
                obj->GetAuditData(audit);
                const bool posted = parts && i < parts->size() ? (*parts)[i].FMethod == "POST" : audit.TsCreate == 0;
                Refuse({obj->GetRESTURI(), obj, 0, nullptr, posted, nullptr}, r);
                if (audit.TsCreate == 0 && r.FStatus == 409 && parts && i < parts->size() &&
                    (*parts)[i].FMethod == "POST")
                    FRefusedCreate[obj] = CurrentEntityJSON(obj);
                refused->push_back(obj->GetRESTURI());
            }
            continue;
        }
        if (!obj)
            continue;
        std::erase_if(FRefused, [&](const TRefusedChange& x) { return x.FObject == obj; });
        if (r.FStatus == 201 && r.FJson.is_object()) {
            const std::string uri = JSONToRESTUri(nlohmann::ordered_json{{"d", r.FJson}});
            if (!uri.empty())
                obj->SetRESTURI(uri);
        }
        if (r.FStatus == 201) {
            Created(obj);
            FCreateBase.erase(obj);
        }
        WriteBack(obj, r.FJson);
        RememberCopy(obj);
        NoteVersion(obj, r.FJson);
    }
    return status;
}

int TQVRESTModule::SyncObjectListToREST(IQV_RESTObjectList& list)
{
    const std::string entity = list.GetRESTEntity();
    nlohmann::ordered_json entities = ReadListResults(list, 1);
    std::unordered_map<std::string, const nlohmann::ordered_json*, TSecretTextHasher> server;
    std::vector<std::string> serverOrder;
    for (const auto& e : entities)
        if (e.is_object()) {
            std::string key = LowerKey(e.value("__resturi", std::string()));
            if (server.emplace(key, &e).second)
                serverOrder.push_back(key);
        }
    std::vector<TBatchPart> parts;
    std::vector<IQV_RESTObject*> sent; // by part; none for a DELETE
    std::unique_ptr<TGenericDataSet> data;
    for (IQV_RESTObject* o : list.GetEntryList()) {
        const std::string uri = o->GetRESTURI();
        TAuditData audit;
        o->GetAuditData(audit);
        auto it = server.find(LowerKey(uri));
        if (it != server.end()) {
            const int64_t serverModif = RowVersion(*it->second);
            server.erase(it);
            if ((serverModif != audit.TsModif || HasLocalChange(o)) && !HeldForUnstored(o, false)) {
                o->GetDBData(data);
                // On the version this run last read or wrote (else the one just read):
                // another run's write since is not overwritten (412).
                const int64_t version = KnownVersion(o);
                parts.push_back({"PUT", uri, GetEntityJSONDataForUpdate(*data, entity),
                                 IfMatchText(version ? version : serverModif)});
                sent.push_back(o);
            }
        } else if (!HeldForUnstored(o, true)) {
            o->GetDBData(data);
            parts.push_back({"POST", o->GetRESTCreateURI(), GetEntityJSONData(*data, entity), {}, CreateID(o)});
            sent.push_back(o);
        }
    }
    for (const std::string& key : serverOrder)
        if (auto it = server.find(key); it != server.end()) {
            const std::string uri = it->second->value("__resturi", std::string());
            if (!uri.empty()) {
                // Only the row as just read: one another run wrote since stays.
                parts.push_back({"DELETE", uri, nullptr, IfMatchText(RowVersion(*it->second))});
                sent.push_back(nullptr);
            }
        }
    if (parts.empty()) {
        TQVLogger::Log("Entity: " + entity + ": Nothing to be done!");
        return 200;
    }
    std::vector<TBatchResult> results;
    std::string error;
    std::vector<TBatchSpan> failed;
    std::vector<std::string> refused;
    const bool ok = ExecuteBatchParts(RESTClient1, parts, BatchTimeoutMs, results, error, &failed);
    // A row another run wrote since the read refuses its whole changeset: the others go
    // on their own. Another refusal fails the upload as it stands.
    if (!ok && std::any_of(results.begin(), results.end(), [](const TBatchResult& r) { return r.FStatus == 412; }))
        SendRefusedChangeSetsPartByPart(RESTClient1, parts, BatchTimeoutMs, results, failed);
    // A row another run wrote since this run's version is settled as a change of it
    // would be; a removal of one it wrote since the read leaves it.
    SettleRefusedVersions(parts, sent, results, refused);
    for (size_t i = 0; i < parts.size() && i < results.size(); ++i)
        if (parts[i].FMethod == "DELETE" && results[i].FStatus == 412) {
            auto row = server.find(LowerKey(parts[i].FURI));
            ChangedElsewhere(nullptr, parts[i].FURI, nullptr, true,
                             row != server.end() ? *row->second : nlohmann::ordered_json());
            refused.push_back(parts[i].FURI);
            results[i].FStatus = 200;
        }
    if (!refused.empty() && OnUnsentChanges) {
        std::string message = "the online service refused changes:";
        for (const TRefusedChange& r : FRefused)
            message += "\n" + r.FObjectText + ": " + r.FReason;
        OnUnsentChanges(message, refused);
    }
    if (!ok && !failed.empty()) {
        TQVLogger::Log("");
        TQVLogger::Log("Status: " + error);
        TQVLogger::Log("Error: A critical error occurred during a sync-operation.\nChanges have not been committed.");
        const int status = BatchFailureStatus(results);
        ForgetFailedBatches(results, failed);
        ApplyListResults(sent, results, nullptr, &parts);
        return status;
    }
    return ApplyListResults(sent, results, nullptr, &parts);
}


void TQVRESTModule::ClearEModified()
{
    // The change is on the service now, not waiting for a file.
    if (IQVEventHost* h = GetEventHost())
        h->SetEModified(false);
}

bool TQVRESTModule::Skipped() const
{
    if (!FOnline)
        return true;
    IQVEventHost* h = GetEventHost();
    return h && (h->IsLoading() || h->IsSyncing());
}

TRESTResponse TQVRESTModule::PerformRESTRequest(const std::string& method, const std::string& resource,
                                                const std::string& body, long timeoutMs) const
{
    TRESTResponse r = RESTClient1.Execute(method, resource, body, body.empty() ? "" : "application/json",
                                          "application/json", timeoutMs);
    if (r.Status == 0)
        TQVLogger::Log(method + " " + resource + ": " + r.Error);
    else if (!r.IsSuccess())
        TQVLogger::Log(method + " " + resource + ": status " + std::to_string(r.Status));
    return r;
}

nlohmann::ordered_json TQVRESTModule::PerformRESTRequestJSon(const std::string& resource, long* status,
                                                             bool encoded) const
{
    TRESTResponse r = encoded ? RESTClient1.Execute("GET", resource, {}, {}, "application/json", kReadTimeout, true)
                              : PerformRESTRequest("GET", resource, {}, kReadTimeout);
    if (encoded && !r.IsSuccess())
        TQVLogger::Log("GET " + resource + ": " + (r.Status ? "status " + std::to_string(r.Status) : r.Error));
    if (status)
        *status = r.Status;
    if (!r.IsSuccess())
        return nullptr;
    auto j = ParseBody(r.Body);
    return j.is_discarded() ? nlohmann::ordered_json() : j;
}

int TQVRESTModule::PerformInsertJson(const std::string& resource, nlohmann::ordered_json& json, bool readback,
                                     const std::string& createId)
{
    TRESTResponse r = RESTClient1.Execute("POST", resource, json.dump(), "application/json", "application/json",
                                          kWriteTimeout, false, {}, createId);
    if (r.Status == 0)
        TQVLogger::Log("POST " + resource + ": " + r.Error);
    else if (!r.IsSuccess())
        TQVLogger::Log("POST " + resource + ": status " + std::to_string(r.Status));
    if (r.Status == 201) {
        auto answer = ParseBody(r.Body);
        if (!answer.is_discarded() && answer.is_object() && answer.contains("d")) {
            if (readback)
                json = PreparedEntity(answer);
            else {
                json["__resturi"] = JSONToRESTUri(answer);
                for (const char* f : kAuditFields)
                    if (answer["d"].contains(f))
                        json[f] = answer["d"][f];
            }
        }
    }
    return int(r.Status);
}

int TQVRESTModule::PerformUpdateJson(const std::string& resource, const nlohmann::ordered_json& json,
                                     nlohmann::ordered_json* answer, const std::string& method,
                                     const std::string& ifMatch)
{
    if (json.empty())
        return 0; // an empty body would clear the entity
    TRESTResponse r = RESTClient1.Execute(method, resource, json.dump(), "application/json", "application/json",
                                          kWriteTimeout, false, ifMatch);
    if (r.Status == 0)
        TQVLogger::Log(method + " " + resource + ": " + r.Error);
    else if (!r.IsSuccess())
        TQVLogger::Log(method + " " + resource + ": status " + std::to_string(r.Status));
    if (answer && r.Status == 200)
        *answer = ParseBody(r.Body);
    return int(r.Status);
}

int TQVRESTModule::PerformReadJson(const std::string& resource, nlohmann::ordered_json& entity) const
{
    long status = 0;
    auto answer = PerformRESTRequestJSon(resource, &status);
    entity = answer.is_object() ? PreparedEntity(answer) : nlohmann::ordered_json();
    return int(status);
}

int TQVRESTModule::PerformDelete(const std::string& resource, const std::string& ifMatch)
{
    TRESTResponse r = RESTClient1.Execute("DELETE", resource, {}, {}, "application/json", kWriteTimeout, false, ifMatch);
    if (r.Status == 0)
        TQVLogger::Log("DELETE " + resource + ": " + r.Error);
    else if (!r.IsSuccess())
        TQVLogger::Log("DELETE " + resource + ": status " + std::to_string(r.Status));
    return int(r.Status);
}

std::string TQVRESTModule::IfMatchText(int64_t version)
{
    return version ? Versioned(version) : std::string();
}

// As the service publishes the row's ETag: its Ts_modif as UTC text.
std::string TQVRESTModule::Versioned(int64_t version)
{
    return "W/\"" + (version ? VersionText(version) : std::string("0")) + "\"";
}

std::string TQVRESTModule::TooLongForService(const std::string& entity, const nlohmann::ordered_json& row) const
{
    const TRESTEntityMetadata* type = EntityType(entity);
    if (!type || !row.is_object())
        return {};
    for (const TRESTPropertyMetadata& p : type->Properties()) {
        if (p.FMaxLength <= 0 || !row.contains(p.FName) || !row[p.FName].is_string())
            continue;
        // The service counts characters, not bytes.
        const std::string& text = row[p.FName].get_ref<const std::string&>();
        const auto length = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
        if (length > p.FMaxLength)
            return entity + ": " + p.FName + " holds " + std::to_string(length) +
                   " characters, the online service at most " + std::to_string(p.FMaxLength);
    }
    return {};
}

const TRESTEntityMetadata* TQVRESTModule::EntityType(const std::string& entity) const
{
    if (const auto* e = restmetadata.Entity(entity))
        return e;
    return restmetadata.Entity(entity + "s");
}

std::string TQVRESTModule::TypeName(const std::string& entity) const
{
    const auto* e = EntityType(entity);
    return e ? e->EntityName() : entity;
}

bool TQVRESTModule::IsAccount(const std::string& entity) const { return SameText(TypeName(entity), "Users"); }

int TQVRESTModule::CreateRESTObject(IQV_RESTObject* obj, bool readback)
{
    IQV_RESTObject* const outer = std::exchange(FCreating, obj);
    try {
        const int status = SendCreate(obj, readback);
        FCreating = outer;
        return status;
    } catch (...) {
        FCreating = outer;
        throw;
    }
}

int TQVRESTModule::SendCreate(IQV_RESTObject* obj, bool readback)
{
    if (!obj || Skipped())
        return 0;
    const std::string entity = obj->GetRESTEntity();
    if (!EntityType(entity)) {
        TQVLogger::Log("the online service declares no entity " + entity);
        return 0;
    }
    if (FOpenAction) {
        // A command that makes several rows sends them as it leaves them, in its change
        // set: read back now, the half-made row would take back what the command sets next.
        FAction[obj] = FOpenAction;
        if (std::find(FUncreated.begin(), FUncreated.end(), obj) == FUncreated.end())
            FUncreated.push_back(obj);
        ClearEModified();
        return 0;
    }
    if (const std::string uri = obj->GetRESTURI(); !uri.empty() && RemovalWaits(uri)) {
        // The removal waits for the answer of a create or change on its way (the version
        // of the row it wrote): both go with the next batch, the removal first.
        // A removal of a user action goes with its action, before the create.
        if (CreateOnItsWay(uri) || ChangeOnItsWay(uri) || FUndeletedAction.contains(LowerKey(uri))) {
            if (std::find(FUncreated.begin(), FUncreated.end(), obj) == FUncreated.end())
                FUncreated.push_back(obj);
            return 0;
        }
        // This run removed the row at that address while the service did not answer;
        // a row another run changed since stays, and the create meets it.
        const std::string key = LowerKey(uri);
        auto version = FUndeletedVersion.find(key);
        const int64_t v = version == FUndeletedVersion.end() ? 0 : version->second;
        auto seen = FUndeletedCopy.find(key);
        const int gone = v ? PerformDelete(uri, Versioned(v))
                           : RemoveUnseenRow(nullptr, uri, seen == FUndeletedCopy.end() ? nullptr : seen->second);
        if ((gone >= 200 && gone < 300) || gone == 404 || gone == 412) {
            std::erase_if(FUndeleted, [&](const std::string& u) { return SameText(u, uri); });
            FUndeletedVersion.erase(key);
            FUndeletedCopy.erase(key);
            FUndeletedRow.erase(key);
            if (gone == 412)
                TellRefused(uri);
        }
    }
    if (HeldForUnstored(obj, true)) {
        ClearEModified();
        return 0;
    }
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    nlohmann::ordered_json json = GetEntityJSONData(*data, entity);
    const nlohmann::ordered_json update = GetEntityJSONDataForUpdate(*data, entity);
    data.reset();
    // The version of an earlier row at that address names none of this create's: until
    // its answer names one, the row is of unknown version.
    FVersion[obj] = -1;
    int status = PerformInsertJson(obj->GetRESTCreateURI(), json, readback, CreateID(obj));
    ClearEModified();
    if (status == 204) {
        const int settled = CreateStoredEarlier(obj);
        if (settled > 0)
            TellRefused(obj->GetRESTURI());
        return settled < 0 ? 0 : 201;
    }
    if (status == 201) {
        Created(obj);
        obj->SetRESTURI(json.value("__resturi", std::string()));
        obj->SetAuditDataJson(json);
        if (readback)
            obj->SetDBDataJson(json);
        RememberCopy(obj);
        NoteVersion(obj, json);
        FCreateBase.erase(obj);
    } else if (status == 0 || status >= 500)
        Uncreated(obj, update); // no answer, or the service failed: the next batch sends it again
    else if (status == 409 && !IsAccount(entity)) {
        // Another run's row holds the address: it stays, and this run shows it and is
        // told. (An account's dialog tells its own refusal.)
        nlohmann::ordered_json stored;
        const int readStatus = PerformReadJson(obj->GetRESTURI(), stored);
        const bool read = readStatus == 200 && stored.is_object();
        // A number taken again each time (or a service that refuses every one) ends
        // after a few tries: the ticket stays here and the planner is told.
        if (readStatus == 404 && FRenumbering < 3 && TakeNewNumber(obj)) {
            ++FRenumbering;
            const int again = SendCreate(obj, readback);
            --FRenumbering;
            return again;
        }
        if (read && FCreateBase.contains(obj) && CreatedByThisLogin(stored)) {
            CreatedEarlier(obj, stored);
            return 201;
        }
        if (read && TakenAsCreated(obj, stored, json))
            return 201;
        const std::string uri = obj->GetRESTURI();
        CreateConflict({uri, obj, 0, nullptr, true, json}, read ? stored : nullptr);
        TellRefused(uri);
    } else if (RefusedForGood(status) && !IsAccount(entity)) {
        GiveUpRefused(obj, obj->GetRESTURI(), {status, nullptr, {}});
    } else if (status >= 400 && status < 500 && !IsAccount(entity)) {
        // Refused: kept here, counted as unsent and told.
        const std::string uri = obj->GetRESTURI();
        Refuse({uri, obj, 0, nullptr, true, json}, {status, nullptr, {}});
        TellRefused(uri);
    }
    return status;
}

int TQVRESTModule::CreateRESTObjectWith(IQV_RESTObject* obj, IQV_RESTObject* with)
{
    if (!obj || !with || Skipped())
        return obj ? CreateRESTObject(obj, false) : 0;
    const std::string entity = obj->GetRESTEntity(), withEntity = with->GetRESTEntity();
    const std::string withURI = with->GetRESTURI();
    const bool uncreated = std::find(FUncreated.begin(), FUncreated.end(), with) != FUncreated.end();
    // With a write of the other row on its way or unknown, both wait for the queue, which
    // sends them as one change set too.
    if (!EntityType(entity) || !EntityType(withEntity) || withURI.empty() || uncreated || CreateOnItsWay(withURI) ||
        ChangeOnItsWay(withURI) || VersionLost(with) || !KnownVersion(with) ||
        (!obj->GetRESTURI().empty() && RemovalWaits(obj->GetRESTURI()))) {
        JoinAction(obj, with);
        Uncreated(obj);
        Enqueue(with);
        ClearEModified();
        return 0;
    }
    bool withQueued = false;
    {
        std::lock_guard lock(FQueueLock); // its queued change goes in the change set
        withQueued = FModifiedQueue.erase(LowerKey(withURI)) > 0;
        if (withQueued)
            std::erase(FQueueOrder, LowerKey(withURI));
    }
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    const nlohmann::ordered_json posted = GetEntityJSONData(*data, entity);
    const nlohmann::ordered_json update = GetEntityJSONDataForUpdate(*data, entity);
    with->GetDBData(data);
    const nlohmann::ordered_json change = ChangedProperties(with, GetEntityJSONDataForUpdate(*data, withEntity));
    data.reset();
    FVersion[obj] = -1;
    nlohmann::ordered_json part = change;
    int64_t version = KnownVersion(with);
    std::vector<TBatchResult> results;
    bool stored = false;
    // Another run wrote the other row since: its change is laid onto the row as it now
    // stands (a member list keeps the members that run added), a few times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string error;
        stored = ExecuteBatchParts(RESTClient1,
                                   {{"POST", obj->GetRESTCreateURI(), posted, {}, CreateID(obj)},
                                    {"MERGE", withURI, part, IfMatchText(version)}},
                                   BatchTimeoutMs, results, error);
        if (stored || results.empty() || results[0].FStatus != 412)
            break;
        nlohmann::ordered_json row;
        if (PerformReadJson(withURI, row) != 200 || !row.is_object() || OthersTouched(with, row, change))
            break;
        part = change;
        MergeCarriedChange(with, withEntity, part, &row);
        version = RowVersion(row);
    }
    ClearEModified();
    const TBatchResult answer = results.empty() ? TBatchResult{} : results[0];
    if (stored && results.size() == 2) {
        Created(obj);
        const nlohmann::ordered_json made = PreparedEntity(nlohmann::ordered_json{{"d", results[0].FJson}});
        if (made.is_object()) {
            obj->SetRESTURI(made.value("__resturi", obj->GetRESTURI()));
            obj->SetAuditDataJson(made);
            NoteVersion(obj, made);
        }
        RememberCopy(obj);
        FCreateBase.erase(obj);
        ReadRESTObject(with); // the row as stored, another run's members too
        with->SetModified(false);
        return 201;
    }
    if (answer.FStatus == 0 || answer.FStatus >= 500) {
        // Not answered: both go again with the queue, still as one.
        JoinAction(obj, with);
        Uncreated(obj, update);
        Enqueue(with);
        return answer.FStatus;
    }
    if (answer.FStatus == 409) {
        // Another run's row took the create's address (its number) meanwhile: nothing of
        // the action is stored, and the caller makes it again under another number.
        FVersion.erase(obj);
        if (withQueued)
            Enqueue(with); // its earlier change goes as before
        return 409;
    }
    RefusedWithItsAction(with, false, answer);
    RefusedWithItsAction(obj, true, answer);
    return answer.FStatus;
}

void TQVRESTModule::RefusedWithItsAction(IQV_RESTObject* obj, bool create, const TBatchResult& answer)
{
    FAction.erase(obj);
    const std::string uri = obj->GetRESTURI();
    if (create)
        GiveUpRefused(obj, uri, answer);
    else if (nlohmann::ordered_json row; PerformReadJson(uri, row) == 200 && row.is_object()) {
        ShowStoredRow(obj, row);
        // Told as a refusal for good: sent again it would be refused again, half of it
        // alone would break what the action keeps together.
        NoticeShownAsStored(ObjectText(obj, uri, row), answer);
    }
}

void TQVRESTModule::ResendActionsOnStoredRows(const std::vector<TQueuedChange>& sent,
                                              std::vector<TBatchResult>& results, std::set<size_t>& othersMerged)
{
    std::map<uint64_t, std::vector<size_t>> actions;
    for (size_t i = 0; i < sent.size() && i < results.size(); ++i)
        if (sent[i].FAction)
            actions[sent[i].FAction].push_back(i);
    for (const auto& [action, members] : actions) {
        if (results[members[0]].FStatus != 412)
            continue;
        std::vector<TBatchPart> again;
        std::set<size_t> merged;
        for (const size_t i : members) {
            const TQueuedChange& c = sent[i];
            if (c.FDelete || !c.FObject)
                break; // a removal of a row changed since is refused with its action
            if (c.FCreate) {
                again.push_back({"POST", c.FObject->GetRESTCreateURI(), c.FPosted, {}, CreateID(c.FObject), action});
                continue;
            }
            nlohmann::ordered_json row;
            if (PerformReadJson(c.FURI, row) != 200 || !row.is_object() || OthersTouched(c.FObject, row, c.FSent))
                break;
            nlohmann::ordered_json part = c.FSent;
            if (MergeCarriedChange(c.FObject, c.FObject->GetRESTEntity(), part, &row))
                merged.insert(i);
            again.push_back({"MERGE", c.FURI, std::move(part), IfMatchText(RowVersion(row)), {}, action});
        }
        if (again.size() != members.size())
            continue;
        std::vector<TBatchResult> answers;
        std::string error;
        const bool stored = ExecuteBatchParts(RESTClient1, again, BatchTimeoutMs, answers, error);
        if (!stored && answers.empty())
            continue;
        for (size_t k = 0; k < members.size(); ++k)
            results[members[k]] = stored ? answers[k] : answers[0];
        if (stored)
            othersMerged.insert(merged.begin(), merged.end());
    }
}

std::string TQVRESTModule::RefusalReason(const TBatchResult& r)
{
    return r.FMessage.empty() ? "the online service answered " + std::to_string(r.FStatus) : r.FMessage;
}

void TQVRESTModule::NoticeShownAsStored(const std::string& what, const TBatchResult& r)
{
    Notice(Format(GetUILText("PROMPT_TEXTS", "CHANGE_REFUSED_SHOWN_AS_STORED",
                             "The online service refused the change of %s (%s): what it holds is shown."),
                  what, RefusalReason(r)));
}

int TQVRESTModule::UpdateRESTObject(IQV_RESTObject* obj)
{
    if (!obj || Skipped())
        return 0;
    const std::string entity = obj->GetRESTEntity();
    if (!EntityType(entity)) {
        TQVLogger::Log("the online service declares no entity " + entity);
        return 0;
    }
    const std::string uri = obj->GetRESTURI();
    // A create waiting in the queue sends the object as it is then; the change of one on
    // its way, or of a row whose change is on its way, goes after its answer, onto the
    // row it made (or not at all onto another's).
    if (std::find(FUncreated.begin(), FUncreated.end(), obj) != FUncreated.end()) {
        ClearEModified();
        return 0;
    }
    if (CreateOnItsWay(uri) || ChangeOnItsWay(uri) || NamesUnstored(obj)) {
        Enqueue(obj);
        ClearEModified();
        return 0;
    }
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    nlohmann::ordered_json json = ChangedProperties(obj, GetEntityJSONDataForUpdate(*data, entity));
    if (json.empty()) {
        ClearEModified();
        return 204; // the service holds all of it
    }
    const nlohmann::ordered_json sent = json;
    nlohmann::ordered_json answer;
    // A row this run held but holds no version of now is settled as a refused version:
    // read, and changed only where another run has not changed the same properties.
    const bool lost = VersionLost(obj);
    int status = lost ? 412 : PerformUpdateJson(uri, json, &answer, "MERGE", IfMatchText(KnownVersion(obj)));
    bool othersCarried = false;
    if (status == 412) {
        // Another run wrote the row since: a change of other properties is merged onto
        // its version (the carried fields one by one), a change of the same ones is that run's.
        nlohmann::ordered_json stored;
        const int readStatus = PerformReadJson(uri, stored);
        const bool read = readStatus == 200 && stored.is_object();
        if (lost && !read)
            status = readStatus ? readStatus : 0; // nothing was sent: the queue sends it on no version
        else if (read && !OthersTouched(obj, stored, sent)) {
            othersCarried = MergeCarriedChange(obj, entity, json, &stored);
            status = PerformUpdateJson(uri, json, &answer, "MERGE", IfMatchText(RowVersion(stored)));
            if (status == 412 && PerformReadJson(uri, stored) != 200)
                stored = nullptr;
        }
        if (status == 412) {
            ClearEModified();
            ChangedElsewhere(obj, uri, read ? stored : nullptr, false);
            TellRefused(uri);
            return status;
        }
    }
    ClearEModified();
    if (status == 200 || status == 204) {
        MergeIntoCopy(obj, sent);
        FUnanswered.erase(obj); // this write carries every value a lost one may have left
    } else {
        if (status == 0 || status >= 500)
            FUnanswered[obj].update(json); // the service may hold it
        MarkModified(obj); // the background batch tries again and reports what stays unsent
    }
    if (status == 204) {
        nlohmann::ordered_json stored;
        if (PerformReadJson(uri, stored) == 200)
            for (const char* f : kAuditFields)
                if (stored.contains(f))
                    json[f] = stored[f];
    } else if (status == 200 && answer.is_object() && answer.contains("d")) {
        for (const char* f : kAuditFields)
            if (answer["d"].contains(f))
                json[f] = answer["d"][f];
    }
    // Another run's part went out too: its version and stamp are left, so the next poll
    // reads it and a write before that is laid onto the row again.
    if ((status == 200 || status == 204) && !othersCarried)
        NoteVersion(obj, json);
    if ((status == 200 || status == 204) && json.contains("Ts_modif") && json.contains("Ts_create") && !othersCarried)
        obj->SetAuditDataJson(json);
    return status;
}

int TQVRESTModule::DeleteRESTObject(IQV_RESTObject* obj)
{
    if (!obj || Skipped())
        return 0;
    const std::string uri = obj->GetRESTURI();
    if (uri.empty()) {
        ClearEModified();
        return 0;
    }
    // Only the row as this run knew it goes: one another run changed since stays (412).
    const int64_t version = KnownVersion(obj);
    const bool uncreated = std::find(FUncreated.begin(), FUncreated.end(), obj) != FUncreated.end();
    if (uncreated && (RemovalWaits(uri) || (!FCreateBase.contains(obj) && !FCreateID.contains(obj)))) {
        // Made at an address whose earlier row's removal waits: never stored (its create
        // goes after that removal), so only the create is given up.
        Created(obj);
        ClearEModified();
        return 0;
    }
    int status = 0;
    const bool changeOnItsWay = ChangeOnItsWay(uri);
    // A removal of a user action waits for the queue, which sends it in the action's
    // change set: stored or refused with the member lists the action changed.
    const bool inAction = FOpenAction && version;
    if (CreateOnItsWay(uri) || changeOnItsWay || inAction)
        status = 0; // the next batch removes it, once the write's answer names its version
    else if (version) {
        status = PerformDelete(uri, Versioned(version));
        if (status == 404)
            RemovalMetNoRow(uri, SeenRow(obj));
    } else if (uncreated || VersionLost(obj)) {
        // A row this run holds no version of may be another run's.
        status = RemoveUnseenRow(obj, uri, SeenRow(obj));
        ClearEModified();
        if (status == 412)
            TellRefused(uri);
        else if (status == 404)
            RemovalMetNoRow(uri, SeenRow(obj));
        else if (status == 0 || status >= 500) {
            Created(obj);
            if (!RemovalWaits(uri)) {
                Undeleted(uri);
                FUndeletedVersion[LowerKey(uri)] = 0;
                FUndeletedCopy[LowerKey(uri)] = SeenRow(obj);
                FUndeletedRow[LowerKey(uri)] = SeenRow(obj);
            }
        }
        return status;
    } else
        status = PerformDelete(uri); // a stand-in of a row this run never held: as before
    ClearEModified();
    if (status == 0 || status >= 500) {
        // Gone here while the service did not answer: the next batch removes it there,
        // and until then the poll does not bring it back. A row of unknown version goes
        // there only while it holds what the planner saw. A removal waiting already names
        // the row the service holds.
        Created(obj);
        if (!RemovalWaits(uri)) {
            Undeleted(uri);
            FUndeletedVersion[LowerKey(uri)] = version;
            FUndeletedRow[LowerKey(uri)] = SeenRow(obj);
            if (!version || changeOnItsWay)
                FUndeletedCopy[LowerKey(uri)] = SeenRow(obj);
        }
        if (inAction)
            FUndeletedAction[LowerKey(uri)] = FOpenAction;
    } else if (status == 412) {
        // The poll shows the row again.
        ChangedElsewhere(obj, uri, nullptr, true, SeenRow(obj));
        TellRefused(uri);
    } else if (RefusedForGood(status)) {
        GiveUpRefused(nullptr, uri, {status, nullptr, {}}, SeenRow(obj)); // the poll shows it again
    } else if (status >= 400 && status < 500 && status != 404) {
        // The service keeps it: the poll shows it again, and the user is told why.
        Refuse({uri, obj, 0, nullptr, false, nullptr}, {status, nullptr, {}});
        TellRefused(uri);
    }
    return status;
}

int TQVRESTModule::DeleteRESTObjectForce(IQV_RESTObject* obj)
{
    return AsOwnChange([&] { return DeleteRESTObject(obj); });
}

int TQVRESTModule::ReadRESTObject(IQV_RESTObject* obj)
{
    if (!obj || !FOnline)
        return 0;
    // A poll leaves an object whose own change is queued or on its way: read now, the
    // row would replace that change before it is sent. The next poll reads it.
    if (IQVEventHost* h = GetEventHost(); h && h->IsSyncing() && Queued(obj))
        return 0;
    nlohmann::ordered_json entity;
    int status = PerformReadJson(obj->GetRESTURI(), entity);
    if (status == 200 && entity.is_object()) {
        obj->SetDBDataJson(entity);
        obj->SetAuditDataJson(entity);
        RememberCopy(obj);
        NoteVersion(obj, entity);
    }
    return status;
}

int TQVRESTModule::ExistsRESTObject(IQV_RESTObject* obj)
{
    if (!obj)
        return 0;
    const std::string uri = obj->GetRESTURI();
    if (!FOnline || uri.empty())
        return 404;
    return int(PerformRESTRequest("GET", uri, {}, kReadTimeout).Status);
}

void TQVRESTModule::MarkModified(IQV_RESTObject* obj)
{
    if (!obj || Skipped())
        return;
    Enqueue(obj);
    if (!FOpenAction)
        return;
    // An object whose unsent writes belong to another action joins the two.
    const uint64_t had = ActionOf(obj);
    if (had) {
        for (auto& [o, action] : FAction)
            if (action == had)
                action = FOpenAction;
        for (auto& [uri, action] : FUndeletedAction)
            if (action == had)
                action = FOpenAction;
    }
    FAction[obj] = FOpenAction;
}

void TQVRESTModule::BeginAction()
{
    if (FActionDepth++ == 0)
        FOpenAction = ++FLastAction;
}

void TQVRESTModule::EndAction()
{
    if (FActionDepth == 0 || --FActionDepth > 0)
        return;
    // A single write is no action of several: it is stored or refused on its own.
    const auto open = [&](const auto& a) { return a.second == FOpenAction; };
    const auto count = std::count_if(FAction.begin(), FAction.end(), open) +
                       std::count_if(FUndeletedAction.begin(), FUndeletedAction.end(), open);
    if (count == 1) {
        std::erase_if(FAction, open);
        std::erase_if(FUndeletedAction, open);
    }
    FOpenAction = 0;
}

void TQVRESTModule::Enqueue(IQV_RESTObject* obj)
{
    std::string uri = obj->GetRESTURI();
    if (uri.empty())
        return; // not on the service yet: CreateRESTObject puts it there
    if (std::find(FUncreated.begin(), FUncreated.end(), obj) != FUncreated.end())
        return; // its create waits and sends the object as it is then
    std::string key = LowerKey(uri);
    std::lock_guard lock(FQueueLock);
    auto [it, added] = FModifiedQueue.try_emplace(key);
    if (added)
        FQueueOrder.push_back(key);
    it->second = {std::move(uri), obj, ++FGeneration, nullptr, false, nullptr};
}

void TQVRESTModule::ObjectFreed(IQV_RESTObject* obj)
{
    if (!obj)
        return;
    {
        std::lock_guard lock(FQueueLock);
        for (auto it = FModifiedQueue.begin(); it != FModifiedQueue.end();)
            it = it->second.FObject == obj ? FModifiedQueue.erase(it) : std::next(it);
    }
    // The running batch only carries JSON; its answer must not reach the object.
    for (TQueuedChange& c : FInFlight)
        if (c.FObject == obj)
            c.FObject = nullptr;
    for (std::vector<TRefusedChange>* list : {&FRefused, &FDiscarding})
        for (TRefusedChange& r : *list)
            if (r.FObject == obj)
                r.FObject = nullptr;
    Created(obj);
    std::erase(FLeaveSoon, obj);
    FAction.erase(obj);
    FLastCopy.erase(obj);
    FVersion.erase(obj);
    FCreateBase.erase(obj);
    FRefusedCreate.erase(obj);
    FUnanswered.erase(obj);
}

size_t TQVRESTModule::QueuedCount() const
{
    std::lock_guard lock(FQueueLock);
    return FModifiedQueue.size() + FUncreated.size() + FUndeleted.size();
}

void TQVRESTModule::Requeue(const TQueuedChange& c)
{
    std::string key = LowerKey(c.FURI);
    std::lock_guard lock(FQueueLock);
    auto [it, added] = FModifiedQueue.try_emplace(key, c);
    if (added)
        FQueueOrder.push_back(key);
    // else a newer change of the object is queued and goes out instead
}

void TQVRESTModule::LeaveRefusedCreates()
{
    while (!FLeaveSoon.empty()) {
        IQV_RESTObject* obj = FLeaveSoon.back();
        FLeaveSoon.pop_back();
        const std::string key = LowerKey(obj->GetRESTURI());
        if (!AsOwnChange([&] { return obj->LeaveUnstored(); }))
            FGivenUp.push_back(key);
        if (IQVEventHost* h = GetEventHost()) {
            h->NotifySeatListChange(true);
            h->NotifyGuestListChange(false);
        }
    }
}

void TQVRESTModule::ApplicationIdle()
{
    LeaveRefusedCreates();
    ApplyPersistResults();
    TellGuestsSeatedElsewhere();
    if (!HostInImport())
        ExecPersistModified();
}

void TQVRESTModule::WaitPersistModified()
{
    if (FTask.joinable())
        FTask.join();
    LeaveRefusedCreates();
    ApplyPersistResults();
    TellGuestsSeatedElsewhere();
}

void TQVRESTModule::ReadAgainLater(const std::string& uri)
{
    const size_t paren = uri.find('(');
    if (paren == std::string::npos || paren == 0)
        return;
    const std::string entity = LowerKey(uri.substr(0, paren));
    FReadAgain.insert(entity);
    // A guest's removal takes her seats, tickets and relations with it here and on the
    // service alike: refused, the service keeps them, and this run reads them again.
    if (entity == "guests")
        for (const char* with : {"seatings", "tickets", "guestrelations"})
            FReadAgain.insert(with);
}

void TQVRESTModule::ListReadAgain(const std::string& entity)
{
    const std::string key = LowerKey(entity);
    FReadAgain.erase(key);
    FReadAgain.erase(key + "s");
}

void TQVRESTModule::RemovalMetNoRow(const std::string& uri, const nlohmann::ordered_json& seen)
{
    if (!seen.is_object() || !SameText(uri.substr(0, uri.find('(')), "Seatings"))
        return;
    FRemovalsMetNoRow.emplace_back(uri, seen);
}

void TQVRESTModule::TellGuestsSeatedElsewhere()
{
    // Asked only once this run's own seatings are on the service: a guest this planner
    // seated again meanwhile sits on a row of this login's.
    if (FRemovalsMetNoRow.empty() || FPersistModifiedLock || QueuedCount() > 0 || !FUndeleted.empty() ||
        !FOnline)
        return;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> met = std::move(FRemovalsMetNoRow);
    FRemovalsMetNoRow.clear();
    std::vector<std::string> refused;
    for (const auto& [uri, seen] : met) {
        const TGUID event = RESTStringToGUIDOrEmpty(JSONFieldToText(seen, "FK_event_ID"));
        const TGUID guest = RESTStringToGUIDOrEmpty(JSONFieldToText(seen, "FK_person_ID"));
        if (event.IsEmpty() || guest.IsEmpty())
            continue;
        const nlohmann::ordered_json found =
            MakeRESTQueryJson("Seatings", "$filter=FK_event_ID eq " + GUIDToODataLiteral(event) +
                                              " and FK_person_ID eq " + GUIDToODataLiteral(guest));
        const nlohmann::ordered_json* rows = nullptr;
        if (found.is_object() && found.contains("d") && found["d"].is_object() && found["d"].contains("results") &&
            found["d"]["results"].is_array())
            rows = &found["d"]["results"];
        if (!rows) {
            TQVLogger::Log("where the guest of " + uri + " sits now is not known: the online service did not answer");
            continue;
        }
        // She sits where this login seated her, or nowhere: the removal holds.
        const bool ours = std::any_of(rows->begin(), rows->end(), [&](const nlohmann::ordered_json& row) {
            const std::string by = JSONFieldToText(row, row.contains("Modified_by") ? "Modified_by" : "Created_by");
            return !by.empty() && UpperAscii(by) == FUserName;
        });
        if (ours || rows->empty())
            continue;
        Refuse({uri, nullptr, 0, nullptr, false, nullptr},
               {412, nullptr, "another user seated the guest elsewhere on the online service since; she stays there"},
               seen);
        refused.push_back(uri);
    }
    if (!refused.empty())
        TellRefused(refused.back());
}

namespace {
using TSnapshotPart = TBatchPart;
} // namespace

void TQVRESTModule::ExecPersistModified()
{
    if (IQVEventSyncHost* sh = GetEventSyncHost(); sh && sh->IsExiting())
        return;
    if (FFailures > 0 && std::chrono::steady_clock::now() < FNextTry)
        return;
    StartPersistTask();
}

static void SendActionsRefusedForDataPartByPart(const TRESTClient& client, const std::vector<TBatchPart>& parts,
                                                long timeoutMs, std::vector<TBatchResult>& results)
{
    // One row the service cannot hold (a value too long) refuses the whole action: the
    // action's other rows are not at fault and go alone, so only that row is refused. A
    // refusal of the action's sense (a row gone, a version conflict, a key met twice)
    // stays the action's as one.
    std::map<uint64_t, std::vector<size_t>> actions;
    for (size_t i = 0; i < parts.size() && i < results.size(); ++i)
        if (parts[i].FAction)
            actions[parts[i].FAction].push_back(i);
    for (const auto& [action, members] : actions) {
        const int status = results[members[0]].FStatus;
        if (members.size() < 2 || (status != 400 && status != 422) ||
            std::any_of(members.begin(), members.end(), [&](size_t i) { return results[i].FStatus != status; }))
            continue;
        for (const size_t i : members) {
            std::vector<TBatchResult> answers;
            std::string e;
            ExecuteBatchParts(client, {parts[i]}, timeoutMs, answers, e);
            results[i] = answers.empty() ? TBatchResult{} : answers[0];
        }
    }
}

void TQVRESTModule::StartPersistTask()
{
    // An open user action (a question asked in its middle) sends nothing of it yet.
    if (FPersistModifiedLock || !FOnline || FActionDepth > 0)
        return;
    if (IQVEventHost* h = GetEventHost(); h && (h->IsLoading() || h->IsSyncing()))
        return;
    // The snapshot is taken here, on the user-interface thread: the task never
    // touches a model object.
    std::vector<TSnapshotPart> parts;
    {
        std::lock_guard lock(FQueueLock);
        std::unique_ptr<TGenericDataSet> store;
        // Creates that failed go first, with the object's data as it is now: a later
        // change of such an object goes in its POST.
        // Removals go before creates: a create may take the address of a removed row.
        for (const std::string& uri : FUndeleted) {
            // Another run may have given the row a new content meanwhile (a seat to
            // another guest): the removal names the version it removes.
            auto it = FUndeletedVersion.find(LowerKey(uri));
            const int64_t version = it == FUndeletedVersion.end() ? 0 : it->second;
            auto action = FUndeletedAction.find(LowerKey(uri));
            const uint64_t a = action == FUndeletedAction.end() ? 0 : action->second;
            parts.push_back({"DELETE", uri, nullptr, Versioned(version), {}, a});
            FInFlight.push_back({uri, nullptr, ++FGeneration, nullptr, false, nullptr, true, version, a});
        }
        FUndeleted.clear();
        std::vector<IQV_RESTObject*> posted;
        std::vector<IQV_RESTObject*> creates = std::move(FUncreated);
        FUncreated.clear();
        // Named objects first: a row naming one posted in this batch waits for its answer.
        std::stable_sort(creates.begin(), creates.end(), [&](IQV_RESTObject* x, IQV_RESTObject* y) {
            return NamingRank(TypeName(x->GetRESTEntity())) < NamingRank(TypeName(y->GetRESTEntity()));
        });
        for (IQV_RESTObject* o : creates) {
            const std::string entity = o->GetRESTEntity();
            if (!EntityType(entity)) {
                TQVLogger::Log("the online service declares no entity " + entity);
                continue;
            }
            if (NamesUnstored(o, posted)) {
                FUncreated.push_back(o); // held: what names it waits too
                continue;
            }
            o->GetDBData(store);
            TQueuedChange c{o->GetRESTURI(), o, ++FGeneration, GetEntityJSONDataForUpdate(*store, entity), true,
                            GetEntityJSONData(*store, entity)};
            c.FAction = ActionOf(o);
            parts.push_back({"POST", o->GetRESTCreateURI(), c.FPosted, {}, CreateID(o), c.FAction});
            FInFlight.push_back(std::move(c));
            posted.push_back(o);
        }
        std::vector<std::string> waiting; // changes naming an object not stored yet
        for (const std::string& key : FQueueOrder) {
            auto it = FModifiedQueue.find(key);
            if (it == FModifiedQueue.end())
                continue;
            TQueuedChange& c = it->second;
            // A create to send carries the object as it is then.
            if (std::find(posted.begin(), posted.end(), c.FObject) != posted.end() ||
                std::find(FUncreated.begin(), FUncreated.end(), c.FObject) != FUncreated.end())
                continue;
            if (NamesUnstored(c.FObject, posted)) {
                waiting.push_back(key);
                continue;
            }
            const std::string entity = c.FObject->GetRESTEntity();
            if (!EntityType(entity)) {
                TQVLogger::Log("the online service declares no entity " + entity);
                continue;
            }
            c.FObject->GetDBData(store);
            c.FSent = ChangedProperties(c.FObject, GetEntityJSONDataForUpdate(*store, entity));
            if (c.FSent.empty()) {
                c.FObject->SetModified(false); // the service holds all of it already
                continue;
            }
            // A row this run held names its version, or none any row holds when that was
            // lost; an object this run never held (a role file's roles replacing the
            // service's) is written as before versions, as the planner asked.
            c.FVersion = KnownVersion(c.FObject);
            c.FAction = ActionOf(c.FObject);
            parts.push_back({"MERGE", c.FURI, c.FSent,
                             VersionLost(c.FObject) ? Versioned(c.FVersion) : IfMatchText(c.FVersion), {}, c.FAction});
            FInFlight.push_back(c);
        }
        std::erase_if(FModifiedQueue, [&](const auto& q) {
            return std::find(waiting.begin(), waiting.end(), q.first) == waiting.end();
        });
        FQueueOrder = std::move(waiting);
    }
    if (parts.empty()) {
        // What failed before has reached the service another way (a list's sync).
        if (FUnsent) {
            FUnsent = false;
            FFailures = 0;
            if (OnUnsentChanges && !HasUnsentChanges())
                OnUnsentChanges({}, {});
        }
        return;
    }
    // A value longer than the service holds is refused here as the service would refuse
    // it, and never sent: the planner keeps the row, is told, and the rest of its action
    // goes without it.
    std::vector<TBatchResult> unfit(parts.size());
    for (size_t i = 0; i < parts.size() && i < FInFlight.size(); ++i)
        if (IQV_RESTObject* o = FInFlight[i].FObject; o && parts[i].FMethod != "DELETE")
            if (std::string why = TooLongForService(o->GetRESTEntity(), parts[i].FJson); !why.empty())
                unfit[i] = {400, nullptr, std::move(why)};
    FPersistModifiedLock = true;
    FTaskDone = false;
    FTask = std::jthread([this, client = RESTClient1, all = std::move(parts), unfit = std::move(unfit),
                          timeout = BatchTimeoutMs] {
        std::vector<TBatchPart> parts;
        std::vector<size_t> at; // the index in all of each part sent
        for (size_t i = 0; i < all.size(); ++i)
            if (unfit[i].FStatus == 0) {
                parts.push_back(all[i]);
                at.push_back(i);
            }
        std::vector<TBatchResult> results;
        std::string error;
        bool ok = parts.empty();
        try {
            std::vector<TBatchSpan> failed;
            if (!parts.empty())
                ok = ExecuteBatchParts(client, parts, timeout, results, error, &failed);
            if (!ok)
                SendRefusedChangeSetsPartByPart(client, parts, timeout, results, failed);
            if (!ok)
                SendActionsRefusedForDataPartByPart(client, parts, timeout, results);
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::vector<TBatchResult> answers = unfit;
        for (size_t k = 0; k < at.size() && k < results.size(); ++k)
            answers[at[k]] = std::move(results[k]);
        FTaskResults = std::move(answers);
        FTaskResults.resize(all.size());
        FTaskOk = ok;
        FTaskError = error;
        FTaskDone = true;
        if (OnPersistFinished)
            OnPersistFinished();
    });
}

void TQVRESTModule::RememberCopy(IQV_RESTObject* obj)
{
    if (!obj)
        return;
    const std::string entity = obj->GetRESTEntity();
    if (!EntityType(entity))
        return;
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    FLastCopy[obj] = GetEntityJSONDataForUpdate(*data, entity);
    FUnanswered.erase(obj); // the row as stored: a lost write is in it or not
}

nlohmann::ordered_json TQVRESTModule::ChangedProperties(IQV_RESTObject* obj,
                                                        const nlohmann::ordered_json& update) const
{
    auto it = FLastCopy.find(obj);
    if (it == FLastCopy.end())
        return update;
    // A write whose answer was lost may be stored: a value changed back since goes too.
    auto lost = FUnanswered.find(obj);
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (auto p = update.begin(); p != update.end(); ++p)
        if (!it->second.contains(p.key()) || !SameJsonValue(p.value(), it->second[p.key()]) ||
            (lost != FUnanswered.end() && lost->second.contains(p.key()) &&
             !SameJsonValue(p.value(), lost->second[p.key()])))
            out[p.key()] = p.value();
    // Columns that hold one value between them go out together: merged with another
    // run's change of the other one they would say confirmed and cancelled at once (a
    // guest's or group's state), or name a room twice over (its plan carries its name).
    static const char* const kTogether[][2] = {
        {"Confirmed", "Cancelled"}, {"CONFIRMED", "CANCELLED"}, {"Layout_name", "Layout_data"}};
    for (const auto& pair : kTogether)
        if ((out.contains(pair[0]) || out.contains(pair[1])) && update.contains(pair[0]) && update.contains(pair[1]))
            for (const char* name : pair)
                out[name] = update[name];
    return out;
}

void TQVRESTModule::MergeIntoCopy(IQV_RESTObject* obj, const nlohmann::ordered_json& sent)
{
    // Without a copy the whole row was sent; the object may have changed since.
    auto it = FLastCopy.find(obj);
    if (it == FLastCopy.end()) {
        FLastCopy[obj] = sent;
        return;
    }
    for (auto p = sent.begin(); p != sent.end(); ++p)
        it->second[p.key()] = p.value();
}

std::string TQVRESTModule::ObjectText(IQV_RESTObject* obj, const std::string& uri,
                                      const nlohmann::ordered_json& held) const
{
    std::unique_ptr<TGenericDataSet> data;
    if (obj)
        obj->GetDBData(data);
    auto copy = obj ? FLastCopy.find(obj) : FLastCopy.end();
    const nlohmann::ordered_json* last = copy != FLastCopy.end() ? &copy->second : nullptr;
    // The object's own value, else the service's row as this run last held it.
    auto values = [&](const std::string& name) {
        std::vector<std::string> v;
        if (data)
            v.push_back(data->GetField(name));
        if (last && last->is_object())
            v.push_back(JSONFieldToText(*last, name));
        if (held.is_object())
            v.push_back(JSONFieldToText(held, name));
        return v;
    };
    auto field = [&](const std::string& name) {
        for (const std::string& v : values(name))
            if (!v.empty())
                return v;
        return std::string();
    };
    auto shortened = [](std::string v) { return v.size() > 60 ? v.substr(0, 57) + "..." : v; };
    // A row with no object here is named by its set ("Seatings" holds a "Seating").
    std::string entity = obj ? obj->GetRESTEntity() : uri.substr(0, uri.find('('));
    if (!obj && entity.size() > 1 && entity.back() == 's')
        entity.pop_back();
    IQVEventHost* h = GetEventHost();
    IQVEvent* ev = h ? h->GetOpenEvent() : nullptr;
    if (SameText(entity, "Seating")) {
        // A seating is the guest on a seat, as the room view names both.
        auto key = [&](const std::string& name) {
            std::vector<std::string> texts = values(name);
            // A seating gone here still names its seat in its address.
            const std::string in = name + "=guid'";
            if (const size_t at = uri.find(in); at != std::string::npos)
                texts.push_back(uri.substr(at + in.size(), uri.find('\'', at + in.size()) - at - in.size()));
            for (const std::string& text : texts) {
                TGUID id = RESTStringToGUIDOrEmpty(text);
                if (id.IsEmpty())
                    TryBracedTextToGUID(text, id);
                if (!id.IsEmpty())
                    return id;
            }
            return TGUID{};
        };
        const TGUID person = key("FK_person_ID");
        const TGUID seatKey = key("FK_seat_ID");
        TQV_Guest* guest = ev && !person.IsEmpty() ? ev->GetGuest(person) : nullptr;
        auto* seating = ev ? dynamic_cast<IQVEventSeating*>(ev->GetSeating()) : nullptr;
        TQV_Seat* seat = seating && !seatKey.IsEmpty() ? seating->SeatByGuid(seatKey) : nullptr;
        const std::string who = guest ? shortened(guest->GetGuestName()) : std::string();
        const std::string where = seat ? seat->GetDisplayName() : std::string();
        if (!who.empty() || !where.empty())
            return entity + (who.empty() ? "" : " \"" + who + "\"") + (where.empty() ? "" : " (" + where + ")");
        return uri;
    }
    if (auto* named = dynamic_cast<TQV_GuestBase*>(obj); named && !named->GetGuestName().empty())
        return entity + " \"" + shortened(named->GetGuestName()) + "\"";
    // The names the user knows the object by.
    std::string names;
    const nlohmann::ordered_json* keys = last ? last : held.is_object() ? &held : nullptr;
    if (keys && keys->is_object())
        for (auto p = keys->begin(); p != keys->end(); ++p) {
            if (LowerKey(p.key()).find("name") == std::string::npos)
                continue;
            const std::string v = field(p.key());
            if (!v.empty())
                names += (names.empty() ? "" : " ") + shortened(v);
        }
    return names.empty() || entity.empty() ? uri : entity + " \"" + names + "\"";
}

void TQVRESTModule::Refuse(const TQueuedChange& c, const TBatchResult& r, const nlohmann::ordered_json& held)
{
    FRefusedCreate.erase(c.FObject);
    TRefusedChange refused{c.FURI, c.FObject, r.FStatus, ObjectText(c.FObject, c.FURI, held), r.FMessage};
    if (r.FStatus == 404 && !c.FCreate)
        refused.FReason = "another user deleted it on the online service";
    else if (refused.FReason.empty())
        refused.FReason = "the online service answered " + std::to_string(r.FStatus);
    TQVLogger::Log("the online service refused the change of " + c.FURI + " (" + std::to_string(r.FStatus) +
                   "): " + refused.FReason);
    auto same = std::find_if(FRefused.begin(), FRefused.end(),
                             [&](const TRefusedChange& x) { return SameText(x.FURI, c.FURI); });
    // A later change of a create refused before is refused on no stored row either.
    refused.FCreate = c.FCreate || (same != FRefused.end() && same->FCreate);
    if (same != FRefused.end())
        *same = std::move(refused);
    else
        FRefused.push_back(std::move(refused));
}

bool TQVRESTModule::Told(const IQV_RESTObject* obj) const
{
    return std::any_of(FRefused.begin(), FRefused.end(), [&](const TRefusedChange& r) { return r.FObject == obj; });
}

bool TQVRESTModule::WrittenSinceRefused(IQV_RESTObject* obj) const
{
    auto it = FRefusedCreate.find(obj);
    return it != FRefusedCreate.end() && it->second != CurrentEntityJSON(obj);
}

void TQVRESTModule::GiveUpRefused(IQV_RESTObject* obj, const std::string& uri, const TBatchResult& r,
                                  const nlohmann::ordered_json& held)
{
    TQVLogger::Log("the online service refused the change of " + uri + " (" + std::to_string(r.FStatus) +
                   "): " + RefusalReason(r));
    NoticeShownAsStored(ObjectText(obj, uri, held), r);
    ReadAgainLater(uri);
    if (!obj)
        return;
    std::erase(FUncreated, obj);
    FCreateBase.erase(obj);
    FCreateID.erase(obj);
    FUnanswered.erase(obj);
    std::erase_if(FRefused, [&](const TRefusedChange& x) { return x.FObject == obj; });
    TAuditData audit;
    obj->GetAuditData(audit);
    const int status = ReadRESTObject(obj);
    if (status == 200 || status == 404)
        obj->SetModified(false);
    // Never stored: it leaves here too, at once where its owner lets it, else with the next
    // poll. What its leaving changes here (a guest on the role falls back to none) is this
    // run's own change, sent though a poll met the refusal.
    if (status == 404 && audit.TsCreate == 0) {
        if (FApplying || (obj == FCreating && !obj->MayLeaveInItsCreate()))
            FLeaveSoon.push_back(obj);
        else if (!AsOwnChange([&] { return obj->LeaveUnstored(); }))
            FGivenUp.push_back(LowerKey(uri));
    }
    if (IQVEventHost* h = GetEventHost()) {
        h->NotifySeatListChange(true);
        h->NotifyGuestListChange(false);
    }
}

bool TQVRESTModule::StoredByThisRun(const nlohmann::ordered_json& stored,
                                    const nlohmann::ordered_json& posted) const
{
    if (auto by = stored.is_object() ? stored.find("Created_by") : stored.end();
        by != stored.end() && (!by->is_string() || UpperAscii(by->get<std::string>()) != FUserName))
        return false;
    return HoldsWhatWasPosted(stored, posted);
}

bool TQVRESTModule::TakenAsCreated(IQV_RESTObject* obj, const nlohmann::ordered_json& stored,
                                   const nlohmann::ordered_json& now)
{
    if (!HoldsWhatWasPosted(stored, now))
        return false;
    // A property the object leaves out it holds empty (its create stores it so): a row
    // holding something there (a ticket scanned at the door) is another's.
    if (const TRESTEntityMetadata* e = EntityType(obj->GetRESTEntity()))
        for (const TRESTPropertyMetadata& p : e->Properties()) {
            if (IsAuditField(p.FName) || now.contains(p.FName) || !stored.contains(p.FName))
                continue;
            TRESTPropertyMetadata required = p;
            required.FNullable = false;
            const nlohmann::ordered_json& v = stored[p.FName];
            if (!v.is_null() && !SameJsonValue(v, EmptyPropertyJson(required)))
                return false;
        }
    Created(obj);
    FCreateBase.erase(obj);
    obj->SetAuditDataJson(stored);
    obj->SetModified(false);
    RememberCopy(obj);
    NoteVersion(obj, stored);
    std::erase_if(FRefused, [&](const TRefusedChange& r) { return r.FObject == obj; });
    return true;
}

nlohmann::ordered_json TQVRESTModule::CurrentEntityJSON(IQV_RESTObject* obj) const
{
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    return GetEntityJSONData(*data, obj->GetRESTEntity());
}

bool TQVRESTModule::HoldsWhatWasPosted(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& posted)
{
    if (!stored.is_object() || !posted.is_object())
        return false;
    for (auto p = posted.begin(); p != posted.end(); ++p) {
        if (IsAuditField(p.key()) || p.key() == "__resturi")
            continue;
        if (!stored.contains(p.key()) || !SameStoredValue(stored[p.key()], p.value()))
            return false;
    }
    return true;
}

bool TQVRESTModule::CreatedByThisLogin(const nlohmann::ordered_json& stored) const
{
    auto by = stored.is_object() ? stored.find("Created_by") : stored.end();
    return by != stored.end() && by->is_string() && UpperAscii(by->get<std::string>()) == FUserName;
}

void TQVRESTModule::CreatedEarlier(IQV_RESTObject* obj, const nlohmann::ordered_json& stored)
{
    Created(obj);
    obj->SetAuditDataJson(stored);
    auto base = FCreateBase.find(obj);
    // Another run wrote the row since this run's create made it: that version is none
    // this run wrote, and a change made here must not go over it unseen.
    if (base != FCreateBase.end() && !StoredByThisRun(stored, base->second))
        FVersion[obj] = -1;
    else
        NoteVersion(obj, stored);
    if (base != FCreateBase.end()) {
        FLastCopy[obj] = base->second;
        FCreateBase.erase(base);
    } else
        RememberCopy(obj);
    std::erase_if(FRefused, [&](const TRefusedChange& r) { return r.FObject == obj; });
    Enqueue(obj);
}

const std::string& TQVRESTModule::CreateID(IQV_RESTObject* obj)
{
    std::string& id = FCreateID[obj];
    if (id.empty())
        id = GUIDToRESTString(TGUID::NewGUID());
    return id;
}

int TQVRESTModule::CreateStoredEarlier(IQV_RESTObject* obj)
{
    const std::string uri = obj->GetRESTURI();
    nlohmann::ordered_json stored;
    const int readStatus = PerformReadJson(uri, stored);
    const bool read = readStatus == 200 && stored.is_object();
    if (!read && readStatus != 404) {
        Uncreated(obj); // asked again with the next batch, under the same id
        return -1;
    }
    // What the planner changed since the send that was stored.
    bool changedSince = false;
    auto base = FCreateBase.find(obj);
    if (const std::string entity = obj->GetRESTEntity(); base != FCreateBase.end() && EntityType(entity)) {
        std::unique_ptr<TGenericDataSet> data;
        obj->GetDBData(data);
        const nlohmann::ordered_json now = GetEntityJSONDataForUpdate(*data, entity);
        for (auto p = now.begin(); p != now.end() && !changedSince; ++p)
            changedSince = !base->second.contains(p.key()) || !SameJsonValue(base->second[p.key()], p.value());
    }
    Created(obj);
    std::erase_if(FRefused, [&](const TRefusedChange& r) { return r.FObject == obj; });
    if (read && changedSince && CreatedByThisLogin(stored)) {
        CreatedEarlier(obj, stored); // the change goes onto the row, or is told
        return 0;
    }
    FCreateBase.erase(obj);
    if (read) {
        // Another planner's row may hold the address by now: a change made here since
        // is lost, and told.
        if (changedSince) {
            CreateConflict({uri, obj, 0, nullptr, true, nullptr}, stored);
            return 1;
        }
        ShowStoredRow(obj, stored);
        return 0;
    }
    // Another planner removed the row since: stored once, it goes at the next poll,
    // which reads its list whatever the trackers say.
    const int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    obj->SetAuditDataJson({{"Ts_create", "/Date(" + std::to_string(nowMs) + ")/"}, {"Ts_modif", "/Date(0)/"}});
    FVersion[obj] = -1;
    ReadAgainLater(uri);
    if (changedSince) {
        Refuse({uri, obj, 0, nullptr, false, nullptr}, {404, nullptr, {}});
        return 1;
    }
    obj->SetModified(false);
    return 0;
}

void TQVRESTModule::NoteVersion(IQV_RESTObject* obj, const nlohmann::ordered_json& entity)
{
    if (!obj || !entity.is_object() || !entity.contains("Ts_modif"))
        return;
    if (const int64_t v = RowVersion(entity))
        FVersion[obj] = v;
}

int64_t TQVRESTModule::KnownVersion(IQV_RESTObject* obj)
{
    if (!obj)
        return 0;
    auto it = FVersion.find(obj);
    if (it != FVersion.end() && it->second < 0)
        return 0; // a row this run has not seen
    // The object's own stamp is of the row it last took (an event file's, or one read
    // elsewhere); the later of both.
    TAuditData audit;
    obj->GetAuditData(audit);
    return std::max(it == FVersion.end() ? 0 : it->second, audit.TsCreate != 0 ? audit.TsModif : 0);
}

bool TQVRESTModule::VersionLost(IQV_RESTObject* obj)
{
    if (KnownVersion(obj))
        return false;
    auto it = FVersion.find(obj);
    return (it != FVersion.end() && it->second < 0) || FLastCopy.contains(obj);
}

nlohmann::ordered_json TQVRESTModule::SeenRow(IQV_RESTObject* obj) const
{
    if (!obj || !EntityType(obj->GetRESTEntity()))
        return nullptr;
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    return GetFullEntityJSONData(*data, obj->GetRESTEntity(), false);
}

int TQVRESTModule::RemoveUnseenRow(IQV_RESTObject* obj, const std::string& uri, const nlohmann::ordered_json& seen)
{
    nlohmann::ordered_json stored;
    const int read = PerformReadJson(uri, stored);
    if (read == 404)
        return 404;
    if (read != 200 || !stored.is_object())
        return read == 200 ? 502 : read;
    int status = 412;
    if (SameEntity(stored, seen))
        status = PerformDelete(uri, Versioned(RowVersion(stored)));
    if (status == 412)
        ChangedElsewhere(obj, uri, nullptr, true, seen);
    return status;
}

bool TQVRESTModule::CreateOnItsWay(const std::string& uri) const
{
    if (!FPersistModifiedLock || uri.empty())
        return false;
    return std::any_of(FInFlight.begin(), FInFlight.end(),
                       [&](const TQueuedChange& c) { return c.FCreate && SameText(c.FURI, uri); });
}

bool TQVRESTModule::NamesUnstored(IQV_RESTObject* obj, const std::vector<IQV_RESTObject*>& posting)
{
    if (FUncreated.empty() && FLeaveSoon.empty() && posting.empty() && FRefused.empty() && !FPersistModifiedLock)
        return false;
    const std::string entity = obj->GetRESTEntity();
    if (!EntityType(entity))
        return false;
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    const nlohmann::ordered_json json = GetEntityJSONData(*data, entity);
    std::vector<std::pair<const char*, std::string>> named; // type, bare GUID
    for (const TNamedKey& k : kNamedKeys)
        if (auto it = json.find(k.FField); it != json.end() && it->is_string()) {
            // The bare GUID, however the field writes it ("{...}", "guid'...'").
            std::string id = LowerKey(it->get<std::string>());
            std::erase_if(id, [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)) && c != '-'; });
            if (id.size() == 36)
                named.emplace_back(k.FType, std::move(id));
        }
    if (named.empty())
        return false;
    auto unstored = [&](IQV_RESTObject* o) {
        if (!o || o == obj)
            return false;
        const std::string type = TypeName(o->GetRESTEntity());
        const std::string uri = LowerKey(o->GetRESTURI());
        return std::any_of(named.begin(), named.end(), [&](const auto& n) {
            return SameText(type, n.first) && uri.find(n.second) != std::string::npos;
        });
    };
    // A create the service refused and the planner keeps: it is not stored either. (A
    // refused change of a stored row that this run never read names a stored object.)
    auto keptRefusal = [&](const TRefusedChange& r) {
        if (!r.FCreate || !unstored(r.FObject))
            return false;
        TAuditData audit;
        r.FObject->GetAuditData(audit);
        return audit.TsCreate == 0;
    };
    if (std::any_of(FUncreated.begin(), FUncreated.end(), unstored) ||
        std::any_of(FLeaveSoon.begin(), FLeaveSoon.end(), unstored) ||
        std::any_of(posting.begin(), posting.end(), unstored) || std::any_of(FRefused.begin(), FRefused.end(), keptRefusal))
        return true;
    return FPersistModifiedLock && std::any_of(FInFlight.begin(), FInFlight.end(), [&](const TQueuedChange& c) {
               return c.FCreate && unstored(c.FObject);
           });
}

bool TQVRESTModule::HeldForUnstored(IQV_RESTObject* obj, bool create)
{
    // Nothing naming a new object goes before its create is stored, whichever road sends
    // it (a create, a change, a poll's list, a whole list): held, a create goes with a
    // later batch and a change stays queued, or either leaves with the object if the
    // service refuses it for good.
    if (!NamesUnstored(obj))
        return false;
    if (!create)
        Enqueue(obj);
    else if (std::find(FUncreated.begin(), FUncreated.end(), obj) == FUncreated.end())
        FUncreated.push_back(obj);
    return true;
}

bool TQVRESTModule::ChangeOnItsWay(const std::string& uri) const
{
    if (!FPersistModifiedLock || uri.empty())
        return false;
    return std::any_of(FInFlight.begin(), FInFlight.end(),
                       [&](const TQueuedChange& c) { return !c.FCreate && !c.FDelete && SameText(c.FURI, uri); });
}

bool TQVRESTModule::OthersTouched(IQV_RESTObject* obj, const nlohmann::ordered_json& stored,
                                  const nlohmann::ordered_json& sent) const
{
    auto copy = FLastCopy.find(obj);
    if (copy == FLastCopy.end())
        return true;
    // The carried text is merged field by field and a member list member by member
    // (MergeCarriedChange), not taken whole.
    const TRESTPropertyMetadata* carrier = CarrierProperty(EntityType(obj->GetRESTEntity()));
    for (auto p = sent.begin(); p != sent.end(); ++p)
        if ((carrier && p.key() == carrier->FName) || MemberListProperty(p.key()))
            continue;
        else if (!stored.contains(p.key()))
            return true;
        else if (SameJsonValue(stored[p.key()], p.value()))
            continue; // the row holds this change already: its answer was lost, nothing is overwritten
        else if (auto lost = FUnanswered.find(obj); lost != FUnanswered.end() && lost->second.contains(p.key()) &&
                                                   SameJsonValue(stored[p.key()], lost->second[p.key()]))
            continue; // an earlier change of this run whose answer was lost
        else if (!copy->second.contains(p.key()) || !SameJsonValue(stored[p.key()], copy->second[p.key()]))
            return true;
    return false;
}

void TQVRESTModule::ChangedElsewhere(IQV_RESTObject* obj, const std::string& uri, const nlohmann::ordered_json& stored,
                                     bool removal, const nlohmann::ordered_json& held)
{
    Refuse({uri, obj, 0, nullptr, false, nullptr},
           {412, nullptr,
            removal              ? "another user changed it on the online service since; it stays there"
            : stored.is_object() ? "another user changed it on the online service first; this is shown as stored there"
                                 : "another user changed it on the online service first"},
           held);
    if (removal)
        ReadAgainLater(uri);
    if (!obj || removal)
        return;
    if (!stored.is_object()) {
        FVersion[obj] = -1; // not merged onto a row this run has not seen: the poll shows it
        return;
    }
    ShowStoredRow(obj, stored);
}

bool TQVRESTModule::CreateMetRow(IQV_RESTObject* obj, std::vector<std::string>& refused)
{
    const std::string entity = obj->GetRESTEntity();
    if (IsAccount(entity) || !EntityType(entity))
        return false;
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    const nlohmann::ordered_json posted = GetEntityJSONData(*data, entity);
    data.reset();
    const std::string uri = obj->GetRESTURI();
    nlohmann::ordered_json stored;
    const int readStatus = PerformReadJson(uri, stored);
    if (readStatus == 404 && TakeNewNumber(obj, posted)) {
        Uncreated(obj); // the queue sends it with its new number
        std::erase_if(FRefused, [&](const TRefusedChange& x) { return x.FObject == obj; });
        return true;
    }
    if (readStatus != 200 || !stored.is_object())
        return false; // refused as it stands: kept here and told
    if (FCreateBase.contains(obj) && CreatedByThisLogin(stored)) {
        CreatedEarlier(obj, stored); // an earlier send whose answer was lost
        return true;
    }
    if (TakenAsCreated(obj, stored, posted))
        return true;
    CreateConflict({uri, obj, 0, nullptr, true, posted}, stored);
    refused.push_back(uri);
    return true;
}

bool TQVRESTModule::RenumberedChange(IQV_RESTObject* obj, const nlohmann::ordered_json& sent)
{
    if (!sent.is_object() || !sent.contains("Ticket_number") || !TakeNewNumber(obj, sent))
        return false;
    std::erase_if(FRefused, [&](const TRefusedChange& x) { return x.FObject == obj; });
    Enqueue(obj);
    return true;
}

bool TQVRESTModule::TakeNewNumber(IQV_RESTObject* obj, const nlohmann::ordered_json& posted)
{
    auto* ticket = dynamic_cast<TGuestTicketLink*>(obj);
    if (!ticket || ticket->FTicketNumber <= 0 || !ticket->FOwner)
        return false;
    // Renumbered since this create was sent (by the poll or the planner): it goes
    // again with the number it holds now.
    int32_t sent = 0;
    if (posted.is_object() && posted.contains("Ticket_number") &&
        TryTextToInt(JSONFieldToText(posted, "Ticket_number"), sent) && sent != ticket->FTicketNumber)
        return true;
    const int32_t old = ticket->FTicketNumber;
    ticket->FTicketNumber = ticket->FOwner->GetNextTicketNumber();
    if (ticket->FTicketNumber == old)
        return false;
    const TQV_Guest* guest = ticket->FOwner->Event() ? ticket->FOwner->Event()->GetGuest(ticket->GuestID()) : nullptr;
    Notice(Format(GetUILText("PROMPT_TEXTS", "TICKET_RENUMBERED",
                             "Another planner gave the ticket number %d meanwhile: the ticket of %s is number %d now."),
                  old, guest ? guest->GetGuestName() : GUIDToRESTString(ticket->GuestID()), ticket->FTicketNumber));
    return true;
}

void TQVRESTModule::Notice(const std::string& message)
{
    TQVLogger::Log(message);
    if (OnNotice)
        OnNotice(message);
}

int TQVRESTModule::ChangeOnNewerRow(IQV_RESTObject* obj, const std::string& uri, nlohmann::ordered_json& stored)
{
    if (PerformReadJson(uri, stored) != 200 || !stored.is_object()) {
        ChangedElsewhere(obj, uri, nullptr, false);
        stored = nullptr;
        return 412;
    }
    const std::string entity = obj->GetRESTEntity();
    std::unique_ptr<TGenericDataSet> data;
    obj->GetDBData(data);
    nlohmann::ordered_json changed = ChangedProperties(obj, GetEntityJSONDataForUpdate(*data, entity));
    data.reset();
    if (changed.empty())
        return 200; // nothing of this run's is lost: the row as it is
    if (!OthersTouched(obj, stored, changed)) {
        MergeCarriedChange(obj, entity, changed, &stored);
        nlohmann::ordered_json answer;
        const int again =
            PerformUpdateJson(uri, changed, &answer, "MERGE", IfMatchText(RowVersion(stored)));
        if (again == 200 || again == 204) {
            nlohmann::ordered_json row = again == 200 && answer.is_object() ? PreparedEntity(answer) : nullptr;
            if (!row.is_object() || !row.contains("Ts_modif"))
                if (PerformReadJson(uri, row) != 200 || !row.is_object())
                    return 0; // stored, not read back: the next poll reads it
            stored = std::move(row);
            return 200;
        }
        if (again != 412) {
            stored = nullptr;
            return again;
        }
        if (PerformReadJson(uri, stored) != 200 || !stored.is_object())
            stored = nullptr;
    }
    ChangedElsewhere(obj, uri, stored, false);
    return 412;
}

void TQVRESTModule::SettleRefusedVersions(const std::vector<TBatchPart>& parts, std::vector<IQV_RESTObject*>& sent,
                                          std::vector<TBatchResult>& results, std::vector<std::string>& refused)
{
    for (size_t i = 0; i < sent.size() && i < results.size() && i < parts.size(); ++i) {
        IQV_RESTObject* obj = sent[i];
        if (!obj || results[i].FStatus != 412 || parts[i].FMethod == "POST" || parts[i].FMethod == "DELETE")
            continue;
        const std::string uri = obj->GetRESTURI();
        nlohmann::ordered_json stored;
        const int status = ChangeOnNewerRow(obj, uri, stored);
        if (status == 200) {
            ShowStoredRow(obj, stored);
            std::erase_if(FRefused, [&](const TRefusedChange& r) { return r.FObject == obj; });
        } else if (status == 412)
            refused.push_back(uri);
        else {
            results[i].FStatus = status ? status : 503;
            continue; // the object keeps its change and goes again
        }
        results[i].FStatus = 200;
        sent[i] = nullptr;
    }
}

void TQVRESTModule::TakeStoredRow(IQV_RESTObject* obj, const nlohmann::ordered_json& stored)
{
    auto* guest = dynamic_cast<TQV_Guest*>(obj);
    const bool seated = guest && guest->GetSeat();
    obj->SetDBDataJson(stored);
    if (seated && !guest->GetSeat() && guest->GetGuestState() == csCancelled)
        Notice(Format(GetUILText("PROMPT_TEXTS", "GUEST_CANCELLED_SEAT_FREED",
                                 "Another planner cancelled %s: the guest's seat is free again."),
                      guest->GetGuestName()));
}

void TQVRESTModule::ShowStoredRow(IQV_RESTObject* obj, const nlohmann::ordered_json& stored)
{
    TakeStoredRow(obj, stored);
    obj->SetAuditDataJson(stored);
    obj->SetModified(false);
    RememberCopy(obj);
    NoteVersion(obj, stored);
    if (IQVEventHost* h = GetEventHost()) {
        h->NotifySeatListChange(true);
        h->NotifyGuestListChange(false);
    }
}

void TQVRESTModule::CreateConflict(const TQueuedChange& c, const nlohmann::ordered_json& stored)
{
    IQV_RESTObject* obj = c.FObject;
    Created(obj);
    FCreateBase.erase(obj);
    FVersion[obj] = -1;
    Refuse(c, {409, nullptr,
               stored.is_object() ? "another user stored it first on the online service; this is shown as stored there"
                                  : "another user stored it first on the online service"});
    if (!stored.is_object())
        return;
    ShowStoredRow(obj, stored);
}

bool TQVRESTModule::HasLocalChange(IQV_RESTObject* obj)
{
    return obj->IsModified() || std::find(FUncreated.begin(), FUncreated.end(), obj) != FUncreated.end() ||
           Told(obj) || Queued(obj);
}

bool TQVRESTModule::Queued(IQV_RESTObject* obj)
{
    for (const TQueuedChange& c : FInFlight)
        if (c.FObject == obj)
            return true;
    std::lock_guard lock(FQueueLock);
    auto it = FModifiedQueue.find(LowerKey(obj->GetRESTURI()));
    return it != FModifiedQueue.end() && it->second.FObject == obj;
}

void TQVRESTModule::Uncreated(IQV_RESTObject* obj, const nlohmann::ordered_json& posted)
{
    if (!obj)
        return;
    if (std::find(FUncreated.begin(), FUncreated.end(), obj) == FUncreated.end())
        FUncreated.push_back(obj);
    if (!FCreateBase.contains(obj)) {
        if (posted.is_object())
            FCreateBase[obj] = posted;
        else if (EntityType(obj->GetRESTEntity())) {
            std::unique_ptr<TGenericDataSet> data;
            obj->GetDBData(data);
            FCreateBase[obj] = GetEntityJSONDataForUpdate(*data, obj->GetRESTEntity());
        }
    }
}

void TQVRESTModule::TellRefused(const std::string& uri)
{
    if (!OnUnsentChanges)
        return;
    std::string message = "the online service refused changes:";
    for (const TRefusedChange& r : FRefused)
        message += "\n" + r.FObjectText + ": " + r.FReason;
    OnUnsentChanges(message, {uri});
}

void TQVRESTModule::Undeleted(const std::string& uri)
{
    if (!RemovalWaits(uri))
        FUndeleted.push_back(uri);
}

bool TQVRESTModule::RemovalWaits(const std::string& uri) const
{
    return std::any_of(FUndeleted.begin(), FUndeleted.end(), [&](const std::string& u) { return SameText(u, uri); });
}

bool TQVRESTModule::HasPendingChanges() const
{
    return FPersistModifiedLock || HasUnsentChanges() || QueuedCount() > 0;
}

void TQVRESTModule::DiscardRefusedChanges()
{
    std::vector<std::string> uris;
    for (const TRefusedChange& r : FRefused)
        uris.push_back(r.FURI);
    DiscardRefusedChanges(uris);
}

void TQVRESTModule::DiscardRefusedChanges(const std::vector<std::string>& uris)
{
    // Reading one back may free another's object (a guest read back cancelled drops her
    // seat): they wait where a freed object is cleared.
    const size_t first = FDiscarding.size();
    std::erase_if(FRefused, [&](TRefusedChange& r) {
        if (std::none_of(uris.begin(), uris.end(), [&](const std::string& u) { return SameText(u, r.FURI); }))
            return false;
        FDiscarding.push_back(std::move(r));
        return true;
    });
    for (size_t i = first; i < FDiscarding.size(); ++i) {
        const std::string uri = FDiscarding[i].FURI;
        IQV_RESTObject* obj = FDiscarding[i].FObject;
        if (!obj) {
            // A refused removal names no object: given up, it goes from the queue whatever
            // it names, and the list shows the service's row at the next poll.
            const std::string key = LowerKey(uri);
            std::erase_if(FUndeleted, [&](const std::string& u) { return SameText(u, uri); });
            FUndeletedVersion.erase(key);
            FUndeletedCopy.erase(key);
            FUndeletedRow.erase(key);
            FUndeletedAction.erase(key);
            ReadAgainLater(uri);
            continue;
        }
        TAuditData audit;
        obj->GetAuditData(audit);
        const int status = ReadRESTObject(obj);
        if (!FDiscarding[i].FObject)
            continue; // its own row read back let it go
        if (status == 200)
            obj->SetModified(false);
        else if (status == 404 && audit.TsCreate == 0 && !uri.empty())
            FLeaveSoon.push_back(obj); // never stored: it goes here too, with what names it
    }
    FDiscarding.resize(first);
    if (!FApplying)
        LeaveRefusedCreates();
    if (OnUnsentChanges && !HasUnsentChanges())
        OnUnsentChanges({}, {});
}

void TQVRESTModule::DiscardUnsentChanges(bool readBack)
{
    WaitPersistModified();
    std::vector<IQV_RESTObject*> dropped;
    {
        std::lock_guard lock(FQueueLock);
        for (const auto& [key, c] : FModifiedQueue)
            if (c.FObject)
                dropped.push_back(c.FObject);
        FModifiedQueue.clear();
        FQueueOrder.clear();
    }
    FUnsent = false;
    FFailures = 0;
    FUncreated.clear();
    FUndeleted.clear();
    FUndeletedVersion.clear();
    FUndeletedCopy.clear();
    FUndeletedRow.clear();
    FUndeletedAction.clear();
    FRemovalsMetNoRow.clear();
    FReadAgain.clear();
    FCreateBase.clear();
    FCreateID.clear();
    FUnanswered.clear();
    if (!readBack) {
        FRefused.clear();
        return;
    }
    for (IQV_RESTObject* o : dropped)
        if (ReadRESTObject(o) == 200)
            o->SetModified(false);
    DiscardRefusedChanges();
}

bool TQVRESTModule::FlushChanges(std::chrono::milliseconds limit, const std::function<bool()>& progress)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ApplyPersistResults();
        if (!FPersistModifiedLock) {
            if (QueuedCount() == 0 || !FOnline)
                break;
            StartPersistTask();
            if (!FPersistModifiedLock)
                break; // nothing could be sent (loading, synchronising)
        }
        if (std::chrono::steady_clock::now() >= deadline || (progress && !progress()))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A failed send is not retried in this wait: its back-off belongs to idle time.
        if (FTaskDone && !FTaskOk) {
            ApplyPersistResults();
            break;
        }
    }
    return !HasPendingChanges();
}

void TQVRESTModule::WriteBack(IQV_RESTObject* obj, const nlohmann::ordered_json& json)
{
    if (json.is_object() && json.contains("Ts_create") && json.contains("Ts_modif"))
        obj->SetAuditDataJson(json);
    obj->SetModified(false);
}

void TQVRESTModule::ApplyPersistResults()
{
    if (!FPersistModifiedLock || !FTaskDone)
        return;
    if (FTask.joinable())
        FTask.join();
    std::vector<TQueuedChange> sent = std::move(FInFlight);
    FInFlight.clear();
    // What leaves takes rows with it (a guest her seat) whose answers come later in sent.
    FApplying = true;
    std::vector<TBatchResult> results = std::move(FTaskResults);
    FPersistModifiedLock = false;
    TQVLogger::Log("");
    TQVLogger::Log("Status: " + std::string(FTaskOk ? "sent" : "failed") + " " + FTaskError);
    bool failed = false;
    std::vector<std::string> refused;
    std::vector<std::string> removedNow; // rows this batch's removals took away only after its creates met them
    std::set<size_t> mergedOnStored;
    ResendActionsOnStoredRows(sent, results, mergedOnStored);
    // A user action answered goes on as no action; one not answered goes again whole.
    std::set<uint64_t> refusedActions;
    std::set<uint64_t> storedActions; // sent again part by part: each part answers for itself
    for (size_t i = 0; i < sent.size(); ++i) {
        const int status = i < results.size() ? results[i].FStatus : 0;
        if (sent[i].FAction && status >= 400 && status < 500)
            refusedActions.insert(sent[i].FAction);
        if (sent[i].FAction && status >= 200 && status < 300)
            storedActions.insert(sent[i].FAction);
        if (sent[i].FAction && status >= 200 && status < 500) {
            FAction.erase(sent[i].FObject);
            if (sent[i].FDelete)
                FUndeletedAction.erase(LowerKey(sent[i].FURI));
        }
    }
    for (const uint64_t action : storedActions)
        refusedActions.erase(action);
    for (size_t i = 0; i < sent.size(); ++i) {
        const TQueuedChange& c = sent[i];
        int status = i < results.size() ? results[i].FStatus : 0;
        if (c.FDelete && refusedActions.contains(c.FAction)) {
            // The row stays on the service with the rest of its action: the poll shows it again.
            const std::string key = LowerKey(c.FURI);
            FUndeletedVersion.erase(key);
            FUndeletedCopy.erase(key);
            auto held = FUndeletedRow.extract(key);
            NoticeShownAsStored(ObjectText(nullptr, c.FURI, held ? held.mapped() : nlohmann::ordered_json()),
                                i < results.size() ? results[i] : TBatchResult{status, nullptr, {}});
            ReadAgainLater(c.FURI);
            continue;
        }
        if (c.FObject && refusedActions.contains(c.FAction)) {
            RefusedWithItsAction(c.FObject, c.FCreate, i < results.size() ? results[i] : TBatchResult{status, nullptr, {}});
            continue;
        }
        if (c.FDelete && status == 412 && c.FVersion == 0) {
            // A row this run held no version of: it goes while it holds what the planner saw.
            const std::string key = LowerKey(c.FURI);
            auto seen = FUndeletedCopy.find(key);
            const int gone = RemoveUnseenRow(nullptr, c.FURI, seen == FUndeletedCopy.end() ? nullptr : seen->second);
            if (gone == 0 || gone >= 500) {
                failed = true;
                Undeleted(c.FURI);
                continue;
            }
            FUndeletedVersion.erase(key);
            FUndeletedCopy.erase(key);
            auto held = FUndeletedRow.extract(key);
            if (gone == 412) {
                refused.push_back(c.FURI);
                ReadAgainLater(c.FURI);
            } else
                removedNow.push_back(c.FURI);
            if (gone == 404 && held)
                RemovalMetNoRow(c.FURI, held.mapped());
            continue;
        }
        if (c.FDelete) {
            if (status < 200 || status >= 500) {
                failed = true;
                Undeleted(c.FURI);
                continue;
            }
            FUndeletedVersion.erase(LowerKey(c.FURI));
            FUndeletedCopy.erase(LowerKey(c.FURI));
            auto held = FUndeletedRow.extract(LowerKey(c.FURI));
            if (status == 404 && held)
                RemovalMetNoRow(c.FURI, held.mapped());
            if ((status >= 200 && status < 300) || status == 404)
                continue; // gone on the service too
            if (status >= 400 && status < 500) {
                Refuse(c, i < results.size() ? results[i] : TBatchResult{status, nullptr, {}},
                       held ? held.mapped() : nlohmann::ordered_json());
                refused.push_back(c.FURI);
                ReadAgainLater(c.FURI);
            } else {
                failed = true;
                Undeleted(c.FURI);
            }
            continue;
        }
        if (!c.FCreate && !c.FDelete && (status == 0 || status >= 500) && RemovalWaits(c.FURI)) {
            // Removed here while a change whose answer was lost was on its way: the row
            // goes while it holds what the planner saw.
            if (auto v = FUndeletedVersion.find(LowerKey(c.FURI)); v != FUndeletedVersion.end() && v->second == c.FVersion &&
                                                                 FUndeletedCopy.contains(v->first))
                v->second = 0;
        }
        if (status >= 200 && status < 300 && RemovalWaits(c.FURI)) {
            // Removed here while on its way: the removal names the row this write made.
            if (auto v = FUndeletedVersion.find(LowerKey(c.FURI));
                v != FUndeletedVersion.end() && v->second == (c.FCreate ? 0 : c.FVersion))
                if (const int64_t made = RowVersion(results[i].FJson)) {
                    v->second = made;
                    FUndeletedCopy.erase(v->first);
                }
        }
        if (c.FCreate && status == 204) {
            // An earlier send of it was stored, its answer lost.
            const int settled = c.FObject ? CreateStoredEarlier(c.FObject) : 0;
            if (settled > 0)
                refused.push_back(c.FURI);
            failed = failed || settled < 0;
            continue;
        }
        if (c.FCreate && (status == 201 || status == 409)) {
            if (!c.FObject)
                continue; // freed meanwhile
            if (status == 201) {
                const nlohmann::ordered_json& answer = results[i].FJson;
                if (answer.is_object()) {
                    const std::string uri = JSONToRESTUri(nlohmann::ordered_json{{"d", answer}});
                    if (!uri.empty())
                        c.FObject->SetRESTURI(uri);
                    if (answer.contains("Ts_create") && answer.contains("Ts_modif"))
                        c.FObject->SetAuditDataJson(answer);
                    NoteVersion(c.FObject, answer);
                }
                FLastCopy[c.FObject] = c.FSent;
                FCreateBase.erase(c.FObject);
            } else {
                nlohmann::ordered_json stored;
                const int readStatus = PerformReadJson(c.FObject->GetRESTURI(), stored);
                const bool read = readStatus == 200 && stored.is_object();
                if (readStatus == 404 && std::any_of(removedNow.begin(), removedNow.end(),
                                                     [&](const std::string& u) { return SameText(u, c.FURI); })) {
                    Uncreated(c.FObject); // it met the row removed just now: sent again as it is
                    continue;
                }
                if (readStatus == 404 && TakeNewNumber(c.FObject, c.FPosted)) {
                    Uncreated(c.FObject); // sent again with its new number
                    continue;
                }
                if (read && TakenAsCreated(c.FObject, stored, CurrentEntityJSON(c.FObject)))
                    continue;
                // A row this login stored: an earlier send whose answer was lost.
                if (!read || !(CreatedByThisLogin(stored) || StoredByThisRun(stored, c.FPosted))) {
                    CreateConflict(c, read ? stored : nullptr);
                    refused.push_back(c.FURI);
                    continue;
                }
                if (!FCreateBase.contains(c.FObject))
                    FCreateBase[c.FObject] = c.FSent;
                CreatedEarlier(c.FObject, stored);
            }
            std::erase_if(FRefused, [&](const TRefusedChange& r) { return r.FObject == c.FObject; });
            continue;
        }
        bool othersMerged = mergedOnStored.contains(i); // the row stored holds another run's part of a merged property
        if (status == 412 && c.FObject) {
            // Another run wrote the row since this run's version: a change of other
            // properties goes again onto its version, one of the same is that run's.
            nlohmann::ordered_json stored, answer;
            bool read = PerformReadJson(c.FURI, stored) == 200 && stored.is_object();
            int again = 412;
            if (read && !OthersTouched(c.FObject, stored, c.FSent)) {
                nlohmann::ordered_json part = c.FSent;
                othersMerged = MergeCarriedChange(c.FObject, c.FObject->GetRESTEntity(), part, &stored);
                again = PerformUpdateJson(c.FURI, part, &answer, "MERGE",
                                          IfMatchText(RowVersion(stored)));
                if (again == 412)
                    read = PerformReadJson(c.FURI, stored) == 200 && stored.is_object();
            }
            if (again == 412) {
                ChangedElsewhere(c.FObject, c.FURI, read ? stored : nullptr, false);
                refused.push_back(c.FURI);
                continue;
            }
            status = again;
            if (status == 200 && answer.is_object() && answer.contains("d"))
                results[i].FJson = answer["d"];
        }
        if (status == 409 && c.FObject && !c.FCreate && RenumberedChange(c.FObject, c.FSent))
            continue;
        if (RefusedForGood(status)) {
            GiveUpRefused(c.FObject, c.FURI, i < results.size() ? results[i] : TBatchResult{status, nullptr, {}});
            continue;
        }
        if (status >= 400 && status < 500) {
            // Sending it again would be refused again: it stays modified and is the
            // user's to discard; a deleted object is never created again.
            Refuse(c, i < results.size() ? results[i] : TBatchResult{status, nullptr, {}});
            refused.push_back(c.FURI);
            continue;
        }
        if (!c.FObject)
            continue; // freed meanwhile
        bool newer = false;
        {
            std::lock_guard lock(FQueueLock);
            auto it = FModifiedQueue.find(LowerKey(c.FURI));
            newer = it != FModifiedQueue.end() && it->second.FGeneration > c.FGeneration;
        }
        if (status >= 200 && status < 300) {
            MergeIntoCopy(c.FObject, c.FSent);
            FUnanswered.erase(c.FObject);
            std::erase_if(FRefused, [&](const TRefusedChange& r) { return SameText(r.FURI, c.FURI); });
            const nlohmann::ordered_json row =
                othersMerged ? PreparedEntity(nlohmann::ordered_json{{"d", results[i].FJson}}) : nullptr;
            if (!othersMerged)
                NoteVersion(c.FObject, results[i].FJson);
            else if (!newer && row.is_object() && row.contains("Ts_modif") && !row.value("__resturi", std::string()).empty())
                ShowStoredRow(c.FObject, row); // another run's part is shown at once
            // Otherwise the version is left: a write of this run before the poll reads the
            // row is laid onto it again, so another run's part is never written over.
            // The answer's stamp is left: the service may hold other runs' changes
            // that this run has not read yet, and the next poll must take them.
            if (!newer)
                c.FObject->SetModified(false);
        } else {
            failed = true;
            if (c.FCreate)
                Uncreated(c.FObject);
            else {
                // It may have been stored: a later write that meets these values meets its own.
                if (c.FSent.is_object())
                    FUnanswered[c.FObject].update(c.FSent);
                Requeue(c);
            }
        }
    }
    FApplying = false;
    LeaveRefusedCreates();
    const bool wasUnsent = FUnsent;
    FUnsent = failed;
    if (failed) {
        ++FFailures;
        auto wait = BackoffFirst * (1LL << std::min(FFailures - 1, 16));
        FNextTry = std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(
                                                          std::chrono::duration_cast<std::chrono::milliseconds>(wait),
                                                          BackoffMax);
    } else
        FFailures = 0;
    std::string message;
    if (failed)
        message = "changes are not on the online service yet: " +
                  (FTaskError.empty() ? std::string("no answer") : FTaskError);
    if (!refused.empty()) {
        message += std::string(message.empty() ? "" : "\n") + "the online service refused changes:";
        for (const TRefusedChange& r : FRefused)
            message += "\n" + r.FObjectText + ": " + r.FReason;
    }
    if (OnUnsentChanges && !message.empty())
        OnUnsentChanges(message, refused);
    else if (OnUnsentChanges && wasUnsent && !HasUnsentChanges())
        OnUnsentChanges({}, {});
}


nlohmann::ordered_json TQVRESTModule::MakeRESTQueryJson(const std::string& uri, const std::string& query)
{
    if (!FOnline)
        return nullptr;
    const std::string first = query.empty() ? uri : uri + (uri.find('?') == std::string::npos ? "?" : "&") + query;
    long status = 0;
    try {
        return ReadEveryPage(first, BaseURL(), [this](const std::string& resource, bool encoded, long& st) {
            return PerformRESTRequestJSon(resource, &st, encoded);
        }, status);
    } catch (const EEventSyncError& e) {
        TQVLogger::Log(e.what());
        return nullptr;
    }
}

void TQVRESTModule::UpdateDatasetFromJSON(IQV_RESTObject* obj, TGenericDataSet& dataset,
                                          const nlohmann::ordered_json& json)
{
    const std::string entity = TypeName(obj ? obj->GetRESTEntity() : std::string());
    dataset.SetDsetField("__resturi", json.at("__resturi").get<std::string>());
    const TRESTEntityMetadata* type = obj ? EntityType(obj->GetRESTEntity()) : nullptr;
    const TRESTPropertyMetadata* carrier = CarrierProperty(type);
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() == "__resturi")
            continue;
        if (carrier && SameText(it.key(), carrier->FName)) {
            ForgetCarriedFieldsRemoved(obj, *carrier, dataset, it.value());
            ReadCarriedFields(*type, dataset, it.value());
            continue;
        }
        const auto& v = it.value();
        if (v.is_null()) {
            dataset.RemoveField(it.key());
            continue;
        }
        std::string text = v.is_string() ? v.get<std::string>() : v.dump();
        switch (restmetadata.GetFieldType(entity, it.key())) {
        case TFieldType::ftBoolean: text = (v.is_boolean() ? v.get<bool>() : text == "true" || text == "1") ? "1" : "0"; break;
        case TFieldType::ftDateTime: text = qv::ODataDateToDisplayText(text); break;
        case TFieldType::ftGuid:
            if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
                dataset.RemoveField(it.key());
                continue;
            }
            break;
        default: break;
        }
        dataset.SetDsetField(it.key(), text);
    }
}

void TQVRESTModule::ReadCarriedFields(const TRESTEntityMetadata& type, TGenericDataSet& dataset,
                                      const nlohmann::ordered_json& value)
{
    // A row written by another client may hold anything here: only an object of texts
    // is read, and only names the service has no column of its own for.
    if (!value.is_string() || value.get_ref<const std::string&>().size() > kMaxCarriedText)
        return;
    const nlohmann::ordered_json carried = nlohmann::ordered_json::parse(value.get_ref<const std::string&>(), nullptr, false);
    if (!carried.is_object()) {
        if (!value.get_ref<const std::string&>().empty())
            TQVLogger::Log("the service's " + type.EntityName() + " row carries fields that cannot be read");
        return;
    }
    for (auto it = carried.begin(); it != carried.end(); ++it)
        if (it.value().is_string() && CarriedField(type, it.key()))
            dataset.SetDsetField(it.key(), it.value().get<std::string>());
}

void TQVRESTModule::ForgetCarriedFieldsRemoved(IQV_RESTObject* obj, const TRESTPropertyMetadata& carrier,
                                               TGenericDataSet& dataset, const nlohmann::ordered_json& value) const
{
    // A field the row carried when this run last read or wrote it, that it no longer
    // carries, was removed by another run; one this run changed since stays its change.
    auto copy = FLastCopy.find(obj);
    if (copy == FLastCopy.end() || !value.is_string() || value.get_ref<const std::string&>().size() > kMaxCarriedText)
        return;
    const nlohmann::json now = nlohmann::json::parse(value.get_ref<const std::string&>(), nullptr, false);
    const auto before = copy->second.find(carrier.FName);
    if (!now.is_object() || before == copy->second.end())
        return;
    const nlohmann::json was = CarriedObject(*before);
    for (auto it = was.begin(); it != was.end(); ++it) {
        bool found = false;
        const std::string held = dataset.TGenericDataSet::GetField(it.key(), found);
        if (!now.contains(it.key()) && found && it.value().is_string() && held == it.value().get_ref<const std::string&>())
            dataset.RemoveField(it.key());
    }
}

bool TQVRESTModule::MergeCarriedChange(IQV_RESTObject* obj, const std::string& entity, nlohmann::ordered_json& change,
                                       const nlohmann::ordered_json* stored) const
{
    const TRESTPropertyMetadata* p = CarrierProperty(EntityType(entity));
    auto copy = FLastCopy.find(obj);
    if (!change.is_object() || copy == FLastCopy.end())
        return false;
    std::vector<std::string> merging;
    for (auto it = change.begin(); it != change.end(); ++it)
        if ((p && it.key() == p->FName) || MemberListProperty(it.key()))
            merging.push_back(it.key());
    if (merging.empty())
        return false;
    nlohmann::ordered_json read;
    if (!stored) {
        if (PerformReadJson(obj->GetRESTURI(), read) != 200 || !read.is_object())
            return false; // the change goes as it is and meets what the service answers
        stored = &read;
    }
    bool others = false;
    for (const std::string& name : merging) {
        const auto held = stored->find(name);
        const auto before = copy->second.find(name);
        const nlohmann::ordered_json& heldValue = held != stored->end() ? *held : nlohmann::ordered_json();
        const nlohmann::ordered_json& beforeValue = before != copy->second.end() ? *before : nlohmann::ordered_json();
        std::string merged = p && name == p->FName ? MergedCarriedText(heldValue, beforeValue, change[name])
                                                   : MergedMemberList(heldValue, beforeValue, change[name]);
        others = others || !change[name].is_string() || change[name].get_ref<const std::string&>() != merged;
        change[name] = std::move(merged);
    }
    return others;
}

void TQVRESTModule::RegisterJPAObj(const TObjectJPAEntities& entry) { FObjectJPAEntities[entry.FObjectClass] = entry; }

TObjectJPAEntities TQVRESTModule::GetJPAEntities(const std::string& clazz) const
{
    auto it = FObjectJPAEntities.find(clazz);
    return it == FObjectJPAEntities.end() ? TObjectJPAEntities{} : it->second;
}

void TQVRESTModule::RegisterJPAEntities()
{
    FObjectJPAEntities.clear();
    FEntityNotUpdatable.clear();
    using K = TFieldType;
    const K G = K::ftGuid;
    struct Row {
        const char* clazz;
        const char* entity;
        std::vector<std::string> keys;
        std::vector<K> kinds;
        bool filter;
    };
    const Row rows[] = {
        {"TEventList", "Event", {}, {}, true},
        {"TQV_Event", "Event", {"Event_ID"}, {G}, false},
        {"TGuestList", "Guest", {"FK_event_ID"}, {G}, true},
        {"TGuestGroupList", "Guestgroup", {"FK_event_ID"}, {G}, true},
        {"TQV_Guest", "Guest", {"FK_event_ID", "Person_ID"}, {G, G}, false},
        {"TQV_GuestGroup", "Guestgroup", {"FK_event_ID", "Guestgroup_ID"}, {G, G}, false},
        {"TRoomList", "EventRoomlayout", {"FK_event_ID"}, {G}, true},
        {"TRoomSeating", "Seating", {"FK_event_ID"}, {G}, true},
        {"TQV_Seat", "Roomobject", {"FK_event_ID", "FK_object_ID"}, {G, G}, true},
        {"TSeatinfo", "Seatinfo", {"FK_event_ID", "FK_seat_ID"}, {G, G}, true},
        {"TSeatinfoList", "Seatinfo", {"FK_event_ID"}, {G}, true},
        {"TReportList", "Report", {"FK_event_ID"}, {G}, true},
        {"TReport", "Report", {"FK_event_ID", "Report_ID"}, {G, G}, false},
        {"TQV_RoleList", "Role", {"FK_event_ID"}, {G}, true},
        {"TQV_Role", "Role", {"FK_event_ID", "role_ID"}, {G, K::ftInteger}, false},
        {"TQV_RoleImageList", "Image", {"FK_event_ID"}, {G}, true},
        {"TGuestRelationList", "Guestrelation", {"FK_event_ID"}, {G}, true},
        {"TGuestRelation", "Guestrelation", {"FK_event_ID", "FK_guest_ID", "FK_linkedguest_ID"}, {G, G, G}, false},
        {"TUserList", "User", {"User_id"}, {K::ftString}, false},
    };
    for (const Row& r : rows)
        RegisterJPAObj({r.clazz, {{r.entity, r.keys, r.kinds, r.filter}}});
    const std::pair<const char*, std::vector<std::string>> fixed[] = {
        {"Event", {"event_ID"}},
        {"Guest", {"FK_event_ID", "FK_person_ID", "person_ID"}},
        {"Cardlayout", {"Cardlayout_ID"}},
        {"Guestgroup", {"Guestgroup_ID", "FK_event_ID"}},
        {"Ticket", {"FK_event_ID", "FK_person_ID"}},
        {"Image", {"FK_event_ID", "Image_ID"}},
        {"Role", {"FK_event_ID", "Role_ID"}},
        {"Report", {"FK_event_ID", "Report_ID"}},
    };
    for (const auto& [entity, fields] : fixed)
        FEntityNotUpdatable[LowerKey(entity)] = fields;
}

bool TQVRESTModule::IsUpdatable(const std::string& entity, const std::string& field) const
{
    const std::string f = LowerKey(field);
    if (f == "__metadata" || f.rfind("ts_", 0) == 0 || f == "created_by" || f == "modified_by")
        return false;
    if (auto it = FEntityNotUpdatable.find(LowerKey(entity)); it != FEntityNotUpdatable.end())
        for (const auto& n : it->second)
            if (LowerKey(n) == f)
                return false;
    return true;
}

nlohmann::ordered_json TQVRESTModule::GetEntityJSONData(const TGenericDataSet& dataset, const std::string& entity) const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const TRESTEntityMetadata* e = EntityType(entity);
    if (!e)
        return out;
    for (const std::string& field : dataset.GetFieldList())
        if (const TRESTPropertyMetadata* p = e->Property(field))
            out[p->FName] = p->FType == TFieldType::ftUnknown ? nlohmann::ordered_json("")
                                                              : FieldTextToJson(p->FType, dataset.GetField(field));
    PutCarriedFields(e, dataset, out);
    return out;
}

nlohmann::ordered_json TQVRESTModule::GetFullEntityJSONData(const TGenericDataSet& dataset, const std::string& entity,
                                                            bool forUpdate) const
{
    const TRESTEntityMetadata* e = EntityType(entity);
    if (!e)
        return nullptr;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const TRESTPropertyMetadata& p : e->Properties()) {
        if (forUpdate && p.FKeyfield)
            continue;
        bool found = false;
        std::string text = dataset.GetField(LowerKey(p.FName), found);
        out[p.FName] = found ? FieldTextToJson(p.FType, text) : EmptyPropertyJson(p);
    }
    PutCarriedFields(e, dataset, out);
    return out;
}

nlohmann::ordered_json TQVRESTModule::GetEntityJSONDataForUpdate(const TGenericDataSet& dataset,
                                                                 const std::string& entity) const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const TRESTEntityMetadata* e = EntityType(entity);
    if (!e)
        return out;
    for (const TRESTPropertyMetadata& p : e->Properties()) {
        if (IsAuditField(p.FName))
            continue;
        bool found = false;
        std::string text = dataset.GetField(LowerKey(p.FName), found);
        out[p.FName] = found ? FieldTextToJson(p.FType, text) : EmptyPropertyJson(p);
    }
    PutCarriedFields(e, dataset, out);
    return out;
}

bool TQVRESTModule::IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const
{
    return restmetadata.IsMapped(TypeName(entity), field, propertyname);
}

nlohmann::ordered_json TQVRESTModule::GetMappedJsonValue(const std::string& entity, const std::string& field,
                                                         const std::string& text) const
{
    return restmetadata.GetMappedJsonValue(TypeName(entity), field, text);
}

} // namespace qv
