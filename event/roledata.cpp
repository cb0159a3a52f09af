/*
 * Keeps an event's roles and role pictures: roles form a graph under root role 0, where the member
 * sets are the source and parent sets, counts and compatible sets are derived from them. XML
 * reaches it through TRoleXMLHandler, service rows through the CreateObjectFromJSON methods, and
 * local changes leave through SendRoleChange. After member sets change in bulk, cycles are broken
 * first, then UpdateParentRoles and UpdateCompatRoles run. BeginEventRead and EndEventRead bracket
 * an event read and keep what it replaces aside, so a failed read can be undone. The lists own
 * their objects; the maps beside them hold plain pointers and must change with them.
 */
#include "event/roledata.h"

#include "core/format.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/restmodule.h"
#include "core/scopedvalue.h"
#include "core/uil.h"
#include "core/xmlescape.h"
#include "event/eventservices.h"
#include "model/guests.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <unordered_set>
#include <sstream>

namespace qv {

namespace {

constexpr int32_t kMaxRoleId = THugeBitset::kBits - 1; // 2047
// NextFreeId hands out numbers from here up, AddGroupRole turns lower ones down, and a picture
// whose GUID is made from a lower number counts as shipped.
constexpr int32_t kFirstFreeId = 256;

IQVRoleHost*& RoleHostSlot()
{
    static IQVRoleHost* host = nullptr;
    return host;
}

uint64_t& StampSlot()
{
    static uint64_t stamp = 0;
    return stamp;
}

// Holds -1 until ResolveRoleConfig has looked the pictures up. The two defaults belong to the
// process, not to one TRoleConfig, so the configuration resolved last decides.
int32_t& DefaultImageSlot()
{
    static int32_t index = -1;
    return index;
}
int32_t& DefaultGroupImageSlot()
{
    static int32_t index = -1;
    return index;
}

// Steady clock: good for ordering moments within one run, not a time of day.
uint64_t TickMS()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The stamp grows strictly, even for two changes within one millisecond: with the stamp at 5000
// and the clock still at 5000 the next stamp is 5001. Whoever remembers a stamp can therefore
// detect a change by plain comparison.
void SetRolesChanged()
{
    uint64_t now = TickMS();
    StampSlot() = now > StampSlot() ? now : StampSlot() + 1;
}

bool ValidRoleId(int32_t id) { return id >= 0 && id <= kMaxRoleId; }

// An integer attribute; def when missing or not a number.
int32_t IntAttr(const TXmlAttributes& attrs, std::string_view name, int32_t def)
{
    int32_t v = 0;
    const std::string* s = attrs.Find(name);
    return s && TryTextToInt(*s, v) ? v : def;
}

// Text other than true, false, 1 or 0, such as "yes", counts like a missing attribute and yields
// def.
bool BoolAttr(const TXmlAttributes& attrs, std::string_view name, bool def)
{
    const std::string* s = attrs.Find(name);
    if (!s)
        return def;
    if (XmlSameName(*s, "true") || *s == "1")
        return true;
    if (XmlSameName(*s, "false") || *s == "0")
        return false;
    return def;
}

// The service spells member names as its schema does (IMG_NAME, FK_image_id): members
// are matched without regard to case, under the names used here.
nlohmann::ordered_json ServiceJson(const nlohmann::ordered_json& json, std::initializer_list<const char*> names)
{
    // Anything but an object passes through as it is, so a caller can still test is_object on the
    // result.
    if (!json.is_object())
        return json;
    nlohmann::ordered_json out = json;
    for (const char* name : names) {
        // A member already spelled as expected wins over other spellings. Otherwise the first
        // match is added beside the sent one: {"IMG_NAME":"x"} gains Img_name and keeps IMG_NAME.
        if (out.contains(name))
            continue;
        for (auto it = json.begin(); it != json.end(); ++it)
            if (XmlSameName(it.key(), name)) {
                out[name] = it.value();
                break;
            }
    }
    return out;
}

nlohmann::ordered_json RoleJson(const nlohmann::ordered_json& json)
{
    return ServiceJson(json, {"Role_ID", "FK_image_ID", "FK_guestgroup_ID", "ROLENAME", "ROLEINFO", "MEMBER_ROLES"});
}

nlohmann::ordered_json ImageJson(const nlohmann::ordered_json& json)
{
    return ServiceJson(json, {"Image_ID", "Img_type", "Img_name", "Img_filename", "Usage_guest", "Usage_group",
                              "Usage_hidden"});
}

// Only a JSON boolean true counts; the number 1 or the text "true" leaves the flag off, as does a
// missing member.
bool JsonExactlyTrue(const nlohmann::ordered_json& json, const char* name)
{
    auto it = json.find(name);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

// The shapes of coloured role pictures.
int32_t evalShape(const std::string& shape)
{
    // The place in this table is the shape number passed to the role host's AddShapeImage, so the
    // order must stay in step with the host. An unknown or empty name gives 0, the same as rect.
    static const char* const names[] = {"rect", "circle", "triangle", "pentagon", "hexagon"};
    for (int32_t i = 0; i < 5; ++i)
        if (XmlSameName(shape, names[i]))
            return i;
    return 0;
}

// A picture name from a file or the service: only names inside the images folders.
bool SafeImageName(const std::string& name)
{
    // ".." only as a step out of the folder: "stage..png" is a plain name.
    const bool stepsOut = name == ".." || name.starts_with("../") || name.ends_with("/..") ||
                          name.find("/../") != std::string::npos;
    // A backslash refuses the name outright, because the ".." steps above are looked for between
    // forward slashes only. "../b.png" and "a/../b.png" are refused, "a/b.png" passes.
    if (name.empty() || IsFullPath(name) || stepsOut || name.find('\\') != std::string::npos) {
        TQVLogger::Log("role image name \"" + name + "\" refused: not inside the images folder");
        return false;
    }
    return true;
}

// A dot in a folder name is no extension: "v1.2/stage" stays whole, while "v1/stage.png" becomes
// "v1/stage".
std::string WithoutExtension(const std::string& name)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

// An empty result stands for "no such file". The error_code form makes a failing lookup count as
// not found instead of throwing.
std::string ExistingFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

// Silent while the host loads and without a main form, so the lists can be filled with no window
// open.
void NotifyList(TListenerKind kind, TListNotice notice)
{
    if (HostLoading())
        return;
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->Listeners().Send(kind, notice);
}

// Asks the configuration for its event, or takes the open event when there is no configuration.
// Without an event the default GUID is returned and ends up in the addresses built from it.
TGUID EventGUID(const TRoleConfig* config)
{
    IQVEvent* ev = config ? config->EventData() : OpenEvent();
    return ev ? ev->GetEGUID() : TGUID{};
}

// The role numbers the service holds for the event: its roles' and the roles its
// groups' rows name. Another planner's role or group may hold one this program has
// not read yet.
std::set<int32_t> RoleIdsOnService(IQVRESTModule* rest, const TGUID& ev, const std::string& rolesURI)
{
    std::set<int32_t> held;
    // Offline the set is empty, and the caller chooses a number from its own list alone.
    if (!rest || !rest->GetERESTOnline())
        return held;
    auto rows = [&](const std::string& uri, const std::string& select, auto take) {
        // An answer of another shape than {"d":{"results":[...]}} adds nothing; the numbers found
        // by the other query still count.
        const nlohmann::ordered_json answer = rest->MakeRESTQueryJson(uri, "$select=" + select);
        if (!answer.is_object() || !answer.contains("d") || !answer["d"].is_object() || !answer["d"].contains("results") ||
            !answer["d"]["results"].is_array())
            return;
        for (const auto& e : answer["d"]["results"])
            if (e.is_object())
                take(e);
    };
    // A number a member list names is held too: the role it named may come back under it.
    rows(rolesURI, "Role_ID,MEMBER_ROLES", [&](const nlohmann::ordered_json& e) {
        int32_t n = 0;
        if (TryTextToInt(JSONFieldToText(e, "Role_ID"), n))
            held.insert(n);
        const std::string members = JSONFieldToText(e, "MEMBER_ROLES");
        // For "12|40" bar is 2 and then 5, the length of the text, so start ends at 6 and the loop
        // stops. Pieces that are no number are passed over.
        for (size_t start = 0; start < members.size();) {
            const size_t bar = std::min(members.find('|', start), members.size());
            if (TryTextToInt(std::string_view(members).substr(start, bar - start), n))
                held.insert(n);
            start = bar + 1;
        }
    });
    rows("Guestgroups?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev), "Group_data", [&](const nlohmann::ordered_json& e) {
        // Group_data is JSON text inside a JSON field. Parsing with exceptions off turns bad text
        // into a discarded value, which the is_object test below rejects.
        const nlohmann::ordered_json carried = nlohmann::ordered_json::parse(JSONFieldToText(e, "Group_data"), nullptr, false);
        int32_t n = 0;
        if (carried.is_object() && TryTextToInt(JSONFieldToText(carried, "GROUPROLE_ID"), n))
            held.insert(n);
    });
    return held;
}

// ok tells an unreadable file from an empty one, since both return an empty text.
std::string ReadWholeFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    std::ostringstream ss;
    if (ok)
        ss << in.rdbuf();
    return ss.str();
}

} // namespace

void SetRoleHost(IQVRoleHost* host) { RoleHostSlot() = host; }
IQVRoleHost* GetRoleHost() { return RoleHostSlot(); }
uint64_t RolesChangedStamp() { return StampSlot(); }

TGUID IDToGUID(int32_t id) { return IntToGUID(id); }

// Reads the number from the last two bytes, high byte first: 0x01 and 0x2C give 300. The other
// bytes are ignored, so an arbitrary GUID yields a number as well; IsShipped converts back to rule
// that out.
int32_t GUIDToID(const TGUID& guid) { return (int32_t(guid.D4[6]) << 8) | guid.D4[7]; }

int32_t TRoleConfig::DefaultRoleImageIndex() { return DefaultImageSlot(); }
int32_t TRoleConfig::DefaultGroupRoleImageIndex() { return DefaultGroupImageSlot(); }

// ---- TQV_Role ----------------------------------------------------------------------

TQV_Role::TQV_Role(TRoleConfig* config) : FRoleConfig(config), FRoleData(std::make_unique<TGenericDataSet>())
{
    // The callback holds this role's address, so a role must stay where it was made; the lists own
    // roles through unique_ptr and move only the pointer. The destructor unhooks the callback
    // before the role's parts go.
    FRoleData->SetOnDataChange([this](const std::string& f, const std::string& o, const std::string& n) {
        RoleDataChanged(f, o, n);
    });
}

TQV_Role::~TQV_Role() { FRoleData->SetOnDataChange(nullptr); }

// Joins the member numbers with '|' in rising order, for example "3|7|256". The scan starts at 1
// and passes over the role's own bit, so neither the root nor the role itself is named.
// UpdateSubRoles reads the same form back.
std::string TQV_Role::MemberRoles() const
{
    std::string text;
    for (int32_t id = FSubRoles.NextSetBit(1); id >= 0; id = FSubRoles.NextSetBit(id + 1)) {
        if (id == FRoleId)
            continue;
        if (!text.empty())
            text += '|';
        text += std::to_string(id);
    }
    return text;
}

// Brings the stored text in line with FSubRoles. Code that changes the set directly has to call
// this afterwards, or the old list would be saved.
void TQV_Role::WriteMemberField()
{
    FRoleData->SetFieldInternal("MEMBER_ROLES", MemberRoles());
}

// The field is written only once Rename has taken the name, so a refused name changes neither. The
// change stamp moves in both cases.
void TQV_Role::SetRoleName(const std::string& name)
{
    std::string n = name;
    if (Rename(n)) {
        FRoleData->SetFieldInternal("ROLENAME", name);
        FRoleConfig->SendRoleChange(this);
    }
    SetRolesChanged();
}

void TQV_Role::SetRoleLitid(const std::string& litid)
{
    FRoleData->SetFieldInternal("ROLELITID", litid);
    SetRolesChanged();
}

// On refusal newname comes back as the name the role keeps. Outside a row read, asking for the
// name the role already has is refused too, so true means that something changed.
bool TQV_Role::Rename(std::string& newname)
{
    TQV_RoleList& list = FRoleConfig->RoleList();
    TQV_Role* holder = list.FindRoleByName(newname);
    if (holder == this && FReadingRow)
        return true;
    // The service may hold two roles of one name (two programs named them at once): a
    // role read from it keeps its stored name, the name's first holder keeps the name.
    if (holder && !FReadingRow) {
        newname = FRoleName;
        return false;
    }
    // The map entry goes only if it is this role's own: where two roles share a name it points at
    // the first holder.
    if (!FRoleName.empty() && list.FRoleByNameMap.Get(FRoleName, nullptr) == this)
        list.FRoleByNameMap.Remove(FRoleName, nullptr);
    FRoleName = newname;
    if (FRoleKind != rtGuestGroupRole && !holder)
        list.FRoleByNameMap.Put(FRoleName, this, nullptr);
    return true;
}

