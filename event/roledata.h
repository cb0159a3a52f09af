#pragma once
// The role configuration: roles (a hierarchy under the root role 0, one role per guest
// group), their pictures, the role definition files and their elements in event files,
// the role score the seaters rank by, and the online entities "Role" and "Image".

#include "core/dataset.h"
#include "core/hashtable.h"
#include "event/hugebitset.h"
#include "model/eventhost.h"
#include "model/restobject.h"
#include "model/types.h"
#include "platform/xmlparser.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace qv {

enum class TRoleKind : uint8_t { rtSystemRole, rtUserdefRole, rtGuestGroupRole };
using enum TRoleKind;
enum class TRoleImageType : uint8_t { ritSystem, ritFile, ritConstruct, ritUserDef, ritColor };
using enum TRoleImageType;
enum class TRoleImageUsages : uint8_t { riuGuest, riuGroup, riuHidden };
using enum TRoleImageUsages;
using TRoleImageUsage = TQVSet<TRoleImageUsages, uint8_t>;

class TRoleConfig;
class TQV_Role;
class TQV_RoleImage;

// What the role configuration needs of the main window: the five role image lists
// (always the same entries at the same indices), the face and shape factories, the
// partner id and the clean-up when a role goes. The main window registers it.
class IQVRoleHost {
public:
    virtual ~IQVRoleHost() = default;
    virtual std::string PartnerId() const { return {}; }
    // The shipped pictures of one role image, files that exist (else empty): large,
    // medium, small. Adds them under name (or finds name) and answers the common index.
    virtual int32_t AddRoleImageFiles(const std::string& name, const std::string& large,
                                      const std::string& medium, const std::string& small) = 0;
    // A picture file of the user; -1 when it does not load.
    virtual int32_t AddPictureImage(const std::string& name, const std::string& filename) = 0;
    // A face composed from the layer pictures the definition names; -1 when it fails.
    virtual int32_t AddFaceImage(const std::string& facedef) = 0;
    // A coloured shape (rect 0, circle 1, triangle 2, pentagon 3, hexagon 4).
    virtual int32_t AddShapeImage(const std::string& name, const std::string& colour, int32_t shape) = 0;
    // Fills the face fields of a face definition into the record.
    virtual void FillFaceData(TGenericDataSet& dataset, const std::string& facedef)
    {
        (void)dataset;
        (void)facedef;
    }
    // The role is going: off the role manager, every seat and guest (guests fall back to 0).
    virtual void DestroyRole(TQV_Role& role) = 0;
    // The role manager's form lets go of its role (false: the user keeps unsaved
    // changes) and shows it again afterwards.
    virtual bool ReleaseRoleForm() { return true; }
    virtual void RebindRoleForm() {}
};
void SetRoleHost(IQVRoleHost* host);
IQVRoleHost* GetRoleHost();

// Stamp of the last change of any role (steady milliseconds); pick lists rebuild
// when they are older.
uint64_t RolesChangedStamp();

// A role definition file that does not read: what() names file, line and column.
class ERoleConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TGUID IDToGUID(int32_t id);
// The number in the GUID's last two bytes, high byte first.
int32_t GUIDToID(const TGUID& guid);

class TQV_Role : public IQVRole, public IQV_RESTObject {
public:
    explicit TQV_Role(TRoleConfig* config);
    ~TQV_Role() override;
    TQV_Role(const TQV_Role&) = delete;
    TQV_Role& operator=(const TQV_Role&) = delete;

    TRoleConfig* roleconfig() const { return FRoleConfig; }
    TRoleKind GetRoleKind() const { return FRoleKind; }
    TGenericDataSet& roledata() { return *FRoleData; }
    const TGenericDataSet& roledata() const { return *FRoleData; }
    int32_t RefCount() const { return FRefCount; }
    std::string MemberRoles() const;
    std::string RoleName() const { return FRoleName; }
    std::string RoleInfo() const { return FRoleData->GetField("ROLEINFO"); }
    std::string RoleLitid() const { return FRoleData->GetField("ROLELITID"); }
    void SetRoleName(const std::string& name);
    void SetRoleLitid(const std::string& litid);
    bool Translates() const { return FTranslate; }
    const THugeBitset& SubRoles() const { return FSubRoles; }
    const THugeBitset& CompatibleRoles() const { return FCompatRoles; }
    const THugeBitset& ParentRoles() const { return FParentRoles; }

