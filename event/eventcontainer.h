#pragma once
// The event container (".qvex"): one SQLite database holding the event XML, its
// automatic copy, the card configuration, the event's pictures and the lock entries
// that tell other program runs the event is open.
//
// Text is stored as UTF-8 whatever the database's own encoding; a leading byte-order
// mark is dropped on reading. Time stamps are the local date and time with milliseconds
// ("yyyy-mm-dd hh:nn:ss.zzz"). Earlier versions of the program wrote UTC; a stamp
// written in local time is also recorded under "LOCALTIME:" + its name in the
// metadata, so a stamp that differs from its record is read as UTC and a file holding
// both kinds still finds the later of two copies.

#include "core/dates.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;

namespace qv {

// Any failure of the database (not a database, damaged, locked beyond the wait, a
// statement refused). The text names the file.
class EDBEventFile : public std::runtime_error {
public:
    explicit EDBEventFile(const std::string& what, int code = 0) : std::runtime_error(what), FCode(code) {}
    // The database's (extended) result code; 0 when the failure did not come from it.
    int Code() const { return FCode; }
    // The file or its folder cannot be written (read-only media or permissions, a full
    // disk): the container can still be read.
    bool Unwritable() const;

private:
    int FCode;
};

// The operating system's names of this computer and of the logged-on user.
std::string GetComputerNameString();
std::string GetUserNameString();

// A lock as the container or a lock file records it.
struct TEventLockInfo {
    std::string User;
    std::string Host;
    std::string Time;
    int64_t ProcessId = 0;
    // Written by this process on this computer.
    bool IsOwn() const;
};

class TDBEventFile {
public:
    TDBEventFile() = default;
    ~TDBEventFile();
    TDBEventFile(const TDBEventFile&) = delete;
    TDBEventFile& operator=(const TDBEventFile&) = delete;

    // Points the object at name (its extension made ".qvex" unless it is one in any
    // letter case); a missing container is created with its three tables. Raises
    // EDBEventFile.
    void SetQVEventFileName(const std::string& name);
    // Points the object at the existing container name for reading only: nothing is
    // created or written, so a file that turns out damaged stays as it was; writes
    // raise EDBEventFile.
    void OpenForReading(const std::string& name);
    const std::string& GetQVEventFileName() const { return FQVEventFileName; }
    int32_t Version() const { return FVersion; }

    // The newer of "eventdata" and "eventdata-auto" (the saved copy when the stamps
    // are equal). False when neither exists. fromAuto tells which one was taken.
    bool ReadEventData(std::string& text, bool* fromAuto = nullptr);
    // One text section; false when it does not exist.
    bool ReadSection(const std::string& section, std::string& text);
    bool ReadCardData(std::string& text) { return ReadSection("carddata", text); }
    // The regular save: event and card text in one transaction, which also drops
    // the automatic copy the save supersedes.
    void SaveEventAndCardData(std::string_view eventText, std::string_view cardText);
    void UpdateEventData(std::string_view text) { WriteCharData("eventdata", text); }
    void UpdateAutoSaveEventData(std::string_view text) { WriteCharData("eventdata-auto", text); }
    void UpdateCardData(std::string_view text) { WriteCharData("carddata", text); }
    // The section's stamp; 0 for a missing section.
    TDateTime ReadCharDataTimeStamp(const std::string& section);

    // Appends the picture's bytes; false when there is none under id.
    bool ReadBinaryData(std::string& bytes, const std::string& id);
    void SaveBinaryData(const std::string& id, std::string_view bytes);
    // Only table "binfiles" is looked into; any other table answers false.
    bool FileExists(const std::string& table, const std::string& id);
    bool TableExists(const std::string& name);

    void PutMetadata(const std::string& key, const std::string& value);
    void PutMetadataDateTime(const std::string& key, TDateTime value);
    std::string GetMetadata(const std::string& key);
    int32_t GetMetadataAsInteger(const std::string& key);

    // Writes the lock entries for this process without looking at what was there.
    // LOCKTIME is the local date and time.
    void UpdateLock(bool locked, const std::string& host, const std::string& user);
    // False unless LOCK is exactly "1"; then the recorded holder, its time as the
    // local date and time in the user's format.
    bool GetFileLock(TEventLockInfo& info);
    // Takes the lock for this process unless another one holds it; reading and writing
    // happen in one immediate transaction, so of two racing processes one wins. On
    // refusal the holder is returned in holder.
    bool AcquireLock(TEventLockInfo& holder);
    // Releases the lock: only our own one unless force (the user agreed to take over
    // a foreign lock). True when the lock is free afterwards.
    bool RemoveFileLock(bool force = false);

    void Close();

private:
    void Open();
    // Switches off whatever would run the container's own SQL and refuses a container
    // that holds views, triggers, virtual tables or columns the program never makes;
    // bounds each statement's time and each value's size.
    void RunNoSQLOfItsOwn();
    // Refuses computed columns anywhere, and the program's tables with other columns.
    void CheckColumns();
    // Plays back the journal a crash left in the middle of a write.
    void RollBackCutTransaction();
    // Raises unless the section reads back as text.
    void VerifyCharData(const std::string& section, std::string_view text);
    void Exec(const char* sql);
    // The stored stamp text of a section; false when the section does not exist.
    bool ReadStampText(const std::string& section, std::string& stamp);
    // A stamp read back as the local date and time (see the file's head).
    TDateTime LocalStamp(const std::string& name, const std::string& stamp);
    void PutLocalStamp(const std::string& key, TDateTime now);
    void WriteCharData(const std::string& section, std::string_view text);
    void WriteCharDataNoTx(const std::string& section, std::string_view text);
    [[noreturn]] void Fail(const std::string& what);

    sqlite3* FDB = nullptr;
    std::string FQVEventFileName;
    int32_t FVersion = 0;
    bool FReadOnly = false;
};

// The stamp text of a date-time (milliseconds) and back; 0 for unreadable text.
std::string ContainerStampText(TDateTime value);
TDateTime ContainerStampValue(std::string_view text);
// Now as the local date and time.
TDateTime NowLocal();
// The local date and time of a UTC date and time.
TDateTime UTCToLocalTime(TDateTime utc);

} // namespace qv