// Tells whether id lies anywhere below this role. CanAddRole asks this of the would-be member with
// the parent's number: if 5 holds 6 and 6 holds 7, then 5 reaches 7 and cannot become a member of
// 7.
bool TQV_Role::Reaches(int32_t id) const
{
    // Depth-first through member sets, each role once.
    std::vector<bool> seen(size_t(kMaxRoleId) + 1, false);
    std::vector<const TQV_Role*> todo{this};
    seen[size_t(FRoleId)] = true;
    while (!todo.empty()) {
        const TQV_Role* r = todo.back();
        todo.pop_back();
        for (int32_t m = r->FSubRoles.NextSetBit(0); m >= 0; m = r->FSubRoles.NextSetBit(m + 1)) {
            if (m == r->FRoleId)
                continue;
            // Compared before the role is looked up, so a member number that has no role in the
            // list still counts as reached.
            if (m == id)
                return true;
            if (seen[size_t(m)])
                continue;
            seen[size_t(m)] = true;
            if (const TQV_Role* s = FRoleConfig->RoleList().FindRoleByID(m))
                todo.push_back(s);
        }
    }
    return false;
}

bool TQV_Role::CanAddRole(int32_t memberroleid) const
{
    if (!ValidRoleId(memberroleid) || FRoleKind == rtGuestGroupRole || memberroleid == FRoleId ||
        FSubRoles.Contains(memberroleid))
        return false;
    // While a list is read its cycles are broken once at its end: a walk per member
    // would make a dense tree quadratic. Otherwise the walk decides, not the parents
    // noted at the last update: rows read one by one (a poll, a refused change read
    // again) change member lists before the parents are noted anew.
    if (FRoleConfig->FCyclesUnchecked)
        return !FParentRoles.Contains(memberroleid);
    // The number may belong to a role that is not in the list yet. There is nothing to walk then,
    // and it is accepted.
    const TQV_Role* member = FRoleConfig->RoleList().FindRoleByID(memberroleid);
    return !(member && member->Reaches(FRoleId));
}

// Changes the member set and its text only. The parent and compatible sets stay as they were until
// the caller runs UpdateParentRoles and UpdateCompatRoles. Adding a member already held returns
// false without a log entry.
bool TQV_Role::AddMemberRole(int32_t memberroleid)
{
    if (!ValidRoleId(memberroleid))
        return false;
    if (!CanAddRole(memberroleid)) {
        if (!FSubRoles.Contains(memberroleid))
            TQVLogger::Log("role " + std::to_string(FRoleId) + ": member " + std::to_string(memberroleid) +
                           " refused (it would close a cycle or is not allowed here)");
        return false;
    }
    FSubRoles.Include(memberroleid);
    // A list being read writes its member texts once at its end.
    if (!FRoleConfig->FCyclesUnchecked)
        WriteMemberField();
    FRoleConfig->SendRoleChange(this);
    return true;
}

void TQV_Role::RemoveMemberRole(int32_t memberroleid)
{
    if (!ValidRoleId(memberroleid))
        return;
    // Noted before the bit is cleared: the text is rewritten in any case, but only a real removal
    // is sent on.
    const bool held = FSubRoles.Contains(memberroleid);
    FSubRoles.Exclude(memberroleid);
    WriteMemberField();
    if (held)
        FRoleConfig->SendRoleChange(this);
}

// Member numbers without a role in the list are passed over, so the result can be shorter than the
// member set.
std::vector<TQV_Role*> TQV_Role::GetSubRoleList() const
{
    std::vector<TQV_Role*> list;
    for (int32_t id = FSubRoles.NextSetBit(0); id >= 0; id = FSubRoles.NextSetBit(id + 1))
        if (id != FRoleId)
            if (TQV_Role* r = FRoleConfig->RoleList().FindRoleByID(id))
                list.push_back(r);
    return list;
}

std::vector<TQV_Role*> TQV_Role::GetCompatRoleList() const
{
    std::vector<TQV_Role*> list;
    for (int32_t id = FCompatRoles.NextSetBit(0); id >= 0; id = FCompatRoles.NextSetBit(id + 1))
        if (id != FRoleId)
            if (TQV_Role* r = FRoleConfig->RoleList().FindRoleByID(id))
                list.push_back(r);
    return list;
}

// The role's own bit does not make it a group: for role 5 the set {5} gives false, {9} and {5, 9}
// give true.
bool TQV_Role::IsGroup() const
{
    int32_t first = FSubRoles.NextSetBit(0);
    return first >= 0 && (first != FRoleId || FSubRoles.NextSetBit(first + 1) >= 0);
}

// Replaces the member set by the numbers in a text such as "3|7|256"; an empty text empties it.
// Pieces that are no number, 0 or above 2047 are dropped and AddMemberRole refuses what would
// close a cycle, so the text written back at the end can be shorter than the one read.
void TQV_Role::UpdateSubRoles(const std::string& subroleids)
{
    FSubRoles.Clear();
    size_t start = 0;
    while (!subroleids.empty() && start <= subroleids.size()) {
        size_t bar = subroleids.find('|', start);
        std::string piece = subroleids.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        int32_t id = 0;
        if (!TryTextToInt(piece, id))
            id = 0;
        if (id >= 1 && id <= kMaxRoleId && AddMemberRole(id))
            if (TQV_Role* r = FRoleConfig->RoleList().FindRoleByID(id))
                ++r->FRefCount;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    WriteMemberField();
}

// Sets the field only; FImageId and the picture index follow in RoleDataChanged when the data set
// reports the change.
void TQV_Role::SetImage(const TGUID& imageid) { FRoleData->SetField("IMAGE", GUIDToIDString(imageid)); }

// Gives -1 when the list holds no such picture, which sends GetImageIndex to its fallbacks. Has to
// run again after the pictures were replaced.
void TQV_Role::LookupImageIndex() { FImageIndex = FRoleConfig->RoleImageList().GetImageIndexByGUID(FImageId); }

// Carries an edited field over to the state the role keeps outside its data set: name, picture and
// members. A change of another field only marks the role as changed.
void TQV_Role::RoleDataChanged(const std::string& field, const std::string&, const std::string& newvalue)
{
    if (XmlSameName(field, "ROLENAME")) {
        std::string n = newvalue;
        // A refused name is replaced in the field by the one the role keeps, so that field and
        // FRoleName agree again.
        if (!Rename(n))
            FRoleData->SetFieldInternal("ROLENAME", FRoleName);
    } else if (XmlSameName(field, "IMAGE")) {
        FImageId = TextToGUID(newvalue);
        LookupImageIndex();
    } else if (XmlSameName(field, "MEMBER_ROLES")) {
        UpdateSubRoles(newvalue);
        // A new member list can change the parents and compatible roles of others far from this
        // one, so both are rebuilt for the whole list.
        FRoleConfig->RoleList().UpdateParentRoles();
        FRoleConfig->RoleList().UpdateCompatRoles();
    }
    FRoleConfig->SendRoleChange(this);
    SetRolesChanged();
}

// The role becomes a group role even when group is null; it then merely has no group to be found
// by.
void TQV_Role::SetGuestGroup(TQV_GuestGroup* group)
{
    TQV_RoleList& list = FRoleConfig->RoleList();
    // Must run before FGuestGroup changes, as the map is keyed by the old group's GUID.
    if (FGuestGroup && list.FGroupRoleByGroupIDMap.Get(FGuestGroup->GetGUID(), nullptr) == this)
        list.FGroupRoleByGroupIDMap.Remove(FGuestGroup->GetGUID(), nullptr);
    // A group role is found by its group, not by name.
    if (FRoleKind != rtGuestGroupRole && list.FRoleByNameMap.Get(FRoleName, nullptr) == this)
        list.FRoleByNameMap.Remove(FRoleName, nullptr);
    FGuestGroup = group;
    FRoleKind = rtGuestGroupRole;
    if (group) {
        FRoleData->SetFieldInternal("ROLEINFO", group->GetGroupInfo());
        // Only a role the list already finds by its number is entered, so the map cannot point at
        // one the list does not hold. AddGroupRole calls this before it enters the number and
        // therefore puts the group entry itself.
        if (list.FindRoleByID(FRoleId) == this)
            list.FGroupRoleByGroupIDMap.Put(group->GetGUID(), this, nullptr);
    }
}

std::string TQV_Role::GetDisplayName() const
{
    if (FRoleKind == rtGuestGroupRole && FGuestGroup)
        return Format(GetUILText("UI_LABELS", "MEMBERS_OF_GROUP", "Members of Group '%s'"), FGuestGroup->GetGuestName());
    return FRoleName;
}

// Takes the role's own picture, then for a group role the group's picture, then the default for
// roles with or without members. The result is still -1 if the default picture was not found
// either.
int32_t TQV_Role::GetImageIndex() const
{
    int32_t idx = FImageIndex;
    if (idx == -1 && FRoleKind == rtGuestGroupRole && FGuestGroup)
        idx = FGuestGroup->GetImageIndex();
    if (idx == -1)
        idx = IsGroup() ? DefaultGroupImageSlot() : DefaultImageSlot();
    return idx;
}

namespace {
int32_t GroupRoleId(const TQV_Guest* guest, const TRoleConfig* config)
{
    const TQV_GuestGroup* g = guest ? guest->GetGroup() : nullptr;
    if (!g)
        return -1;
    // The group's own pointer is tried first and the map only when the group has none yet. The
    // const_cast below serves to reach the role list through a const configuration.
    if (g->FGroupRole)
        return g->FGroupRole->GetRoleID();
    TQV_Role* r = const_cast<TRoleConfig*>(config)->RoleList().FindGroupRoleByGroupID(g->GetGUID());
    return r ? r->GetRoleID() : -1;
}
} // namespace

// A guest fits through the own role or through the role of the guest's group. The own role counts
// from 1 up, so a guest with role 0 fits only through the group.
bool TQV_Role::IsCompatible(const TQV_Guest* guest) const
{
    if (!guest)
        return false;
    int32_t rid = guest->GetRole();
    if (rid >= 1 && ValidRoleId(rid) && FCompatRoles.Contains(rid))
        return true;
    int32_t gid = GroupRoleId(guest, FRoleConfig);
    return gid >= 0 && (gid == FRoleId || FCompatRoles.Contains(gid));
}

// Each of three matches is worth 100. For a role reached from the root, a guest with exactly this
// role gets 200, because the compatible set holds the role itself; one with a role below it gets
// 100. A fitting group adds another 100, so 300 is the most.
int32_t TQV_Role::CalculateRoleScore(const TQV_Guest* guest) const
{
    if (!guest)
        return 0;
    int32_t score = 0;
    int32_t gid = GroupRoleId(guest, FRoleConfig);
    if (gid >= 0 && FCompatRoles.Contains(gid))
        score += 100;
    int32_t rid = guest->GetRole();
    if (ValidRoleId(rid) && FCompatRoles.Contains(rid))
        score += 100;
    if (rid == FRoleId)
        score += 100;
    return score;
}

void TQV_Role::WriteXML(std::ostream& file, bool bUserDefOnly) const
{
    if (bUserDefOnly && FRoleKind != rtUserdefRole)
        return;
    file << "<role id=\"" << FRoleId << "\" image-id=\"" << GUIDToIDString(FImageId) << "\" image-guid=\""
         << XMLEscapeAttribute(FRoleData->GetField("IMAGE")) << "\" ";
    // A translated system role is written under its literal id, not the name shown, so the file
    // does not depend on the language. On reading, AddRole stores that name as ROLELITID and
    // UpdateRoleTranslations looks the text up again.
    if (FRoleKind == rtSystemRole && FTranslate)
        file << "name=\"" << XMLEscapeAttribute(RoleLitid()) << "\" translate=\"true\" ";
    else
        file << "name=\"" << XMLEscapeAttribute(FRoleName) << "\" ";
    file << ">";
    FRoleData->writexml(file);
    if (!RoleInfo().empty())
        file << "\n<role-infotext>" << XMLEscapeText(RoleInfo()) << "</role-infotext>";
    if (IsGroup()) {
        file << "\n";
        for (int32_t id = FSubRoles.NextSetBit(0); id >= 0; id = FSubRoles.NextSetBit(id + 1))
            if (id != FRoleId)
                file << "<member-role id=\"" << id << "\"/>\n";
    } else {
        file << "\n";
    }
    file << "</role>\n";
}

// Refills the caller's data set if there is one and makes a new one otherwise.
void TQV_Role::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (dbdata)
        dbdata->Clear();
    else
        dbdata = std::make_unique<TGenericDataSet>();
    // The copy comes first because the values below override it: the role's own data set holds
    // role_ID in GUID form, while the row takes the plain number.
    dbdata->Assign(FRoleData.get());
    dbdata->SetField("role_ID", std::to_string(FRoleId));
    dbdata->SetField("FK_image_id", GUIDToIDString(FImageId));
    dbdata->SetField("FK_event_ID", GUIDToIDString(EventGUID(FRoleConfig)));
    if (FRoleKind == rtGuestGroupRole && FGuestGroup)
        dbdata->SetField("FK_guestgroup_ID", GUIDToIDString(FGuestGroup->GetGUID()));
}