    // Adds a member (0..2047); false, logged, when it would close a cycle or CanAddRole
    // refuses it for another reason.
    bool AddMemberRole(int32_t memberroleid);
    void RemoveMemberRole(int32_t memberroleid);
    // Not for a group role, its own id, a member already, a parent, nor a role that
    // reaches this one through its members.
    bool CanAddRole(int32_t memberroleid) const;
    std::vector<TQV_Role*> GetSubRoleList() const;
    std::vector<TQV_Role*> GetCompatRoleList() const;
    // Members from "a|b|c" (ids 1..2047, cycles refused); the text is normalised.
    void UpdateSubRoles(const std::string& subroleids);
    void SetImage(const TGUID& imageid);
    // False when the name is in use (newname then holds the current name).
    bool Rename(std::string& newname);
    bool IsGroup() const;
    void Consolidate() {}
    // A role line of a definition or event file.
    void WriteXML(std::ostream& file, bool bUserDefOnly) const;

    // ---- IQVRole ----
    int32_t GetRoleID() const override { return FRoleId; }
    TQV_GuestGroup* GetGuestGroup() const override { return FGuestGroup; }
    void SetGuestGroup(TQV_GuestGroup* group) override;
    TGUID GetImageId() const override { return FImageId; }
    std::string GetDisplayName() const override;
    int32_t GetImageIndex() const override;
    void SetRoleInfo(const std::string& text) override { FRoleData->SetField("ROLEINFO", text); }
    bool IsCompatible(const TQV_Guest* guest) const override;
    int32_t CalculateRoleScore(const TQV_Guest* guest) const override;

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TQV_Role"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override;
    std::string GetRESTEntity() override { return "Role"; }
    std::string GetRESTCreateURI() override { return "Roles"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}
    // Out of its parents' members, off every guest and seat, never sent as a removal.
    bool LeaveUnstored() override;
    bool MayLeaveInItsCreate() override { return true; }

    bool FModified = false;
    TAuditData FAuditData;
    int32_t FRefCount = 0;
    TRoleKind FRoleKind = rtUserdefRole;
    THugeBitset FSubRoles, FCompatRoles, FParentRoles;
    int32_t FRoleId = 0;
    TQV_GuestGroup* FGuestGroup = nullptr;
    TGUID FImageId;
    std::string FRoleName;
    int32_t FImageIndex = -1;
    bool FTranslate = false;
    std::string FRESTURI;

private:
    friend class TRoleConfig;
    friend class TQV_RoleList;
    void RoleDataChanged(const std::string& field, const std::string& oldvalue, const std::string& newvalue);
    void WriteMemberField();
    void LookupImageIndex();
    // Whether this role reaches id through member sets.
    bool Reaches(int32_t id) const;
    // Set while the service's row is read: its name is taken as stored.
    bool FReadingRow = false;

    TRoleConfig* FRoleConfig;
    std::unique_ptr<TGenericDataSet> FRoleData;
};

class TQV_RoleList : public IQV_RESTObjectList {
public:
    explicit TQV_RoleList(TRoleConfig* config) : FRoleConfig(config) {}
    ~TQV_RoleList() override;
    TQV_RoleList(const TQV_RoleList&) = delete;
    TQV_RoleList& operator=(const TQV_RoleList&) = delete;

