#pragma once
// User settings kept on the online service: one entity "Config" per key of a context
// (the user's group). TRESTIniFile holds them in memory, takes its first content from
// the service, writes every change through to the service's entry list and to the
// local settings file, and reads from that file whatever the service does not hold.

#include "core/hashtable.h"
#include "core/inifiles.h"
#include "model/restobject.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class TQVRESTModule;

// Upper case by the user's locale ("straße" and "STRASSE" name one setting).
std::string UpperLinguistic(const std::string& text);

class TIniEntry : public IQV_RESTObject {
public:
    // Context, section and entry upper-cased; made locally, hence modified.
    static std::unique_ptr<TIniEntry> CreateIniEntry(const std::string& context, const std::string& section,
                                                     const std::string& entry, const std::string& value);
    // As the service sent it (names not upper-cased); not modified.
    static std::unique_ptr<TIniEntry> CreateFromJson(const nlohmann::ordered_json& json);

    const std::string& Context() const { return FContext; }
    const std::string& Section() const { return FSection; }
    const std::string& Entry() const { return FEntry; }
    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& value) { FValue = value; }
    // "[CONTEXT]:[SECTION]:[ENTRY]", each part upper-cased.
    std::string Key() const;

    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TIniEntry"; }
    // The service's address when known, else the key's address.
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Config"; }
    std::string GetRESTCreateURI() override { return "Configs"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}
    // A create refused for good leaves its list at once: left there, a later write of the
    // same key would meet the module's note of the given-up create and be dropped.
    bool LeaveUnstored() override;
    // The service holds its row as far as this run knows (read from it, or created).
    bool Stored() const { return !FRESTURI.empty() || FAuditData.TsCreate != 0; }

private:
    friend class TIniEntryList;
    std::string FContext, FSection, FEntry, FValue, FRESTURI;
    TAuditData FAuditData;
    bool FModified = false;
    class TIniEntryList* FOwner = nullptr;
};

std::string IniEntryKey(const std::string& context, const std::string& section, const std::string& entry);

// The entries of one context, in the order they came (deterministic).
class TIniEntryList : public IQV_RESTObjectList {
public:
    explicit TIniEntryList(const std::string& context);
    ~TIniEntryList() override;

    const std::string& Context() const { return FContext; }
    // Keeps the entry under its key; one stored before under that key is freed.
    void AddEntry(std::unique_ptr<TIniEntry> entry);
    // Takes the entry out and hands it back.
    std::unique_ptr<TIniEntry> RemoveEntry(TIniEntry* entry);
    TIniEntry* GetEntry(const std::string& section, const std::string& entry) const;
    // A new key gets an entry; a changed value marks the entry and the list.
    void WriteString(const std::string& section, const std::string& entry, const std::string& value);
    void WriteTo(TCustomIniFile& ini) const;
    size_t Count() const { return FEntries.size(); }

    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TIniEntryList"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Config"; }
    std::string GetRESTURI() override;
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void NotifyUpdate() override {}
    // The module that syncs the list: told when an entry leaves on its own.
    void SetModule(IQVRESTModule* module) { FModule = module; }
    // Frees an entry whose create the service refused; nothing is sent for it.
    bool LeaveUnstored(TIniEntry* entry);

private:
    IQVRESTModule* FModule = nullptr;
    std::string FContext;
    std::vector<std::unique_ptr<TIniEntry>> FEntries;
    std::unordered_map<std::string, TIniEntry*, TSecretTextHasher> FIndex;
    bool FModified = false;
};

class TRESTIniFile : public TCustomIniFile {
public:
    // The settings of the context on the service behind module (none: the fallback
    // alone), the fallback being the local settings file, which stays the caller's.
    // keepLocal names the settings that never go to the service (logins, secrets);
    // the "Authentication" section never does in any case.
    TRESTIniFile(TQVRESTModule* module, TCustomIniFile& fallback, const std::string& context,
                 std::function<bool(const std::string& section, const std::string& name)> keepLocal = {});
    ~TRESTIniFile() override;

    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default) const override;
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
    void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const override;
    void ReadSections(std::vector<std::string>& Strings) const override;
    void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const override;
    // Gone here and from the local file at once; the service's rows go with the next
    // UpdateFile (unsent until then).
    void EraseSection(const std::string& Section) override;
    void DeleteKey(const std::string& Section, const std::string& Ident) override;
    // Hands changed entries to the service; Modified stays set when that failed.
    void UpdateFile() override;

    // Changes not yet on the service (the entry list's flag).
    bool Modified() { return FRESTEntries.IsModified(); }
    // A send ran and left changes the service does not hold (not reached, or refused):
    // unsent changes the planner is warned of, until sent or dropped.
    bool Unsent() const { return FUnsent; }
    // The planner gave them up: nothing of them is sent again.
    void DropUnsent();
    void Clear();
    // "[NAME]", the section's lines, an empty line, per section.
    void GetStrings(std::vector<std::string>& list) const;
    // Replaces the memory content by parsed lines (not sent, not mirrored).
    void SetStrings(const std::vector<std::string>& list);
    TIniEntryList& Entries() { return FRESTEntries; }
    // Off by default: names of sections and keys match in any letter case. On, a name
    // matches only as stored (section names are stored upper-cased).
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool on) { FCaseSensitive = on; }

private:
    struct TSection {
        std::string FName; // upper case
        std::vector<std::pair<std::string, std::string>> FLines;
    };
    TSection* FindSection(const std::string& name);
    const TSection* FindSection(const std::string& name) const;
    bool KeptLocal(const std::string& section, const std::string& name) const;
    // The service holds value: shown here and in the local file.
    void ShowStored(const std::string& section, const std::string& ident, const std::string& value);
    // The line in memory, added or replaced.
    void PutLine(const std::string& section, const std::string& ident, const std::string& value);
    // Into the local file; a value it cannot hold (a line break) leaves no older one there.
    void Mirror(const std::string& section, const std::string& ident, const std::string& value);
    // The entry leaves the list; its row, when the service holds one, is to be removed.
    void TakeOut(TIniEntry* entry);
    // Entries changed or removed here that the service does not hold so yet.
    bool ChangesToSend();

    TQVRESTModule* FModule;
    TCustomIniFile& FFallbackini;
    std::function<bool(const std::string&, const std::string&)> FKeepLocal;
    TIniEntryList FRESTEntries;
    std::vector<TSection> FSections;
    bool FCaseSensitive = false;
    bool FUnsent = false;
    // By entry key, for writes the service has not taken yet: the local file's value
    // before them (none: it held no value), put back if the service refuses the key's
    // create and so holds no value of it.
    struct TLocalBefore {
        std::string FSection, FIdent;
        std::optional<std::string> FValue;
    };
    std::unordered_map<std::string, TLocalBefore> FLocalBefore;
    // Deleted here; their rows' removal not yet handed to the service.
    std::vector<std::unique_ptr<TIniEntry>> FRemoved;
    // The service holds no value: the local file's own shows again.
    void ShowLocalBefore(const TLocalBefore& before);
};

} // namespace qv