void TQV_Role::SetDBDataJson(const nlohmann::ordered_json& sent)
{
    if (!sent.is_object())
        return;
    const nlohmann::ordered_json json = RoleJson(sent);
    // While this flag is set, SendRoleChange does not send the values just read back to the
    // service, and Rename accepts a name another role holds. The scoped value puts the old state
    // back on leaving.
    const TScopedValue<bool> reading(FReadingRow, true);
    int32_t id = 0;
    // The id map is not re-keyed here; CreateObjectFromJSON has entered the role under the same
    // number before it calls this method.
    if (TryTextToInt(JSONFieldToText(json, "Role_ID"), id) && ValidRoleId(id))
        FRoleId = id;
    FRoleData->SetFieldInternal("role_ID", IntToGUIDString(FRoleId));
    // Each member is applied only if the row contains it, so a partial row leaves the rest of the
    // role alone.
    if (json.contains("FK_image_ID"))
        SetImage(JSONFieldToGUID(json, "FK_image_ID"));
    if (json.contains("FK_guestgroup_ID")) {
        TGUID g = JSONFieldToGUID(json, "FK_guestgroup_ID");
        IQVEvent* ev = FRoleConfig->EventData();
        // An empty GUID or a group the event does not know only clears the link to the group; the
        // kind of the role stays.
        TQV_GuestGroup* group = g.IsEmpty() || !ev ? nullptr : ev->GetGroup(g);
        if (group)
            SetGuestGroup(group);
        else
            FGuestGroup = nullptr;
    }
    // Name, info and members as the role manager keeps them; members go through the
    // cycle rule.
    if (json.contains("ROLENAME"))
        FRoleData->SetField("ROLENAME", JSONFieldToText(json, "ROLENAME"));
    if (json.contains("ROLEINFO"))
        FRoleData->SetField("ROLEINFO", JSONFieldToText(json, "ROLEINFO"));
    // Called directly and not by way of the MEMBER_ROLES field: RoleDataChanged would rebuild the
    // parent and compatible sets of the whole list for each row.
    if (json.contains("MEMBER_ROLES"))
        UpdateSubRoles(JSONFieldToText(json, "MEMBER_ROLES"));
}

// Drops the role here without sending a deletion. RemoveRole frees it, so after a result of true
// the object must not be used again. Group roles and roles outside the live list are left alone.
bool TQV_Role::LeaveUnstored()
{
    TQV_RoleList& list = FRoleConfig->RoleList();
    if (FRoleKind == rtGuestGroupRole || list.FindRoleByID(FRoleId) != this)
        return false;
    list.RemoveRole(this, false);
    return true;
}

std::string TQV_Role::GetRESTURI()
{
    if (!FRESTURI.empty())
        return FRESTURI;
    return "Roles(FK_event_ID=" + GUIDToODataLiteral(EventGUID(FRoleConfig)) + ",Role_ID=" + std::to_string(FRoleId) + ")";
}

void TQV_Role::SetRESTURI(const std::string& uri)
{
    FRESTURI = uri;
    FRoleData->SetFieldInternal("__resturi", uri);
}

// ---- TQV_RoleList ------------------------------------------------------------------

TQV_RoleList::~TQV_RoleList() = default;

void TQV_RoleList::Register(TQV_Role* role)
{
    FRoleByIdMap.Put(role->FRoleId, role, nullptr);
    // A name two roles hold (read from the service) stays its first holder's.
    if (role->FRoleKind != rtGuestGroupRole && !role->FRoleName.empty() && !FindRoleByName(role->FRoleName))
        FRoleByNameMap.Put(role->FRoleName, role, nullptr);
}

// Each entry is removed only if it points at this very role: a shared name may belong to its first
// holder, and another role may stand under the number.
void TQV_RoleList::Unregister(TQV_Role* role)
{
    if (FRoleColl.empty())
        return;
    if (role->FRoleKind != rtGuestGroupRole && FRoleByNameMap.Get(role->FRoleName, nullptr) == role)
        FRoleByNameMap.Remove(role->FRoleName, nullptr);
    if (FRoleByIdMap.Get(role->FRoleId, nullptr) == role)
        FRoleByIdMap.Remove(role->FRoleId, nullptr);
    if (role->FGuestGroup && FGroupRoleByGroupIDMap.Get(role->FGuestGroup->GetGUID(), nullptr) == role)
        FGroupRoleByGroupIDMap.Remove(role->FGuestGroup->GetGUID(), nullptr);
}

// Hands ownership to the caller, who decides whether the role is freed, retired or entered
// elsewhere. Unregister comes before the move because it needs the role's name, number and group.
// A role that is not in this list gives null.
std::unique_ptr<TQV_Role> TQV_RoleList::Detach(TQV_Role* role)
{
    auto it = std::find_if(FRoleColl.begin(), FRoleColl.end(), [&](const auto& r) { return r.get() == role; });
    if (it == FRoleColl.end())
        return nullptr;
    Unregister(role);
    std::unique_ptr<TQV_Role> owned = std::move(*it);
    FRoleColl.erase(it);
    return owned;
}

// Only the containers change places; the roles keep their addresses, so the pointers in the maps
// stay right. Both lists have to belong to the same TRoleConfig, since each role keeps the one it
// was made with.
void TQV_RoleList::SwapContents(TQV_RoleList& other)
{
    std::swap(FRoleColl, other.FRoleColl);
    std::swap(FRetired, other.FRetired);
    std::swap(FGroupRoleByGroupIDMap, other.FGroupRoleByGroupIDMap);
    std::swap(FRoleByIdMap, other.FRoleByIdMap);
    std::swap(FRoleByNameMap, other.FRoleByNameMap);
}

// Takes the role out of every lookup but keeps it alive, because a guest group may still point at
// it.
void TQV_RoleList::Retire(TQV_Role* role)
{
    if (std::unique_ptr<TQV_Role> owned = Detach(role))
        FRetired.push_back(std::move(owned));
}

// Returns the lowest number from 256 up that no role, no member list and no entry of taken uses,
// or -1 if none is left. With 256 in use and 257 still named in a member list the result is 258.
int32_t TQV_RoleList::NextFreeId(const std::set<int32_t>& taken) const
{
    // A member list may still name a role another planner removed: a new role of that
    // number would turn up under that list's role too.
    THugeBitset listed;
    for (const auto& r : FRoleColl)
        listed.Union(r->FSubRoles);
    for (int32_t id = kFirstFreeId; id <= kMaxRoleId; ++id)
        if (!FindRoleByID(id) && !listed.Contains(id) && !taken.count(id))
            return id;
    return -1;
}

TQV_Role* TQV_RoleList::AddRole(int32_t id, const std::string& name, bool bTranslate, const TGUID& imageid)
{
    if (!ValidRoleId(id)) {
        TQVLogger::Log("role id " + std::to_string(id) + " refused: outside 0..2047");
        return nullptr;
    }
    // The caller gets the existing role unchanged: name, picture and kind from this call are not
    // applied to it.
    if (TQV_Role* old = FindRoleByID(id)) {
        TQVLogger::Log("role id " + std::to_string(id) + " given twice; the first role stays");
        return old;
    }
    auto owned = std::make_unique<TQV_Role>(FRoleConfig);
    TQV_Role* r = owned.get();
    FRoleColl.push_back(std::move(owned));
    r->FRoleId = id;
    r->FRoleKind = bTranslate ? rtSystemRole : rtUserdefRole;
    r->FTranslate = bTranslate;
    r->FRoleName = name;
    r->FRoleData->SetFieldInternal("ROLENAME", name);
    r->FRoleData->SetFieldInternal("ROLELITID", bTranslate ? name : std::string());
    r->FImageId = imageid;
    r->FRoleData->SetFieldInternal("role_ID", IntToGUIDString(id));
    r->FRoleData->SetFieldInternal("IMAGE", GUIDToIDString(imageid));
    // Comes after number, kind and name are set, since Register uses all three to fill the maps.
    Register(r);
    r->LookupImageIndex();
    return r;
}

// Returns the group's role and makes it only on the first call for that group.
TQV_Role* TQV_RoleList::AddGroupRole(TQV_GuestGroup* group, int32_t id)
{
    if (!group)
        return nullptr;
    if (TQV_Role* r = FindGroupRoleByGroupID(group->GetGUID()))
        return r;
    // The number is a wish: one below 256, above 2047 or in use is exchanged for the next free
    // one. A caller that needs the number must take it from the role returned.
    if (id < kFirstFreeId || id > kMaxRoleId || FindRoleByID(id))
        id = NextFreeId();
    if (id < 0) // the group logs it
        return nullptr;
    auto owned = std::make_unique<TQV_Role>(FRoleConfig);
    TQV_Role* r = owned.get();
    FRoleColl.push_back(std::move(owned));
    r->FRoleId = id;
    r->FRoleKind = rtGuestGroupRole;
    r->FRoleName = group->GetDataset() ? group->GetDataset()->GetField("GROUPID") : std::string();
    r->FRoleData->SetFieldInternal("ROLENAME", r->FRoleName);
    r->FImageId = IntToGUID(65535);
    r->FRoleData->SetFieldInternal("role_ID", IntToGUIDString(id));
    r->FRoleData->SetFieldInternal("IMAGE", GUIDToIDString(r->FImageId));
    r->SetGuestGroup(group);
    FGroupRoleByGroupIDMap.Put(group->GetGUID(), r, nullptr);
    FRoleByIdMap.Put(id, r, nullptr);
    // With -1 GetImageIndex shows the group's own picture, and the default only if the group has
    // none.
    r->FImageIndex = -1;
    return r;
}

void TQV_RoleList::RemoveRole(TQV_Role* role, bool onService)
{
    if (!role)
        return;
    // Its removal and the member lists that named it are stored together or not at all;
    // a removal alone goes at once, as ever.
    const auto names = [&](const std::unique_ptr<TQV_Role>& r) {
        return r.get() != role && r->FSubRoles.Contains(role->FRoleId);
    };
    // The action lives to the end of the method, so it spans the changed member lists as well as
    // the deletion.
    std::optional<TRESTAction> action;
    if (onService && std::any_of(FRoleColl.begin(), FRoleColl.end(), names))
        action.emplace();
    for (const auto& r : FRoleColl)
        if (names(r)) {
            r->FSubRoles.Exclude(role->FRoleId);
            r->WriteMemberField();
            FRoleConfig->SendRoleChange(r.get());
        }
    // Number and shape are read now, because the role is gone when they are needed below.
    const int32_t id = role->FRoleId;
    const bool leaf = !role->IsGroup();
    // Group roles are not service entities; a read's replacements are sent by the reader.
    if (role->FRoleKind != rtGuestGroupRole && !FRoleConfig->Reading() && onService)
        if (IQVRESTModule* rest = GetRESTModule())
            rest->DeleteRESTObject(role);
    // The role is out of the lists before the host hears of it, yet stays alive until the host is
    // done with it.
    std::unique_ptr<TQV_Role> owned = Detach(role);
    if (owned && !HostLoading())
        if (IQVRoleHost* h = GetRoleHost())
            h->DestroyRole(*owned);
    owned.reset();
    SetRolesChanged();
    if (leaf) {
        // Nobody's parent: only the compatible sets that held it change.
        for (const auto& r : FRoleColl)
            r->FCompatRoles.Exclude(id);
        return;
    }
    UpdateParentRoles();
    UpdateCompatRoles();
}

// Ordinary roles move to dropped if the caller passes it and are freed otherwise. Group roles stay
// listed or are retired, but not freed, as their groups still point at them.
void TQV_RoleList::Clear(bool keepGroupRoles, std::vector<std::unique_ptr<TQV_Role>>* dropped)
{
    std::vector<std::unique_ptr<TQV_Role>> kept;
    for (auto& r : FRoleColl)
        if (r->FRoleKind == rtGuestGroupRole)
            (keepGroupRoles ? kept : FRetired).push_back(std::move(r));
        else if (dropped)
            dropped->push_back(std::move(r));
    FRoleColl.clear();
    FRoleByIdMap.Clear();
    FRoleByNameMap.Clear();
    FGroupRoleByGroupIDMap.Clear();
    FRoleColl = std::move(kept);
    // The emptied maps are filled again from the kept roles, all of them group roles, which are
    // found by number and group and not by name.
    for (const auto& r : FRoleColl) {
        FRoleByIdMap.Put(r->FRoleId, r.get(), nullptr);
        if (r->FGuestGroup)
            FGroupRoleByGroupIDMap.Put(r->FGuestGroup->GetGUID(), r.get(), nullptr);
    }
    SetRolesChanged();
}