    TQV_Role* AddRole(int32_t id, const std::string& name, bool bTranslate, const TGUID& imageid);
    // Takes the id out of every member set, drops the role and recomputes the sets.
    // onService: the removal goes to the service too (not for a role it never held).
    void RemoveRole(TQV_Role* role, bool onService = true);
    // The group's role, found or made; none (logged) when no id from 256 up is free.
    TQV_Role* AddGroupRole(TQV_GuestGroup* group, int32_t id = -1);
    // Frees every role; guest-group roles are kept, or retired (out of every table
    // but alive while their old groups may still point at them). With dropped, the other
    // roles are handed over there instead of freed, so that their guests and seats can be
    // let go once the new roles are known.
    void Clear(bool keepGroupRoles = false, std::vector<std::unique_ptr<TQV_Role>>* dropped = nullptr);
    void UpdateParentRoles();
    void UpdateCompatRoles();
    // Drops every member that closes a cycle, in one walk over all roles.
    void BreakCycles();
    void UpdateRoleImages();
    void NotifyRoleListChange();
    void WriteXML(std::ostream& file) const;
    TQV_Role* FindRoleByID(int32_t id) const { return FRoleByIdMap.Get(id, nullptr); }
    TQV_Role* FindRoleByName(const std::string& name) const { return FRoleByNameMap.Get(name, nullptr); }
    TQV_Role* FindGroupRoleByGroupID(const TGUID& guid) const { return FGroupRoleByGroupIDMap.Get(guid, nullptr); }
    TQV_Role* GetRole(int32_t i) const { return FRoleColl.at(size_t(i)).get(); }
    std::string GetRoleName(int32_t i) const { return GetRole(i)->RoleName(); }
    int32_t count() const { return int32_t(FRoleColl.size()); }
    std::vector<int32_t> GetEntryKeyList_Int() const;
    // The lowest id from 256 up that no role has, no member list names and taken (the
    // numbers the service holds) lacks; -1 when 256..2047 are all taken.
    int32_t NextFreeId(const std::set<int32_t>& taken = {}) const;
    void LoadData(const std::string&) {}

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TQV_RoleList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Role"; }
    std::string GetRESTURI() override;
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override { NotifyRoleListChange(); }

    bool FModified = false;

private:
    friend class TQV_Role;
    friend class TRoleConfig;
    void Register(TQV_Role* role);
    void Unregister(TQV_Role* role);
    std::unique_ptr<TQV_Role> Detach(TQV_Role* role);
    // Exchanges every role, table and retired role with other.
    void SwapContents(TQV_RoleList& other);
    // Takes role out of every table into the retired ones (its group may point at it).
    void Retire(TQV_Role* role);

    TRoleConfig* FRoleConfig;
    std::vector<std::unique_ptr<TQV_Role>> FRoleColl;
    // Group roles taken out by Clear: their groups may still point at them (an event
    // being replaced), so they live on, out of every table, until the list goes.
    std::vector<std::unique_ptr<TQV_Role>> FRetired;
    THashTable<TGUID, TQV_Role*> FGroupRoleByGroupIDMap{500, 75};
    THashTable<int32_t, TQV_Role*> FRoleByIdMap{500, 75};
    THashTable<std::string, TQV_Role*> FRoleByNameMap{500, 75};
};

class TQV_RoleImage : public IQV_RESTObject {
public:
    explicit TQV_RoleImage(TRoleConfig* config) : FRoleConfig(config) {}

