#pragma once
// What the shell calls to tell event names apart, guard an event against a second
// program run and write an XML event file.
//
// An XML event file party.qve is guarded by the ini file party.qve.lock ([Lock] User,
// SystemName, ProcessId); a container keeps its lock entries inside. A lock is ours
// only when this computer and this process wrote it; anything else is foreign and is
// removed only when the caller says the user agreed.

#include "event/eventcontainer.h"

#include <string>
#include <string_view>

namespace qv {

// "QVDB://" + GUID. exact: the prefix compared with its case (reading, dropping);
// else ignoring case (locks, automatic loading).
bool IsOnlineEventName(std::string_view name, bool exact);
// The extension is ".qvex", ignoring case.
bool IsExtendedEventFile(std::string_view name);
// An online name, or an existing file whose first 255 bytes (up to a zero byte)
// hold "<quorvel-event ".
bool IsEventFile(const std::string& name);

std::string EventLockFileName(const std::string& name);
// name with its extension replaced by ".qve.bak".
std::string EventBackupName(const std::string& name);

// Writes the lock of an XML event file for this process. Nothing to do (true) for an
// online name, a container or a missing file. False when a foreign lock file is there
// (it is left as it is) or the lock file cannot be made.
bool CreateEventFileLock(const std::string& name);
// Whether another process holds the event; its lock in info. A lock of this process
// is stale: it is released and the answer is false. A lock with our process id from
// another computer is foreign.
bool GetEventFileLock(const std::string& name, TEventLockInfo& info);
// Releases the event's lock: our own one, or any one with force. True when no lock
// of ours or (with force) of anyone is left; online and empty names are true.
bool RemoveEventFileLock(const std::string& name, bool force = false);

// Writes document as the XML event file name: the old file becomes the backup and the
// new text replaces the name in one rename, so name always holds a whole document.
// On failure neither the file nor its backup changes; the error's text is returned
// (empty on success).
std::string SaveEventData(const std::string& name, std::string_view document);

// A document as read for the event reader.
struct TEventDocument {
    std::string Text;
    bool FromContainer = false;
    // The container's automatic copy was the newer one and was taken; when it does not
    // read, ReadSavedEventCopy offers the regular copy.
    bool FromAutoCopy = false;
    // A container's card configuration (empty when it has none).
    std::string CardText;
};

// Reads an event file or container (online names: false). A container is only read,
// never written, so one refused afterwards stays as it was; LockEventContainer takes
// it once its event has been accepted. Raises EDBEventFile for container errors;
// false for a file that cannot be read.
bool ReadEventFile(const std::string& name, TEventDocument& doc);
// The container's regularly saved copy; false when it has none.
bool ReadSavedEventCopy(const std::string& name, TEventDocument& doc);

enum class TContainerLock { Locked, InUse, Unwritable };
// Takes the container's lock for this process. InUse: another process holds it (in
// holder). Unwritable: read-only media or a full disk; the container can only be read.
// Raises EDBEventFile for other container errors.
TContainerLock LockEventContainer(const std::string& name, TEventLockInfo& holder);

// Writes the event and the card text into the container name (extension made
// ".qvex" unless it is one in any letter case) in one transaction. Until the card
// configuration exists, cardText is the card text read at open, so a save keeps it.
// Raises EDBEventFile.
void SaveEventDatabase(const std::string& name, std::string_view eventText, std::string_view cardText);

} // namespace qv