// Rebuilds parent sets and counts from the member sets. With root {1, 2}, role 1 {3} and role 2
// {3}, role 3 gets count 2 and the parents {0, 1, 2}. A role the root does not reach ends with
// count 0 and no parents, which Cleanup and AttachGroupRolesToRoot rely on.
void TQV_RoleList::UpdateParentRoles()
{
    for (const auto& r : FRoleColl) {
        r->FParentRoles.Clear();
        r->FRefCount = r->FRoleId == 0 ? 1 : 0;
    }
    TQV_Role* root = FindRoleByID(0);
    if (!root)
        return;
    // Roles may share parents, so the paths from the root can be exponentially many:
    // each reachable role is visited once, its count is its number of parents, and the
    // parent sets flow down in topological order.
    const size_t slots = size_t(kMaxRoleId) + 1;
    std::vector<TQV_Role*> reached{root};
    std::vector<bool> seen(slots, false);
    std::vector<int32_t> pending(slots, 0);
    seen[0] = true;
    // The vector grows while it is walked, hence the index instead of an iterator, which push_back
    // could invalidate.
    for (size_t i = 0; i < reached.size(); ++i) {
        TQV_Role* r = reached[i];
        for (int32_t id = r->FSubRoles.NextSetBit(0); id >= 0; id = r->FSubRoles.NextSetBit(id + 1)) {
            TQV_Role* s = id == r->FRoleId ? nullptr : FindRoleByID(id);
            if (!s)
                continue;
            ++s->FRefCount;
            ++pending[size_t(id)];
            if (!seen[size_t(id)]) {
                seen[size_t(id)] = true;
                reached.push_back(s);
            }
        }
    }
    const auto handDown = [&](TQV_Role* r, TQV_Role* s) {
        s->FParentRoles.Include(r->FRoleId);
        s->FParentRoles.Union(r->FParentRoles);
    };
    std::vector<TQV_Role*> ready{root};
    std::vector<bool> done(slots, false);
    while (!ready.empty()) {
        TQV_Role* r = ready.back();
        ready.pop_back();
        done[size_t(r->FRoleId)] = true;
        for (int32_t id = r->FSubRoles.NextSetBit(0); id >= 0; id = r->FSubRoles.NextSetBit(id + 1)) {
            TQV_Role* s = id == r->FRoleId ? nullptr : FindRoleByID(id);
            if (!s)
                continue;
            handDown(r, s);
            // A role is ready once its last parent has handed its set down, so the set is complete
            // before it is passed on.
            if (--pending[size_t(id)] == 0 && !done[size_t(id)])
                ready.push_back(s);
        }
    }
    // Roles on a cycle (a damaged file) never become ready: their sets grow until stable.
    for (bool grew = true; grew;) {
        grew = false;
        for (TQV_Role* r : reached) {
            if (done[size_t(r->FRoleId)])
                continue;
            for (int32_t id = r->FSubRoles.NextSetBit(0); id >= 0; id = r->FSubRoles.NextSetBit(id + 1)) {
                TQV_Role* s = id == r->FRoleId ? nullptr : FindRoleByID(id);
                if (!s)
                    continue;
                // Sets only gain bits and have at most 2048 of them, so the outer loop comes to an
                // end even on a ring.
                THugeBitset before = s->FParentRoles;
                handDown(r, s);
                grew = grew || !(before == s->FParentRoles);
            }
        }
    }
}

// Gives each role the set of itself and all roles below it, built from the bottom up: with role 1
// {3, 4} under the root, role 1 gets {1, 3, 4}. Roles the root does not reach are left with an
// empty set.
void TQV_RoleList::UpdateCompatRoles()
{
    for (const auto& r : FRoleColl)
        r->FCompatRoles.Clear();
    TQV_Role* root = FindRoleByID(0);
    if (!root)
        return;
    enum : uint8_t { fresh, busy, done };
    std::vector<uint8_t> state(size_t(kMaxRoleId) + 1, fresh);
    auto compute = [&](auto&& self, TQV_Role* r) -> void {
        state[size_t(r->FRoleId)] = busy;
        for (int32_t id = r->FSubRoles.NextSetBit(0); id >= 0; id = r->FSubRoles.NextSetBit(id + 1)) {
            if (id == r->FRoleId)
                continue;
            TQV_Role* s = FindRoleByID(id);
            // A busy role is one whose set is still being built further up the recursion. Passing
            // over it is what ends the descent on a ring.
            if (!s || state[size_t(id)] == busy)
                continue;
            // A role with several parents is computed for the first of them; the others reuse its
            // finished set.
            if (state[size_t(id)] == fresh)
                self(self, s);
            r->FCompatRoles.Union(s->FCompatRoles);
        }
        r->FCompatRoles.Include(r->FRoleId);
        state[size_t(r->FRoleId)] = done;
    };
    compute(compute, root);
}

void TQV_RoleList::BreakCycles()
{
    // Depth-first from the root, then from every role not reached yet; a member that is
    // still on the walk's path closes a cycle and goes.
    enum : uint8_t { fresh, onPath, done };
    std::vector<uint8_t> state(size_t(kMaxRoleId) + 1, fresh);
    struct TFrame {
        TQV_Role* Role;
        // The member number at which the scan of this role goes on when the walk comes back to it.
        int32_t Next;
    };
    std::vector<TFrame> path;
    size_t dropped = 0;
    std::vector<bool> changed(size_t(kMaxRoleId) + 1, false);
    std::vector<TQV_Role*> changedRoles;
    const auto walk = [&](TQV_Role* start) {
        if (state[size_t(start->FRoleId)] != fresh)
            return;
        state[size_t(start->FRoleId)] = onPath;
        path.push_back({start, 0});
        while (!path.empty()) {
            TFrame& f = path.back();
            TQV_Role* r = f.Role;
            const int32_t id = r->FSubRoles.NextSetBit(f.Next);
            if (id < 0) {
                state[size_t(r->FRoleId)] = done;
                path.pop_back();
                continue;
            }
            f.Next = id + 1;
            if (id == r->FRoleId)
                continue;
            // With root {1}, role 1 {2} and role 2 {1}, the walk stands at 2 while 1 is on the
            // path: role 2 loses member 1, and role 1 keeps 2. Starting at the root makes links
            // that lead down from it survive.
            if (state[size_t(id)] == onPath) {
                r->FSubRoles.Exclude(id);
                if (!changed[size_t(r->FRoleId)]) {
                    changed[size_t(r->FRoleId)] = true;
                    changedRoles.push_back(r);
                }
                ++dropped;
                continue;
            }
            if (state[size_t(id)] == fresh)
                if (TQV_Role* s = FindRoleByID(id)) {
                    state[size_t(id)] = onPath;
                    path.push_back({s, 0}); // f may move now
                }
        }
    };
    if (TQV_Role* root = FindRoleByID(0))
        walk(root);
    for (const auto& r : FRoleColl)
        walk(r.get());
    // The texts are written once at the end, however many members a role has lost.
    for (TQV_Role* r : changedRoles)
        r->WriteMemberField();
    if (dropped)
        TQVLogger::Log(std::to_string(dropped) + " member role(s) dropped: they closed a cycle");
}

// Roles whose picture is no longer listed get the GUID made from number 0. A role without a
// picture GUID is left as it is.
void TQV_RoleList::UpdateRoleImages()
{
    for (const auto& r : FRoleColl)
        if (!r->FImageId.IsEmpty() && !FRoleConfig->RoleImageList().GetImageByGUID(r->FImageId))
            r->SetImage(IntToGUID(0));
    if (IQVEventHost* h = GetEventHost())
        h->RepaintRoleManager();
}

void TQV_RoleList::NotifyRoleListChange() { NotifyList(TListenerKind::RoleList, TListNotice::RoleListChange); }

void TQV_RoleList::WriteXML(std::ostream& file) const
{
    file << "<role-config>\n";
    for (const auto& r : FRoleColl)
        r->WriteXML(file, false);
    file << "</role-config>\n";
}

std::vector<int32_t> TQV_RoleList::GetEntryKeyList_Int() const
{
    std::vector<int32_t> ids;
    FRoleByIdMap.ForEach([&](const int32_t& k, TQV_Role* const&) { ids.push_back(k); });
    return ids;
}

std::vector<IQV_RESTObject*> TQV_RoleList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    for (const auto& r : FRoleColl)
        if (r->FRoleKind != rtGuestGroupRole)
            list.push_back(r.get());
    return list;
}

std::string TQV_RoleList::GetRESTURI()
{
    return "Roles?$filter=FK_event_ID eq " + GUIDToODataLiteral(EventGUID(FRoleConfig));
}

// Makes a role from a service row. Without a usable Role_ID, or with a number already listed,
// nothing is created and the result is null.
IQV_RESTObject* TQV_RoleList::CreateObjectFromJSON(const nlohmann::ordered_json& sent)
{
    const nlohmann::ordered_json json = RoleJson(sent);
    int32_t id = -1;
    if (!json.is_object() || !TryTextToInt(JSONFieldToText(json, "Role_ID"), id) || !ValidRoleId(id)) {
        TQVLogger::Log("Role: the service sent no usable role (" + (json.is_object() ? JSONFieldToText(json, "Role_ID") : std::string("no object")) + ")");
        return nullptr;
    }
    if (FindRoleByID(id)) {
        TQVLogger::Log("Role: the service sent role " + std::to_string(id) + " twice");
        return nullptr;
    }
    auto owned = std::make_unique<TQV_Role>(FRoleConfig);
    TQV_Role* r = owned.get();
    FRoleColl.push_back(std::move(owned));
    r->FRoleId = id;
    // Entered by number before the row is read: SetGuestGroup, called from SetDBDataJson, enters
    // the group only for a role the list finds under its number.
    FRoleByIdMap.Put(id, r, nullptr);
    r->SetDBDataJson(json);
    r->SetAuditDataJson(json);
    if (r->FRoleName.empty()) {
        std::string name = r->FRoleData->GetField("ROLENAME");
        if (name.empty())
            name = FRoleConfig->GetRoleNameByID(id);
        r->Rename(name);
        r->FRoleData->SetFieldInternal("ROLENAME", r->FRoleName);
    }
    if (r->FGuestGroup)
        FGroupRoleByGroupIDMap.Put(r->FGuestGroup->GetGUID(), r, nullptr);
    Register(r);
    r->LookupImageIndex();
    r->SetAuditDataJson(json);
    return r;
}

// Frees the role and no more. Unlike RemoveRole it sends nothing to the service and leaves the
// role's number in other roles' member lists.
void TQV_RoleList::Delete(IQV_RESTObject* obj)
{
    auto* role = dynamic_cast<TQV_Role*>(obj);
    if (role)
        Detach(role).reset();
}

// ---- TQV_RoleImage -----------------------------------------------------------------

bool TQV_RoleImage::SetNewName(std::string& name)
{
    // Pictures are looked up by name, so a name another picture holds is refused and name is set
    // back to the present one.
    TQV_RoleImageList& list = FRoleConfig->RoleImageList();
    TQV_RoleImage* other = list.GetImageByName(name);
    if (other && other != this) {
        name = FImageName;
        return false;
    }
    if (list.FImageByNameMap.Get(FImageName, nullptr) == this)
        list.FImageByNameMap.Remove(FImageName, nullptr);
    FImageName = name;
    list.FImageByNameMap.Put(FImageName, this, nullptr);
    // Marks the event as changed, which the quiet re-keying in AddRoleImage leaves out.
    HostSetEModified(true);
    return true;
}

// Group use replaces guest use; the hidden mark is the one usage that survives.
void TQV_RoleImage::SetGroupImage()
{
    bool hidden = FImageUsage.Contains(riuHidden);
    FImageUsage = {riuGroup};
    if (hidden)
        FImageUsage.Include(riuHidden);
}

// Only a constructed picture has parts to describe; for other types the data set is untouched and
// the result is false. Without a role host just the name is filled in, and the result is still
// true.
bool TQV_RoleImage::FillConstructData(TGenericDataSet& dataset) const
{
    if (FImageType != ritConstruct)
        return false;
    dataset.SetField("FACE_NAME", FImageName);
    if (IQVRoleHost* h = GetRoleHost())
        h->FillFaceData(dataset, FFileName);
    return true;
}

std::string TQV_RoleImage::GetDisplayName() const { return GetUILTextMultiline("IMAGE_TEXT", FImageName, FImageName); }

void TQV_RoleImage::WriteXML(std::ostream& file) const
{
    file << "<roleimage id=\"" << FImageId << "\" guid=\"" << GUIDToIDString(FUniqueID) << "\" type=\""
         << int(FImageType) << "\" name=\"" << XMLEscapeAttribute(FImageName) << "\" filename=\""
         << XMLEscapeAttribute(FFileName) << "\"";
    if (FImageUsage.Contains(riuHidden))
        file << " hidden=\"true\"";
    if (FImageUsage.Contains(riuGroup))
        file << " groupimage=\"true\"";
    file << "/>\n";
}