    const TGUID& imageguid() const { return FUniqueID; }
    const std::string& ImageName() const { return FImageName; }
    const std::string& filename() const { return FFileName; }
    int32_t ImageIndex() const { return FImageIndex; }
    bool NoSelection() const { return FImageUsage.Contains(riuHidden); }
    bool CanRename() const { return FImageType != ritSystem && FImageType != ritColor; }
    bool CanEdit() const { return FImageType == ritConstruct; }
    // False when another image has the name (name then holds the current one).
    bool SetNewName(std::string& name);
    bool IsGuestImage() const { return FImageUsage.Contains(riuGuest); }
    bool IsGroupImage() const { return FImageUsage.Contains(riuGroup); }
    void SetGroupImage();
    bool FillConstructData(TGenericDataSet& dataset) const;
    std::string GetDisplayName() const;
    void WriteXML(std::ostream& file) const;

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditdata; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditdata, json); }
    std::string GetObjectClassName() override { return "TQV_RoleImage"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Image"; }
    std::string GetRESTCreateURI() override { return "Images"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

    TGUID FUniqueID;
    bool FModified = false;
    uint16_t FImageId = 0;
    TRoleImageType FImageType = ritSystem;
    std::string FImageName;
    std::string FFileName;
    int32_t FImageIndex = -1;
    TRoleImageUsage FImageUsage;
    TAuditData FAuditdata;
    std::string FRESTURI;

    // One of the shipped pictures (numbered below 256); every other belongs to its event.
    bool IsShipped() const;

private:
    TRoleConfig* FRoleConfig;
};

class TQV_RoleImageList : public IQV_RESTObjectList {
public:
    explicit TQV_RoleImageList(TRoleConfig* config) : FRoleConfig(config) {}
    ~TQV_RoleImageList() override;
    TQV_RoleImageList(const TQV_RoleImageList&) = delete;
    TQV_RoleImageList& operator=(const TQV_RoleImageList&) = delete;

    // The shipped picture files of name (roles/<name>_L.png, .png, _S.png).
    TQV_RoleImage* AddImage(const TGUID& imageguid, TRoleImageType imagetype, const std::string& name);
    // A picture already put into the image lists at index.
    TQV_RoleImage* AddImage(const TGUID& imageguid, TRoleImageType imagetype, int32_t index,
                            const std::string& filename, const std::string& ImageName);
    void Remove(TQV_RoleImage* image);
    void Clear();
    TQV_RoleImage* GetImage(int32_t idx) const;
    TQV_RoleImage* GetImageByGUID(const TGUID& guid) const { return FImageByIdMap.Get(guid, nullptr); }
    TQV_RoleImage* GetImageByName(const std::string& name) const { return FImageByNameMap.Get(name, nullptr); }
    int32_t GetImageIndexByGUID(const TGUID& guid) const;
    int32_t GetImageIdByImageIndex(int32_t idx) const;
    // The first number from 256 up whose IntToGUID no image has (the counter stays there);
    // -1 when 256..65535 are all taken.
    int32_t GetNextImageId();
    int32_t count() const { return int32_t(FImageColl.size()); }
    void NotifyRoleImageListChange();
    // Images numbered minNumber or more.
    void WriteXML(std::ostream& file, int32_t minNumber = 0) const;

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TQV_RoleImageList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Image"; }
    std::string GetRESTURI() override;
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override { NotifyRoleImageListChange(); }

    bool FModified = false;
    int32_t FChangesCount = 0;
    int32_t FNextImageId = 256;

private:
    friend class TQV_RoleImage;
    friend class TRoleConfig;
    TQV_RoleImage* Enter(std::unique_ptr<TQV_RoleImage> image);
    // Out of the GUID and name tables only, nothing sent.
    void Unlist(TQV_RoleImage* image);
    // Every picture pred holds for out of the list and its tables, nothing sent.
    std::vector<std::unique_ptr<TQV_RoleImage>> TakeIf(const std::function<bool(const TQV_RoleImage&)>& pred);
    // Back into the list and its tables, nothing sent.
    void PutBack(std::unique_ptr<TQV_RoleImage> image);

    TRoleConfig* FRoleConfig;
    std::vector<std::unique_ptr<TQV_RoleImage>> FImageColl;
    THashTable<TGUID, TQV_RoleImage*> FImageByIdMap{500, 75};
    THashTable<std::string, TQV_RoleImage*> FImageByNameMap{500, 75};
};

class TRoleConfig : public IQVRoleConfig {
public:
    TRoleConfig();
    ~TRoleConfig() override;
    TRoleConfig(const TRoleConfig&) = delete;
    TRoleConfig& operator=(const TRoleConfig&) = delete;

    TQV_RoleList& RoleList() { return *FRoleList; }
    TQV_RoleImageList& RoleImageList() { return *FRoleImageList; }
    // The open event inside the program, whichever road opened it; a configuration
    // outside the program (tools) names its own.
    IQVEvent* EventData() const;
    bool ReadingSystemRoles() const { return FReadSystemRole; }

    // The shipped "roles_pro.xml" (or the partner's file in the config folder).
    void ReadSystemRoleConfigXML();
    // A missing file only resolves; syntax errors are logged (the roles read up to
    // them stay).
    void ReadSystemRoleConfigXML(const std::string& configfile);
    // A ".rol" file: roles other than group roles and all images are replaced.
    // Throws ERoleConfigError (file, line, column) when the file does not read; the
    // configuration is then unchanged.
    void LoadRoleConfig(const std::string& configfile);
    // Written to a temporary file renamed over configfile; throws on failure.
    void SaveRoleConfig(const std::string& configfile);
    void WriteConfig(std::ostream& file) const;
    // The image-config (images numbered 256 or more) and role-config of an event file.
    void WriteUserConfig(std::ostream& file) const;
    void ResetRoleConfig();
    void ResetRoleAndImageConfig();
    void Clear() { FRoleList->Clear(); }

    // An event read changes the roles only when it completes. Between BeginEventRead and
    // EndEventRead, the read's role list replaces the roles out of sight of the kept ones,
    // and images and group roles the read adds are noted; EndEventRead(true) lets the kept
    // roles go (group roles retire, their old groups may point at them), false brings them
    // back and takes out what the read added.
    void BeginEventRead();
    void EndEventRead(bool completed);
    // An event read from the online service: it starts from the shipped roles and
    // pictures, and the service's own replace and join them; ends with EndEventRead.
    void BeginServerEventRead();
    // True when the last event read brought roles of its own.
    bool EventReadBroughtRoles() const { return FEventReadBroughtRoles; }
    // While held, a read that completes stays pending until the holder ends it: an open
    // may still fail after its read (the lock).
    void HoldEventRead(bool hold) { FHoldEventRead = hold; }

    TQV_Role* AddRole(int32_t id, const std::string& name, bool bSystemRole, const TGUID& imageid);
    TQV_Role* AddRoleFromXML(const TXmlAttributes& attrs);
    // A user role under parent (the root when none); none, logged, when no id is free.
    TQV_Role* AddNewRole(TQV_Role* parentrole);
    bool RemoveRole(TQV_Role* role);
    void UnregisterRole(TQV_Role* role);
    // Frees the unlinked roles nothing holds any more, with their members left without parent.
    void Cleanup(const std::vector<int32_t>& unlinked);
    std::string GetRoleNameByID(int32_t RoleID) const;
    std::string GetRoleDisplayNameByID(int32_t RoleID) const;
    int32_t GetIDByRoleName(const std::string& RoleName) const;
    THugeBitset CompatibleRoles(int32_t id) const;

    TQV_RoleImage* AddRoleImage(const TGUID& imageguid, const std::string& name, const std::string& shape,
                                const std::string& filename, TRoleImageType imagetype);
    // An image of a definition or event file; none when skipped (known GUID, bad id).
    TQV_RoleImage* AddRoleImageFromXML(const TXmlAttributes& attrs);
    TQV_RoleImage* AddRoleImageFromJson(const TGUID& imageguid, const nlohmann::ordered_json& createdata);
    // A picture the user made (face, file, shape): next free number, new GUID.
    TQV_RoleImage* AddUserImage(const std::string& name, const std::string& shape, const std::string& filename,
                                TRoleImageType imagetype);
    int32_t GetRoleImageIdByImageIndex(int32_t idx) const;
    TQV_RoleImage* GetRoleImageByName(const std::string& name) const;
    void ResolveRoleConfig();
    void UpdateRoleTranslations();
    void UpdateUIL() { UpdateRoleTranslations(); }

    // ---- IQVRoleConfig ----
    IQVRole* FindRoleByID(int32_t id) override { return FRoleList->FindRoleByID(id); }
    IQVRole* AddGroupRole(TQV_GuestGroup* group, int32_t id) override;
    void RemoveGroupRole(TQV_GuestGroup* group) override;
    int32_t GetRoleImageIndexByGUID(const TGUID& guid) override { return FRoleImageList->GetImageIndexByGUID(guid); }
    void SetEventData(IQVEvent* event) override { FEventData = event; }

    // Process-wide default pictures (-1 until the first resolution).
    static int32_t DefaultRoleImageIndex();
    static int32_t DefaultGroupRoleImageIndex();

    uint64_t FRolesModified = 0;

private:
    friend class TRoleXMLHandler;
    friend class TQV_Role;
    friend class TQV_RoleList;
    // Parses text with a handler bound to this configuration; false with where on error.
    bool ParseInto(const std::string& text, std::string& error);

    // The event read's role list starts: the roles so far are kept aside.
    void SetRolesAside();
    // Replaces every role but the group roles by what read() adds. Group roles stay
    // members of the root; guests and seats of roles the new set lacks go back to role 0,
    // as for a removal, so a role made later with the same id inherits nobody.
    void ReplaceRoles(const std::function<void()>& read);
    // Group roles that no role lists become members of the root again.
    void AttachGroupRolesToRoot();
    // An event read whose roles hold no root gets one over the roles nothing holds.
    void AddRootOverLooseRoles();

    std::unique_ptr<TQV_RoleList> FRoleList;
    std::unique_ptr<TQV_RoleImageList> FRoleImageList;
    bool FReadSystemRole = false;
    bool FInEventRead = false;
    bool FHoldEventRead = false;
    bool FEventReadBroughtRoles = false;
    // A role list is being read: members are taken without the cycle walk, and the
    // list is walked once when it is complete (CheckRoleCycles).
    void BeginRoleListRead() { FCyclesUnchecked = true; }
    void CheckRoleCycles();
    // A change the user made to a role goes to the online service (queued; sent by the
    // next batch, counted as unsent until then). Reads send nothing.
    void SendRoleChange(TQV_Role* role);
    bool Reading() const { return FReadSystemRole || FInEventRead || FCyclesUnchecked; }
    // The pictures of the event being replaced, kept until its read completes.
    void SetEventImagesAside(bool all);
    // The read's event has the shipped roles beside the roles of the groups it made.
    void TakeShippedRoles();
    void NoteReadImage(const TGUID& guid);

    // Numbers of a role definition file's roles read under other numbers (LoadRoleConfig).
    int32_t FileRoleId(int32_t id) const;
    std::map<int32_t, int32_t> FFileIdMap;
    std::unique_ptr<TQV_RoleList> FKeptRoles;
    std::vector<std::unique_ptr<TQV_RoleImage>> FKeptImages;
    bool FCyclesUnchecked = false;
    std::vector<TGUID> FReadImages;
    std::unordered_set<TGUID> FReadImageSet;
    // Pictures of the event being replaced that a read picture of the same GUID has
    // taken the tables from; they leave the list when the read ends.
    std::unordered_set<const TQV_RoleImage*> FReplacedImages;
    std::vector<TQV_Role*> FReadGroupRoles;
    IQVEvent* FEventData = nullptr;
};

// A role list view of the dynamic forms.
class IQVRoleListView {
public:
    virtual ~IQVRoleListView() = default;
    virtual void AddItem(const std::string& caption, const std::vector<std::string>& subitems, TQV_Role* data,
                         int32_t imageindex) = 0;
};
// A row for the role: its display name as caption, the role data of every listed
// field after the first as sub-items, its picture.
void AddRoleListItem(IQVRoleListView* view, TQV_Role* role, const std::vector<std::string>& fieldlist);

// The role elements of definition and event files. The event reader forwards element
// starts, character data and ends while Wants() the element or it is inside one.
class TRoleXMLHandler {
public:
    explicit TRoleXMLHandler(TRoleConfig& config) : FConfig(config) {}
    // A read cut off inside the role list still has its cycles broken.
    ~TRoleXMLHandler();
    TRoleXMLHandler(const TRoleXMLHandler&) = delete;
    TRoleXMLHandler& operator=(const TRoleXMLHandler&) = delete;
    static bool Wants(const std::string& name);
    bool StartElement(const std::string& name, const TXmlAttributes& attrs);
    void CharData(const std::string& text);
    bool EndElement(const std::string& name);
    bool ReadAnyRole() const { return FReadRole; }

private:
    TRoleConfig& FConfig;
    bool FClearArmed = false;
    bool FInRoleList = false;
    bool FReadRole = false;
    TQV_Role* FCurrentRole = nullptr;
    bool FInInfo = false;
    std::string FInfo;
};

} // namespace qv