void TQV_RoleImage::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    if (dbdata)
        dbdata->Clear();
    else
        dbdata = std::make_unique<TGenericDataSet>();
    dbdata->SetField("image_ID", GUIDToIDString(FUniqueID));
    dbdata->SetField("FK_event_ID", GUIDToIDString(EventGUID(FRoleConfig)));
    dbdata->SetField("IMG_TYPE", std::to_string(int(FImageType)));
    dbdata->SetField("IMG_NAME", FImageName);
    dbdata->SetField("IMG_FILENAME", FFileName);
    dbdata->SetField("USAGE_GUEST", FImageUsage.Contains(riuGuest) ? "1" : "0");
    dbdata->SetField("USAGE_GROUP", FImageUsage.Contains(riuGroup) ? "1" : "0");
    dbdata->SetField("USAGE_HIDDEN", FImageUsage.Contains(riuHidden) ? "1" : "0");
    // A time of 0 means that none is known, and the field is then left out.
    if (FAuditdata.TsCreate)
        dbdata->SetFieldAsDateTime("Ts_create", UnixMSToDateTime(FAuditdata.TsCreate));
    if (FAuditdata.TsModif)
        dbdata->SetFieldAsDateTime("Ts_modif", UnixMSToDateTime(FAuditdata.TsModif));
    dbdata->SetField("Created_by", FAuditdata.CreatedBy);
    dbdata->SetField("Modified_by", FAuditdata.ModifiedBy);
}

void TQV_RoleImage::SetDBDataJson(const nlohmann::ordered_json& sent)
{
    if (!sent.is_object())
        return;
    const nlohmann::ordered_json json = ImageJson(sent);
    int32_t type = 0;
    // A type that is missing, unreadable or out of range leaves the present type in place.
    if (TryTextToInt(JSONFieldToText(json, "Img_type"), type) && type >= 0 && type <= int(ritColor))
        FImageType = TRoleImageType(type);
    if (json.contains("Img_name"))
        FImageName = JSONFieldToText(json, "Img_name");
    if (json.contains("Img_filename"))
        FFileName = JSONFieldToText(json, "Img_filename");
    // The usages start from nothing, unlike the fields above: a flag the row does not carry as
    // true is off afterwards.
    FImageUsage = {};
    if (JsonExactlyTrue(json, "Usage_guest"))
        FImageUsage.Include(riuGuest);
    if (JsonExactlyTrue(json, "Usage_group"))
        FImageUsage.Include(riuGroup);
    if (JsonExactlyTrue(json, "Usage_hidden"))
        FImageUsage.Include(riuHidden);
}

std::string TQV_RoleImage::GetRESTURI()
{
    if (!FRESTURI.empty())
        return FRESTURI;
    return "Images(FK_event_ID=" + GUIDToODataLiteral(EventGUID(FRoleConfig)) + ",Image_ID=" + GUIDToODataLiteral(FUniqueID) + ")";
}

// ---- TQV_RoleImageList -------------------------------------------------------------

TQV_RoleImageList::~TQV_RoleImageList() = default;

// Last step of both AddImage forms. The list takes ownership first, so the pointer given to the
// REST module and to the caller is one the list keeps alive.
TQV_RoleImage* TQV_RoleImageList::Enter(std::unique_ptr<TQV_RoleImage> image)
{
    TQV_RoleImage* img = image.get();
    FImageColl.push_back(std::move(image));
    FImageByIdMap.Put(img->FUniqueID, img, nullptr);
    FImageByNameMap.Put(img->FImageName, img, nullptr);
    if (IQVRESTModule* rest = GetRESTModule())
        rest->CreateRESTObject(img, false);
    ++FChangesCount;
    NotifyRoleImageListChange();
    return img;
}

// Looks for three sizes: "stage.png" leads to stage_L.png, stage.png and stage_S.png. A missing
// size is passed on as an empty path. If the name is refused or no size exists, the picture is
// entered all the same with index -1, so that roles can still refer to it.
TQV_RoleImage* TQV_RoleImageList::AddImage(const TGUID& imageguid, TRoleImageType imagetype, const std::string& name)
{
    const std::string base = WithoutExtension(name);
    int32_t index = -1;
    if (SafeImageName(name)) {
        const std::string large = ExistingFile(GetImagePath(base + "_L.png", "roles"));
        const std::string medium = ExistingFile(GetImagePath(base + ".png", "roles"));
        const std::string small = ExistingFile(GetImagePath(base + "_S.png", "roles"));
        IQVRoleHost* h = GetRoleHost();
        if (h && !(large.empty() && medium.empty() && small.empty()))
            index = h->AddRoleImageFiles(base, large, medium, small);
    }
    auto img = std::make_unique<TQV_RoleImage>(FRoleConfig);
    img->FUniqueID = imageguid;
    img->FImageType = imagetype;
    img->FImageIndex = index;
    img->FImageName = base;
    img->FFileName = name;
    img->FImageUsage = {riuGuest};
    return Enter(std::move(img));
}

TQV_RoleImage* TQV_RoleImageList::AddImage(const TGUID& imageguid, TRoleImageType imagetype, int32_t index,
                                           const std::string& filename, const std::string& ImageName)
{
    auto img = std::make_unique<TQV_RoleImage>(FRoleConfig);
    img->FUniqueID = imageguid;
    img->FImageType = imagetype;
    img->FImageIndex = index;
    img->FImageName = ImageName;
    img->FFileName = filename;
    img->FImageUsage = {riuGuest};
    return Enter(std::move(img));
}

// Going to the number and back leaves only GUIDs that IntToGUID makes from a number below 256. A
// random GUID whose last two bytes happen to be small does not pass.
bool TQV_RoleImage::IsShipped() const
{
    const int32_t n = GUIDToID(FUniqueID);
    return n < kFirstFreeId && FUniqueID == IntToGUID(n);
}

// Clears the lookups only. The picture stays in FImageColl, owned and alive, until TakeIf moves it
// out.
void TQV_RoleImageList::Unlist(TQV_RoleImage* image)
{
    if (FImageByIdMap.Get(image->FUniqueID, nullptr) == image)
        FImageByIdMap.Remove(image->FUniqueID, nullptr);
    if (FImageByNameMap.Get(image->FImageName, nullptr) == image)
        FImageByNameMap.Remove(image->FImageName, nullptr);
}

// Hands the chosen pictures to the caller as their new owner, out of the maps as well; the others
// keep their order.
std::vector<std::unique_ptr<TQV_RoleImage>> TQV_RoleImageList::TakeIf(
    const std::function<bool(const TQV_RoleImage&)>& pred)
{
    // One pass over the list, whatever number goes.
    std::vector<std::unique_ptr<TQV_RoleImage>> taken, kept;
    kept.reserve(FImageColl.size());
    for (auto& i : FImageColl) {
        if (pred(*i)) {
            Unlist(i.get());
            taken.push_back(std::move(i));
        } else {
            kept.push_back(std::move(i));
        }
    }
    FImageColl = std::move(kept);
    return taken;
}

// Undoes TakeIf. If the GUID is listed again, the listed picture stays and the one handed in is
// freed; a name taken in the meantime stays with its holder.
void TQV_RoleImageList::PutBack(std::unique_ptr<TQV_RoleImage> image)
{
    TQV_RoleImage* img = image.get();
    if (!img || GetImageByGUID(img->FUniqueID))
        return;
    FImageColl.push_back(std::move(image));
    FImageByIdMap.Put(img->FUniqueID, img, nullptr);
    if (!GetImageByName(img->FImageName))
        FImageByNameMap.Put(img->FImageName, img, nullptr);
}

void TQV_RoleImageList::Remove(TQV_RoleImage* image)
{
    auto it = std::find_if(FImageColl.begin(), FImageColl.end(), [&](const auto& i) { return i.get() == image; });
    if (it == FImageColl.end())
        return;
    if (FImageByIdMap.Get(image->FUniqueID, nullptr) == image)
        FImageByIdMap.Remove(image->FUniqueID, nullptr);
    if (FImageByNameMap.Get(image->FImageName, nullptr) == image)
        FImageByNameMap.Remove(image->FImageName, nullptr);
    if (IQVRESTModule* rest = GetRESTModule())
        rest->DeleteRESTObject(image);
    // The picture is held to the end of the method, so it still exists while the listeners are
    // told.
    std::unique_ptr<TQV_RoleImage> owned = std::move(*it);
    FImageColl.erase(it);
    NotifyRoleImageListChange();
}

// The maps go first, as they point into the collection. No deletion is sent from here;
// LoadRoleConfig sends its own beforehand. Numbering starts again at 256.
void TQV_RoleImageList::Clear()
{
    FImageByIdMap.Clear();
    FImageByNameMap.Clear();
    FImageColl.clear();
    FNextImageId = kFirstFreeId;
}

TQV_RoleImage* TQV_RoleImageList::GetImage(int32_t idx) const
{
    return idx >= 0 && idx < count() ? FImageColl[size_t(idx)].get() : nullptr;
}

int32_t TQV_RoleImageList::GetImageIndexByGUID(const TGUID& guid) const
{
    const TQV_RoleImage* img = GetImageByGUID(guid);
    return img ? img->FImageIndex : -1;
}

int32_t TQV_RoleImageList::GetImageIdByImageIndex(int32_t idx) const
{
    for (const auto& i : FImageColl)
        if (i->FImageIndex == idx)
            return i->FImageId;
    return -1;
}

// A number is free only if no picture carries it and no picture has the GUID made from it. Both
// are looked at, because AddUserImage gives a picture a new GUID and stores the number separately.
// The search resumes at the last number found and ends at 65535, as FImageId is set from a
// uint16_t.
int32_t TQV_RoleImageList::GetNextImageId()
{
    for (int32_t n = std::max(FNextImageId, kFirstFreeId); n <= 0xFFFF; ++n) {
        bool taken = GetImageByGUID(IntToGUID(n)) != nullptr;
        for (const auto& i : FImageColl)
            taken = taken || i->FImageId == n;
        if (!taken) {
            FNextImageId = n;
            return n;
        }
    }
    return -1;
}

void TQV_RoleImageList::NotifyRoleImageListChange()
{
    NotifyList(TListenerKind::RoleImageList, TListNotice::RoleImageListChange);
}

// WriteUserConfig passes 256 as minNumber, which leaves the lower-numbered pictures out.
void TQV_RoleImageList::WriteXML(std::ostream& file, int32_t minNumber) const
{
    file << "<image-config>\n";
    for (const auto& i : FImageColl)
        if (i->FImageId >= minNumber)
            i->WriteXML(file);
    file << "</image-config>\n";
}

std::vector<IQV_RESTObject*> TQV_RoleImageList::GetEntryList()
{
    std::vector<IQV_RESTObject*> list;
    for (const auto& i : FImageColl)
        list.push_back(i.get());
    return list;
}

std::string TQV_RoleImageList::GetRESTURI()
{
    return "Images?$filter=FK_event_ID eq " + GUIDToODataLiteral(EventGUID(FRoleConfig));
}

IQV_RESTObject* TQV_RoleImageList::CreateObjectFromJSON(const nlohmann::ordered_json& sent)
{
    const nlohmann::ordered_json json = ImageJson(sent);
    if (!json.is_object()) {
        TQVLogger::Log("Image: the service sent no image object");
        return nullptr;
    }
    TGUID guid = JSONFieldToGUID(json, "Image_ID");
    if (guid.IsEmpty()) {
        TQVLogger::Log("Image: the service sent an image without Image_ID");
        return nullptr;
    }
    // A GUID that is already listed gives back the picture that holds it, not a second one.
    return FRoleConfig->AddRoleImageFromJson(guid, json);
}

// Like Remove, but without a deletion sent or a notice to listeners. EndEventRead uses it to drop
// the pictures of a failed read.
void TQV_RoleImageList::Delete(IQV_RESTObject* obj)
{
    auto* img = dynamic_cast<TQV_RoleImage*>(obj);
    if (!img)
        return;
    auto it = std::find_if(FImageColl.begin(), FImageColl.end(), [&](const auto& i) { return i.get() == img; });
    if (it == FImageColl.end())
        return;
    if (FImageByIdMap.Get(img->FUniqueID, nullptr) == img)
        FImageByIdMap.Remove(img->FUniqueID, nullptr);
    if (FImageByNameMap.Get(img->FImageName, nullptr) == img)
        FImageByNameMap.Remove(img->FImageName, nullptr);
    FImageColl.erase(it);
}

// ---- TRoleConfig -------------------------------------------------------------------

TRoleConfig::TRoleConfig()
    : FRoleList(std::make_unique<TQV_RoleList>(this)), FRoleImageList(std::make_unique<TQV_RoleImageList>(this))
{
}

TRoleConfig::~TRoleConfig()
{
    FKeptImages.clear();
    FRoleList.reset();
    FRoleImageList.reset();
}

// With an event host the open event counts; FEventData serves only where there is no host.
IQVEvent* TRoleConfig::EventData() const { return GetEventHost() ? OpenEvent() : FEventData; }

// Translates a number as written in the file being loaded to the one used here. LoadRoleConfig
// fills the map for the duration of its read; a number without an entry stands as it is.
int32_t TRoleConfig::FileRoleId(int32_t id) const
{
    auto it = FFileIdMap.find(id);
    return it == FFileIdMap.end() ? id : it->second;
}

// Makes up for what AddMemberRole put off while FCyclesUnchecked was set: the full cycle test and
// the member texts. The flag is cleared, so further calls cost nothing, and several ends of a read
// can each call it.
void TRoleConfig::CheckRoleCycles()
{
    if (!FCyclesUnchecked)
        return;
    FCyclesUnchecked = false;
    FRoleList->BreakCycles();
    for (const auto& r : FRoleList->FRoleColl)
        r->WriteMemberField();
}

void TRoleConfig::SendRoleChange(TQV_Role* role)
{
    // A row read from the service is no change of it.
    if (!role || role->FRoleKind == rtGuestGroupRole || Reading() || role->FReadingRow)
        return;
    // A role that was set aside, retired or not yet entered is not the one the service knows under
    // this number, so its changes are not sent.
    if (FRoleList->FindRoleByID(role->FRoleId) != role)
        return;
    if (IQVRESTModule* rest = GetRESTModule()) {
        // Flagged until the service has it, so that the change counts as unsent.
        if (rest->GetERESTOnline())
            role->FModified = true;
        rest->MarkModified(role);
    }
}

// The vector serves to undo the read, the set to tell quickly whether this read brought a given
// picture.
void TRoleConfig::NoteReadImage(const TGUID& guid)
{
    FReadImages.push_back(guid);
    FReadImageSet.insert(guid);
}

void TRoleConfig::SetEventImagesAside(bool all)
{
    // The pictures the read replaced, and with all every picture but the shipped ones and
    // those this read brought.
    if (!all && FReplacedImages.empty())
        return;
    // Moved to FKeptImages and not freed: EndEventRead puts them back after a failure and lets
    // them go after success.
    for (auto& i : FRoleImageList->TakeIf([&](const TQV_RoleImage& i) {
             return FReplacedImages.count(&i) || (all && !i.IsShipped() && !FReadImageSet.count(i.FUniqueID));
         }))
        FKeptImages.push_back(std::move(i));
    FReplacedImages.clear();
}

bool TRoleConfig::ParseInto(const std::string& text, std::string& error)
{
    TRoleXMLHandler handler(*this);
    TXmlParser parser;
    parser.OnStartElement = [&](const std::string& n, const TXmlAttributes& a) { handler.StartElement(n, a); };
    parser.OnCharData = [&](const std::string& t) { handler.CharData(t); };
    parser.OnEndElement = [&](const std::string& n) { handler.EndElement(n); };
    if (parser.Parse(text))
        return true;
    error = parser.LastError();
    return false;
}

// A partner's own file is used if it exists: the id "abc" leads to roles_abc.xml. Otherwise
// roles_pro.xml is read.
void TRoleConfig::ReadSystemRoleConfigXML()
{
    std::string file;
    IQVRoleHost* h = GetRoleHost();
    const std::string partner = h ? h->PartnerId() : std::string();
    if (!partner.empty())
        file = ExistingFile(GetInstallConfigPath("roles_" + partner + ".xml"));
    if (file.empty())
        file = GetInstallConfigPath("roles_pro.xml");
    ReadSystemRoleConfigXML(file);
}

// While FReadSystemRole is set, the start of a role list spares the group roles. A file that
// cannot be opened is passed over and a broken one is logged; the derived sets are renewed in
// either case, since part of the roles may have been read.
void TRoleConfig::ReadSystemRoleConfigXML(const std::string& configfile)
{
    FReadSystemRole = true;
    bool ok = false;
    std::string text = ReadWholeFile(configfile, ok);
    if (ok) {
        std::string error;
        if (!ParseInto(text, error))
            TQVLogger::Log("role definitions " + configfile + ", " + error);
    }
    FReadSystemRole = false;
    ResolveRoleConfig();
}

void TRoleConfig::LoadRoleConfig(const std::string& configfile)
{
    bool ok = false;
    std::string text = ReadWholeFile(configfile, ok);
    if (!ok)
        throw ERoleConfigError(configfile + ": the file cannot be read");
    // This first pass only looks: a broken file or one without role 0 throws before anything has
    // been replaced.
    TXmlParser check;
    std::set<int32_t> fileIds;
    // The roles the file leaves: each role list that holds a role replaces the ones before.
    std::set<int32_t> lastList;
    bool listStarts = false;
    check.OnStartElement = [&](const std::string& n, const TXmlAttributes& a) {
        if (XmlSameName(n, "role-config"))
            listStarts = true;
        if (!XmlSameName(n, "role"))
            return;
        const int32_t id = IntAttr(a, "id", 0);
        fileIds.insert(id);
        // Clearing waits for the list's first role, as in TRoleXMLHandler. Lists with 0, 5 and
        // then 0, 7 leave {0, 7} in lastList and {0, 5, 7} in fileIds; an empty list replaces
        // nothing.
        if (std::exchange(listStarts, false))
            lastList.clear();
        lastList.insert(id);
    };
    if (!check.Parse(text))
        throw ERoleConfigError(configfile + ", " + check.LastError());
    // Without the root the role tree would be empty from then on.
    if (!lastList.count(0))
        throw ERoleConfigError(configfile + ": " +
                               GetUILText("UI_LABELS", "ROLEFILE_NO_ROOT", "The role file holds no root role (role 0); the roles were not changed."));
    ReplaceRoles([&] {
        // The open event's groups keep their roles: a file role under a number one of
        // them holds is read under a free number, and so are the file's references to it.
        FFileIdMap.clear();
        int32_t free = kFirstFreeId;
        for (int32_t id : fileIds) {
            // ReplaceRoles has emptied the list except for group roles, so a number found here is
            // held by a group.
            if (!ValidRoleId(id) || !FRoleList->FindRoleByID(id))
                continue;
            // A number the file uses is no good either. If a group holds 256 and the file has
            // roles 256 and 257, the file's 256 is read as 258.
            while (free <= kMaxRoleId && (FRoleList->FindRoleByID(free) || fileIds.count(free)))
                ++free;
            if (free > kMaxRoleId)
                break;
            FFileIdMap[id] = free++;
        }
        // Online the service's pictures go too: the file's may carry the same GUIDs.
        if (IQVRESTModule* rest = GetRESTModule(); rest && !HostLoading())
            for (IQV_RESTObject* img : FRoleImageList->GetEntryList())
                rest->DeleteRESTObject(img);
        FRoleImageList->Clear();
        ReadSystemRoleConfigXML(configfile);
        // The mapping is valid for this file only; left in place it would shift the numbers of the
        // next one.
        FFileIdMap.clear();
    });
    FRoleImageList->NotifyRoleImageListChange();
}

// Runs read on a list that holds only group roles and then tells host and service the difference.
// The old roles stay alive in dropped until the end for that comparison: from 0, 5 to 0, 7 means
// that 5 is deleted, 0 marked as modified and 7 created.
void TRoleConfig::ReplaceRoles(const std::function<void()>& read)
{
    std::vector<std::unique_ptr<TQV_Role>> dropped;
    FRoleList->Clear(true, &dropped);
    read();
    // Names and the root's member list are completed first, so that the service is sent their
    // final state.
    UpdateRoleTranslations();
    AttachGroupRolesToRoot();
    if (IQVRoleHost* h = HostLoading() ? nullptr : GetRoleHost())
        for (const auto& r : dropped)
            if (!FRoleList->FindRoleByID(r->FRoleId))
                h->DestroyRole(*r);
    // The service follows: roles that went are deleted, the others sent.
    if (IQVRESTModule* rest = GetRESTModule(); rest && !HostLoading()) {
        for (const auto& r : dropped)
            if (!FRoleList->FindRoleByID(r->FRoleId))
                rest->DeleteRESTObject(r.get());
        for (const auto& r : FRoleList->FRoleColl) {
            if (r->FRoleKind == rtGuestGroupRole)
                continue;
            const bool known = std::any_of(dropped.begin(), dropped.end(),
                                           [&](const auto& d) { return d->FRoleId == r->FRoleId; });
            if (known)
                rest->MarkModified(r.get());
            else
                rest->CreateRESTObject(r.get(), false);
        }
    }
}

void TRoleConfig::AddRootOverLooseRoles()
{
    const TQV_Role* kept = FKeptRoles ? FKeptRoles->FindRoleByID(0) : nullptr;
    // The root takes over the name and translation of the replaced event's root if there was one,
    // and is called "root" otherwise.
    TQV_Role* root = AddRole(0, kept ? kept->FRoleName : std::string("root"), kept && kept->FTranslate, TGUID{});
    if (!root)
        return;
    // The roles no role lists go under the root (parent counts start at the root, so are no use here).
    std::set<int32_t> held;
    // With role 1 {2} and role 3, only 2 is held, so 1 and 3 go under the root. This needs the
    // cycles broken beforehand: in a ring each role is held by another, and none of them would be
    // attached.
    for (const auto& r : FRoleList->FRoleColl)
        for (int32_t m = r->FSubRoles.NextSetBit(0); m >= 0; m = r->FSubRoles.NextSetBit(m + 1))
            if (m != r->FRoleId)
                held.insert(m);
    for (const auto& r : FRoleList->FRoleColl)
        if (r.get() != root && !held.count(r->FRoleId))
            root->FSubRoles.Include(r->FRoleId);
    root->WriteMemberField();
    FRoleList->UpdateParentRoles();
    FRoleList->UpdateCompatRoles();
}

void TRoleConfig::AttachGroupRolesToRoot()
{
    TQV_Role* root = FRoleList->FindRoleByID(0);
    if (!root)
        return;
    // The counts have to be fresh, as a count of 0 is what marks a group role the root does not
    // reach.
    FRoleList->UpdateParentRoles();
    bool attached = false;
    for (const auto& r : FRoleList->FRoleColl)
        if (r->FRoleKind == rtGuestGroupRole && r->FRefCount == 0) {
            root->FSubRoles.Include(r->FRoleId);
            attached = true;
        }
    if (!attached)
        return;
    root->WriteMemberField();
    FRoleList->UpdateParentRoles();
    FRoleList->UpdateCompatRoles();
}

// A read that is still open is ended as completed first, so that what it set aside does not mix
// with what this one replaces.
void TRoleConfig::BeginEventRead()
{
    EndEventRead(true);
    FInEventRead = true;
    FEventReadBroughtRoles = false;
}

// Sets the previous roles aside at once and starts from the shipped definitions, without waiting
// for a role list.
void TRoleConfig::BeginServerEventRead()
{
    BeginEventRead();
    SetRolesAside();
    ReadSystemRoleConfigXML();
}

void TRoleConfig::TakeShippedRoles()
{
    // A copy of the pointers: the roles themselves move into FKeptRoles in the next step and are
    // fetched back from there.
    const std::vector<TQV_Role*> groups = FReadGroupRoles;
    SetRolesAside();
    ReadSystemRoleConfigXML();
    // The groups the read made keep their roles.
    for (TQV_Role* r : groups) {
        if (FRoleList->FindRoleByID(r->FRoleId))
            continue;
        // Detach also clears the entries in the kept list's maps, so number and group are entered
        // anew in the live one.
        if (std::unique_ptr<TQV_Role> owned = FKeptRoles->Detach(r)) {
            FRoleList->FRoleColl.push_back(std::move(owned));
            FRoleList->FRoleByIdMap.Put(r->FRoleId, r, nullptr);
            if (r->FGuestGroup)
                FRoleList->FGroupRoleByGroupIDMap.Put(r->FGuestGroup->GetGUID(), r, nullptr);
        }
    }
    AttachGroupRolesToRoot();
}

// Swaps the live roles into FKeptRoles, where they wait until EndEventRead drops or restores them.
// It may run once per read: a second call would free the roles kept by the first.
void TRoleConfig::SetRolesAside()
{
    FEventReadBroughtRoles = true;
    FKeptRoles = std::make_unique<TQV_RoleList>(this);
    FKeptRoles->SwapContents(*FRoleList);
    // An event that brings its roles brings its pictures: the replaced event's go too.
    SetEventImagesAside(true);
    SetRolesChanged();
}

// Ends a read either way: completed drops what was set aside, otherwise the state before the read
// is restored. Without a read in progress only pending cycle checks are made up.
void TRoleConfig::EndEventRead(bool completed)
{
    CheckRoleCycles();
    // A hold puts off completion only; a failure is dealt with at once.
    if (!FInEventRead || (completed && FHoldEventRead))
        return;
    SetEventImagesAside(false);
    // An event that brought pictures but no roles has the shipped roles, as it would
    // after the reset its predecessor's clear-up runs, and keeps its pictures.
    if (completed && !FEventReadBroughtRoles && !FReadImages.empty())
        TakeShippedRoles();
    FInEventRead = false;
    FReadImageSet.clear();
    // The read's state moves to locals before the rest runs, so the members are empty for the next
    // read. What is still in the locals when the method returns is freed with them.
    std::vector<TQV_Role*> readGroupRoles = std::move(FReadGroupRoles);
    std::vector<TGUID> readImages = std::move(FReadImages);
    std::vector<std::unique_ptr<TQV_RoleImage>> keptImages = std::move(FKeptImages);
    FReadGroupRoles.clear();
    FReadImages.clear();
    FKeptImages.clear();
    std::unique_ptr<TQV_RoleList> kept = std::move(FKeptRoles);
    if (completed) {
        if (!keptImages.empty())
            FRoleImageList->NotifyRoleImageListChange();
        // The replaced ordinary roles are freed with kept. Group roles, and those retired before,
        // are handed on, since groups may point at them still.
        if (kept)
            for (auto& r : kept->FRoleColl)
                if (r->FRoleKind == rtGuestGroupRole)
                    FRoleList->FRetired.push_back(std::move(r));
        if (kept)
            for (auto& r : kept->FRetired)
                FRoleList->FRetired.push_back(std::move(r));
        return;
    }
    if (kept) {
        // The read's roles go; its groups may still point at their roles until the
        // half-read event is freed.
        kept->SwapContents(*FRoleList);
        for (auto& r : kept->FRoleColl)
            if (r->FRoleKind == rtGuestGroupRole)
                FRoleList->FRetired.push_back(std::move(r));
        for (auto& r : kept->FRetired)
            FRoleList->FRetired.push_back(std::move(r));
    } else {
        // Here the read brought no role list, so the old roles stayed in use and only the group
        // roles added by the read have to go.
        TQV_Role* root = FRoleList->FindRoleByID(0);
        // A group the failed read made has taken its role along when it was freed:
        // only roles still listed may be looked at.
        const auto listed = [this](const TQV_Role* r) {
            return std::any_of(FRoleList->FRoleColl.begin(), FRoleList->FRoleColl.end(),
                               [r](const auto& own) { return own.get() == r; });
        };
        for (TQV_Role* r : readGroupRoles)
            if (listed(r) && FRoleList->FindRoleByID(r->FRoleId) == r) {
                if (root)
                    root->RemoveMemberRole(r->FRoleId);
                FRoleList->Retire(r);
            }
    }
    // The read's pictures have to go before the old ones return, as PutBack turns down a GUID that
    // is still listed.
    for (const TGUID& g : readImages)
        if (TQV_RoleImage* img = FRoleImageList->GetImageByGUID(g))
            FRoleImageList->Delete(img);
    for (auto& img : keptImages)
        FRoleImageList->PutBack(std::move(img));
    // Picture indexes, defaults and the derived sets were last computed for the roles of the
    // failed read.
    ResolveRoleConfig();
    SetRolesChanged();
}

void TRoleConfig::WriteConfig(std::ostream& file) const
{
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-roles>\n";
    FRoleImageList->WriteXML(file);
    FRoleList->WriteXML(file);
    file << "</quorvel-roles>\n";
}

// The text is complete in memory before the file is touched, so an error while writing out the
// roles leaves the file as it was.
void TRoleConfig::SaveRoleConfig(const std::string& configfile)
{
    std::ostringstream out;
    WriteConfig(out);
    if (!ReplaceFileContents(configfile, out.str()))
        throw ERoleConfigError(configfile + ": the file cannot be written");
}

// Writes a fragment without XML header or enclosing element. Pictures numbered below 256 are left
// out, while the roles are all written, system roles included.
void TRoleConfig::WriteUserConfig(std::ostream& file) const
{
    FRoleImageList->WriteXML(file, kFirstFreeId);
    FRoleList->WriteXML(file);
}

void TRoleConfig::ResetRoleConfig()
{
    ReplaceRoles([this] { ReadSystemRoleConfigXML(); });
}

// Unlike ResetRoleConfig it does not compare old and new roles, so no role deletions are sent to
// the service.
void TRoleConfig::ResetRoleAndImageConfig()
{
    FRoleList->Clear();
    FRoleImageList->Clear();
    ReadSystemRoleConfigXML();
    FRoleImageList->NotifyRoleImageListChange();
}

TQV_Role* TRoleConfig::AddRole(int32_t id, const std::string& name, bool bSystemRole, const TGUID& imageid)
{
    return FRoleList->AddRole(id, name, bSystemRole, imageid);
}

// A missing id reads as 0, the root. The number passes through FileRoleId, so the role can end up
// under another number than the file gives.
TQV_Role* TRoleConfig::AddRoleFromXML(const TXmlAttributes& attrs)
{
    return AddRole(FileRoleId(IntAttr(attrs, "id", 0)), attrs.Value("name"), BoolAttr(attrs, "translate", false),
                   TextToGUID(attrs.Value("image-id")));
}

TQV_Role* TRoleConfig::AddNewRole(TQV_Role* parentrole)
{
    // In an online event another planner's new roles take numbers too: the number is
    // free here and on the service, and the role is stored at once. One another planner
    // took between the look and the send is given up for the next free one, a few times.
    IQVRESTModule* rest = GetRESTModule();
    TQV_Role* parent = parentrole ? parentrole : FRoleList->FindRoleByID(0);
    for (int attempt = 0;; ++attempt) {
        const int32_t id = FRoleList->NextFreeId(RoleIdsOnService(rest, EventGUID(this), FRoleList->GetRESTURI()));
        if (id < 0) {
            TQVLogger::Log("no new role: roles 256..2047 are all taken");
            return nullptr;
        }
        std::string name = GetUILText("DEFAULT_DESCRIPTIONS", "NEW_ROLE", "NEW_ROLE %d");
        const std::string mask =
            NumberingMask(GetUILText("DEFAULT_DESCRIPTIONS", "NEW_ROLE_MASK", "NEW_ROLE %d"), "NEW_ROLE %d");
        // The text is tried as it stands; while a role holds that name, the mask is filled with 1,
        // 2, 3 and so on.
        for (int32_t n = 1; FRoleList->FindRoleByName(name); ++n)
            name = Format(mask, n);
        TQV_Role* r = AddRole(id, name, false, TGUID{});
        // Remembered because joining can set the parent's flag, and a refused attempt must put
        // back what was there before.
        const bool parentModified = parent && parent->IsModified();
        const bool joined = r && parent && parent->AddMemberRole(id);
        // Online, the role and its parent's member list are stored at once, together: a parent
        // another planner removed or changed past joining refuses both, and the role has left
        // already. One the service did not answer goes again, still together, with the next batch.
        if (rest && r && !Reading()) {
            const bool together = joined && parent->FRoleKind != rtGuestGroupRole;
            const int status = together ? rest->CreateRESTObjectWith(r, parent) : rest->CreateRESTObject(r, false);
            // HTTP status 409 reports a conflict. The second lookup makes sure that the role is
            // still listed, as handling the refusal may have removed it already.
            if (together && status == 409 && FRoleList->FindRoleByID(id) == r) {
                // Nothing of it was stored: it goes here as if never made.
                parent->FSubRoles.Exclude(id);
                parent->WriteMemberField();
                parent->FModified = parentModified;
                FRoleList->Detach(r).reset();
                // Attempts 0 and 1 start over, the third one gives up. Each round asks the service
                // for its numbers again, so the one just lost is normally seen as held.
                if (attempt < 2)
                    continue;
                TQVLogger::Log("no new role: other planners took each free number first");
                FRoleList->UpdateParentRoles();
                return nullptr;
            }
            // Sending may have taken the role out of the list, so r is fetched again by its number
            // before further use.
            r = FRoleList->FindRoleByID(id);
            if (!r)
                return nullptr;
        }
        FRoleList->UpdateParentRoles();
        FRoleList->UpdateCompatRoles();
        return r;
    }
}

bool TRoleConfig::RemoveRole(TQV_Role* role)
{
    FRoleList->RemoveRole(role);
    SetRolesChanged();
    return true;
}

void TRoleConfig::UnregisterRole(TQV_Role* role)
{
    if (role)
        FRoleList->Unregister(role);
}

void TRoleConfig::Cleanup(const std::vector<int32_t>& unlinked)
{
    // A group's role is never freed here: its group points at it. Only the roles the
    // change left without a parent go, and the members that had no other parent: a role
    // that had none before (read from where members are not kept) stays.
    AttachGroupRolesToRoot();
    // Parent counts start at the root, so a role the root no longer reaches counts for
    // none of its members. The members go before the role that held them, so that each
    // removal keeps the rest under the root.
    FRoleList->UpdateParentRoles();
    // The root and group roles stay whatever their count; of the others, those with count 0 go.
    const auto goes = [&](int32_t id) {
        const TQV_Role* r = id == 0 ? nullptr : FRoleList->FindRoleByID(id);
        return r && r->FRoleKind != rtGuestGroupRole && r->FRefCount == 0;
    };
    // Filled in post-order: with 300 unlinked and 301 its only member, the order is 301, 300. A
    // member that the root still reaches some other way has a count above 0 and stays.
    std::vector<int32_t> order;
    std::set<int32_t> seen;
    std::vector<std::pair<int32_t, int32_t>> walk; // role, next member to look at
    for (const int32_t start : unlinked) {
        if (!goes(start) || !seen.insert(start).second)
            continue;
        walk.push_back({start, 0});
        while (!walk.empty()) {
            auto& [id, next] = walk.back();
            const int32_t m = FRoleList->FindRoleByID(id)->FSubRoles.NextSetBit(next);
            if (m < 0) {
                order.push_back(id);
                walk.pop_back();
                continue;
            }
            // Stored before push_back, which can move the vector's contents and leave id and next
            // dangling.
            next = m + 1;
            if (m != id && goes(m) && seen.insert(m).second)
                walk.push_back({m, 0});
        }
    }
    // Online the removals and the member lists they change are one action: another
    // planner's change of one refuses all of them.
    std::optional<TRESTAction> action;
    if (order.size() > 1)
        action.emplace();
    // Looked up by number each time, since every removal frees a role.
    for (const int32_t id : order)
        if (TQV_Role* r = FRoleList->FindRoleByID(id))
            FRoleList->RemoveRole(r);
    FRoleList->UpdateParentRoles();
}

// An unknown number gives a made-up name, such as "ROLE300" for 300, so the caller has something
// to show.
std::string TRoleConfig::GetRoleNameByID(int32_t RoleID) const
{
    const TQV_Role* r = FRoleList->FindRoleByID(RoleID);
    return r ? r->RoleName() : "ROLE" + std::to_string(RoleID);
}

std::string TRoleConfig::GetRoleDisplayNameByID(int32_t RoleID) const
{
    const TQV_Role* r = FRoleList->FindRoleByID(RoleID);
    return r ? r->GetDisplayName() : std::string();
}

// An unknown name gives 0, which is also the root's number; the caller cannot tell the two apart
// from the result.
int32_t TRoleConfig::GetIDByRoleName(const std::string& RoleName) const
{
    const TQV_Role* r = FRoleList->FindRoleByName(RoleName);
    return r ? r->GetRoleID() : 0;
}

// The role and its direct members. FCompatRoles, in contrast, also holds the levels further down.
// An unknown id gives a set without members.
THugeBitset TRoleConfig::CompatibleRoles(int32_t id) const
{
    THugeBitset set;
    if (const TQV_Role* r = FRoleList->FindRoleByID(id)) {
        set = r->FSubRoles;
        set.Include(id);
    }
    return set;
}

TQV_RoleImage* TRoleConfig::AddRoleImage(const TGUID& imageguid, const std::string& name, const std::string& shape,
                                         const std::string& filename, TRoleImageType imagetype)
{
    TQV_RoleImage* img = nullptr;
    IQVRoleHost* h = GetRoleHost();
    // What filename holds depends on the type: a picture file for ritSystem and ritFile, but a
    // text handed to the role host for ritConstruct and ritColor. Except for ritSystem the host
    // has to supply an index; without a host or with a negative index no picture is entered and
    // the result is null.
    switch (imagetype) {
    case ritSystem:
        img = FRoleImageList->AddImage(imageguid, ritSystem, filename);
        break;
    case ritFile: {
        int32_t index = -1;
        if (h && SafeImageName(filename))
            index = h->AddPictureImage(name, GetImagePathOrUserCopy(filename, "roles"));
        if (index >= 0)
            img = FRoleImageList->AddImage(imageguid, ritFile, index, filename, name);
        break;
    }
    case ritConstruct: {
        int32_t index = h ? h->AddFaceImage(filename) : -1;
        if (index >= 0)
            img = FRoleImageList->AddImage(imageguid, ritConstruct, index, filename, name);
        break;
    }
    case ritColor: {
        int32_t index = h ? h->AddShapeImage(name, filename, evalShape(shape)) : -1;
        if (index >= 0)
            img = FRoleImageList->AddImage(imageguid, ritColor, index, filename, name);
        break;
    }
    default:
        break;
    }
    // AddImage names a system picture after its file without the extension. The name asked for
    // takes its place unless it is empty or held by another picture.
    if (img && img->FImageName != name && !name.empty() && !FRoleImageList->GetImageByName(name)) {
        // Re-keyed quietly: reading a file changes nothing the user made.
        if (FRoleImageList->FImageByNameMap.Get(img->FImageName, nullptr) == img)
            FRoleImageList->FImageByNameMap.Remove(img->FImageName, nullptr);
        img->FImageName = name;
        FRoleImageList->FImageByNameMap.Put(name, img, nullptr);
    }
    if (img)
        img->FImageUsage.Include(riuGuest);
    return img;
}

TQV_RoleImage* TRoleConfig::AddRoleImageFromXML(const TXmlAttributes& attrs)
{
    int32_t id = IntAttr(attrs, "id", 0);
    // The number is kept as uint16_t below, so a larger one would be cut: 65536 would become 0.
    if (id < 0 || id > 0xFFFF) {
        TQVLogger::Log("role image id " + attrs.Value("id") + " skipped: not a 16-bit number");
        return nullptr;
    }
    // Images made in the program carry their GUID; the shipped ones are numbered.
    TGUID guid = IntToGUID(id);
    if (const std::string* g = attrs.Find("guid"); g && IsGUIDText(*g))
        guid = TextToGUID(*g);
    if (TQV_RoleImage* known = FRoleImageList->GetImageByGUID(guid)) {
        // A picture of the event being replaced under the same GUID: the file's own
        // picture takes its place.
        const bool replaced = FInEventRead && !known->IsShipped() && !FReadImageSet.count(guid);
        if (!replaced)
            return nullptr;
        // Out of the tables now, out of the list with the others once the read ends:
        // taking each out on its own would make a large event quadratic.
        FRoleImageList->Unlist(known);
        // Remembered by address until SetEventImagesAside takes it out of the list; the picture
        // must not be freed before that.
        FReplacedImages.insert(known);
    }
    int32_t type = IntAttr(attrs, "type", 0);
    if (type < 0 || type > int(ritColor))
        return nullptr;
    TQV_RoleImage* img = AddRoleImage(guid, attrs.Value("name"), attrs.Value("shape"), attrs.Value("filename"),
                                      TRoleImageType(type));
    if (!img)
        return nullptr;
    if (FInEventRead)
        NoteReadImage(guid);
    img->FImageId = uint16_t(id);
    if (BoolAttr(attrs, "hidden", false))
        img->FImageUsage.Include(riuHidden);
    // AddRoleImage has switched guest use on already, so a group picture has to lose it again.
    if (BoolAttr(attrs, "groupimage", false)) {
        img->FImageUsage.Include(riuGroup);
        img->FImageUsage.Exclude(riuGuest);
    } else if (BoolAttr(attrs, "guestimage", true)) {
        img->FImageUsage.Include(riuGuest);
    }
    return img;
}

TQV_RoleImage* TRoleConfig::AddRoleImageFromJson(const TGUID& imageguid, const nlohmann::ordered_json& sent)
{
    const nlohmann::ordered_json createdata = ImageJson(sent);
    if (!createdata.is_object() || JSONFieldToGUID(createdata, "Image_ID") != imageguid)
        return nullptr;
    // A known picture is returned as it is; the values of the row are not applied to it.
    if (TQV_RoleImage* known = FRoleImageList->GetImageByGUID(imageguid))
        return known;
    int32_t type = 0;
    // A type that cannot be used is read as 0 instead of refusing the picture.
    if (!TryTextToInt(JSONFieldToText(createdata, "Img_type"), type) || type < 0 || type > int(ritColor))
        type = 0;
    TQV_RoleImage* img = AddRoleImage(imageguid, JSONFieldToText(createdata, "Img_name"), std::string(),
                                      JSONFieldToText(createdata, "Img_filename"), TRoleImageType(type));
    if (!img)
        return nullptr;
    if (FInEventRead)
        NoteReadImage(imageguid);
    // The guest use set by AddRoleImage is dropped; only the three flags of the row count.
    img->FImageUsage = {};
    if (JsonExactlyTrue(createdata, "Usage_guest"))
        img->FImageUsage.Include(riuGuest);
    if (JsonExactlyTrue(createdata, "Usage_group"))
        img->FImageUsage.Include(riuGroup);
    if (JsonExactlyTrue(createdata, "Usage_hidden"))
        img->FImageUsage.Include(riuHidden);
    img->SetAuditDataJson(createdata);
    return img;
}

TQV_RoleImage* TRoleConfig::AddUserImage(const std::string& name, const std::string& shape,
                                         const std::string& filename, TRoleImageType imagetype)
{
    // The number is found first, so that nothing is entered when none is left. The picture itself
    // gets a new GUID; the number goes into FImageId.
    int32_t number = FRoleImageList->GetNextImageId();
    if (number < 0) {
        TQVLogger::Log("no new role image: image numbers are all taken");
        return nullptr;
    }
    TQV_RoleImage* img = AddRoleImage(TGUID::NewGUID(), name, shape, filename, imagetype);
    if (img)
        img->FImageId = uint16_t(number);
    return img;
}

int32_t TRoleConfig::GetRoleImageIdByImageIndex(int32_t idx) const { return FRoleImageList->GetImageIdByImageIndex(idx); }

TQV_RoleImage* TRoleConfig::GetRoleImageByName(const std::string& name) const
{
    return FRoleImageList->GetImageByName(name);
}

// Brings all derived data in step after roles or pictures were read. Cycles go first, so that the
// member texts and the sets computed below rest on the final member lists.
void TRoleConfig::ResolveRoleConfig()
{
    CheckRoleCycles();
    for (const auto& r : FRoleList->FRoleColl) {
        r->FRefCount = r->FRoleId == 0 ? 1 : 0;
        r->WriteMemberField();
        r->LookupImageIndex();
        r->FRoleData->SetFieldInternal("IMAGE", GUIDToIDString(r->FImageId));
    }
    // Pictures 205 and 206 serve GetImageIndex as the defaults for roles without and with members.
    // If one is missing, its default is -1.
    DefaultImageSlot() = FRoleImageList->GetImageIndexByGUID(IntToGUID(205));
    DefaultGroupImageSlot() = FRoleImageList->GetImageIndexByGUID(IntToGUID(206));
    FRoleList->UpdateParentRoles();
    FRoleList->UpdateCompatRoles();
    FRolesModified = TickMS();
}

void TRoleConfig::UpdateRoleTranslations()
{
    for (const auto& r : FRoleList->FRoleColl) {
        if (r->FRoleKind != rtSystemRole || !r->FTranslate)
            continue;
        const std::string litid = r->RoleLitid();
        // The literal id is both the key and the fallback, so a text without a translation shows
        // the id itself.
        std::string name = GetUILText("DATA_TEXT", litid, litid);
        // Rename also refuses the name the role already has, so the field is written only for a
        // new name.
        if (r->Rename(name))
            r->FRoleData->SetFieldInternal("ROLENAME", name);
    }
}

IQVRole* TRoleConfig::AddGroupRole(TQV_GuestGroup* group, int32_t id)
{
    bool existed = group && FRoleList->FindGroupRoleByGroupID(group->GetGUID());
    // A group made here online takes a number no role or group of the service holds.
    if (id < 0 && !existed && group && !Reading() && !HostLoadingOrSyncing()) {
        const std::set<int32_t> stored = RoleIdsOnService(GetRESTModule(), EventGUID(this), FRoleList->GetRESTURI());
        // An empty answer leaves id negative, and the list then chooses a free number from what it
        // knows itself.
        if (!stored.empty())
            id = FRoleList->NextFreeId(stored);
    }
    TQV_Role* r = FRoleList->AddGroupRole(group, id);
    if (!r || existed)
        return r;
    // Noted so that EndEventRead can take the role out again if the read fails.
    if (FInEventRead)
        FReadGroupRoles.push_back(r);
    // Member of the root, with the root's sets kept in step without a full walk.
    if (TQV_Role* root = FRoleList->FindRoleByID(0)) {
        // Gives the same result as the full update for a role right below the root: parent 0,
        // count 1 and itself as the only compatible role.
        root->FSubRoles.Include(r->FRoleId);
        root->WriteMemberField();
        r->FParentRoles = root->FParentRoles;
        r->FParentRoles.Include(0);
        r->FRefCount = 1;
        r->FCompatRoles.Include(r->FRoleId);
        root->FCompatRoles.Include(r->FRoleId);
    }
    SetRolesChanged();
    return r;
}

void TRoleConfig::RemoveGroupRole(TQV_GuestGroup* group)
{
    if (!group)
        return;
    TQV_Role* r = FRoleList->FindGroupRoleByGroupID(group->GetGUID());
    if (!r)
        return;
    // The root lets go of the role first; RemoveRole then clears it from other member lists that
    // may name it.
    if (TQV_Role* root = FRoleList->FindRoleByID(0))
        root->RemoveMemberRole(r->FRoleId);
    RemoveRole(r);
}

void AddRoleListItem(IQVRoleListView* view, TQV_Role* role, const std::vector<std::string>& fieldlist)
{
    if (!view || !role)
        return;
    std::vector<std::string> subitems;
    // Starts at 1, because the first column is the display name whatever field fieldlist[0] names.
    for (size_t i = 1; i < fieldlist.size(); ++i)
        subitems.push_back(role->roledata().GetField(fieldlist[i]));
    view->AddItem(role->GetDisplayName(), subitems, role, role->GetImageIndex());
}

// ---- TRoleXMLHandler ---------------------------------------------------------------

TRoleXMLHandler::~TRoleXMLHandler()
{
    // A parse that breaks off inside a role list does not reach its end tag. The postponed cycle
    // check is made up here, so no half-read list keeps the checks switched off.
    if (FInRoleList)
        FConfig.CheckRoleCycles();
}

bool TRoleXMLHandler::Wants(const std::string& name)
{
    for (const char* n : {"role-config", "role", "member-role", "role-infotext", "image-config", "roleimage"})
        if (XmlSameName(name, n))
            return true;
    return false;
}

bool TRoleXMLHandler::StartElement(const std::string& name, const TXmlAttributes& attrs)
{
    if (XmlSameName(name, "role-config")) {
        // The old roles go only when the list's first role arrives, so an empty role list leaves
        // them in place.
        FClearArmed = true;
        FInRoleList = true;
        FConfig.BeginRoleListRead();
    } else if (XmlSameName(name, "role")) {
        if (FClearArmed) {
            // A definition file keeps the groups' roles; an event file brings its own.
            if (FConfig.FInEventRead && !FConfig.FKeptRoles)
                FConfig.SetRolesAside();
            else
                FConfig.RoleList().Clear(FConfig.ReadingSystemRoles());
            FClearArmed = false;
        }
        FCurrentRole = FConfig.AddRoleFromXML(attrs);
        FReadRole = true;
    } else if (XmlSameName(name, "member-role")) {
        // A member without an id reads as -1, which AddMemberRole turns down.
        if (FCurrentRole)
            FCurrentRole->AddMemberRole(FConfig.FileRoleId(IntAttr(attrs, "id", -1)));
    } else if (XmlSameName(name, "role-infotext")) {
        FInInfo = true;
        FInfo.clear();
    } else if (XmlSameName(name, "image-config")) {
    } else if (XmlSameName(name, "roleimage")) {
        FConfig.AddRoleImageFromXML(attrs);
    } else {
        return false;
    }
    return true;
}

void TRoleXMLHandler::CharData(const std::string& text)
{
    // Appended, so a text that arrives in several pieces is put together; it goes into the role at
    // the end tag.
    if (FInInfo)
        FInfo += text;
}

bool TRoleXMLHandler::EndElement(const std::string& name)
{
    if (XmlSameName(name, "role-infotext")) {
        if (FCurrentRole && FInInfo)
            FCurrentRole->roledata().SetFieldInternal("ROLEINFO", FInfo);
        FInInfo = false;
    } else if (XmlSameName(name, "role")) {
        if (FCurrentRole)
            FCurrentRole->Consolidate();
        FCurrentRole = nullptr;
    } else if (XmlSameName(name, "role-config")) {
        FInRoleList = false;
        FConfig.CheckRoleCycles();
        // An event whose roles leave out the root would have no role tree from then on.
        if (FConfig.FInEventRead && !FClearArmed && !FConfig.RoleList().FindRoleByID(0))
            FConfig.AddRootOverLooseRoles();
    } else if (!Wants(name)) {
        return false;
    }
    return true;
}

} // namespace qv
