// The engine's file and path layer over POSIX. File operations never throw: they return
// false and leave numbered messages in a process-wide file error state.
//
// Path model on Linux (files made on Windows reach us through layout files and settings):
// - paths are written with "/"; a "\" in any path we are given is read as a separator and
//   turned into "/" when the path is normalised;
// - there are no drive letters: "C:/x" is a relative name like any other;
// - file names are UTF-8 on disk;
// - a path that does not exist with its exact letter case is looked up again, folder by
//   folder, without regard to case, because names written on Windows often differ in case
//   from the files on disk;
// - the search partitions "INI" and "FRAME" resolve relative names against the folder lists
//   of the global properties "INIPATH" and "FRAMEPATH" (";"-separated), and such a relative
//   name may not climb out of its folder with "..".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/uwstring.h"

namespace qvt {

// --- file error state ---------------------------------------------------------------------

inline constexpr int32_t kFileErrorCode = 99;
inline constexpr char16_t kErrNoMemory[] = u"unable to allocate required memory";
inline constexpr char16_t kErrTooBig[] = u"file to big";
inline constexpr char16_t kErrIncomplete[] = u"incomplete file read or write";
inline constexpr char16_t kErrWrongType[] = u"wrong type for operation";

void ClearFileErrors();
// Records errno (or the given error number) with the system's text for it.
void PushSystemFileError();
void PushSystemFileError(int err);
// Records code 99 with one of the four messages above.
void PushFileError(const char16_t* message);
uwstring GetLastFileErrorText();
int32_t GetLastFileErrorCode();
// All recorded (code, message) pairs, oldest first.
const std::vector<std::pair<int32_t, uwstring>>& GetFileErrors();

// --- files --------------------------------------------------------------------------------

using TFileHandle = int;
inline constexpr TFileHandle kInvalidFileHandle = -1;

// Modes: 0 read an existing file; 1 the same, telling whether it is read-only; 2 read,
// created when missing; 3 write, created or truncated; 4 append, created when missing.
bool OpenFile(const uwstring& path, int32_t mode, TFileHandle& handle, bool& readOnly);
void CloseFile(TFileHandle& handle);
bool ReadHandleToString(TFileHandle handle, std::string& bytes);
bool WriteStringToHandle(TFileHandle handle, const std::string& bytes);
bool ReadFileToString(const uwstring& path, std::string& bytes);
bool WriteStringToFile(const uwstring& path, const std::string& bytes, bool append);
// Decodes by the byte-order mark or XML declaration, else by encoding (empty means
// "CP1252", and the caller sees that name).
bool ReadTextFile(const uwstring& path, uwstring& encoding, uwstring& text);
// False only when the check fails for another reason than a missing file or folder;
// isFile is set when the path exists and is not a folder.
bool FileExists(const uwstring& path, bool& isFile);
bool GetFileSizeOf(const uwstring& path, int64_t& size);

// The path as it exists on disk (letter case resolved folder by folder) in UTF-8. Parts
// that do not exist keep the spelling given.
std::string ResolveDiskPath(const uwstring& path);

// --- paths --------------------------------------------------------------------------------

// Trims units up to U+0020 and removes enclosing quote pairs; true only when a pair was
// removed and the rest holds a blank.
bool Unquote(uwstring& text);
void QuotePath(uwstring& text);
void NormalizePath(uwstring& path, bool requote);
bool IsAbsolutePath(uwstring& path);
uwstring CombinePath(const uwstring& folder, const uwstring& name);
uwstring ExtractFilePath(const uwstring& path);
uwstring ExtractFileName(const uwstring& path);
uwstring ExtractFileBaseName(const uwstring& path);
uwstring ExtractFileExt(const uwstring& path);
uwstring ChangeFileExt(const uwstring& path, const uwstring& extension);
// 1 none or "SERVER:", 2 "CLIENT:", 3 "DB:"; rest is the location without its prefix.
int32_t SplitLocationPrefix(const uwstring& location, uwstring& rest);

// --- search paths -------------------------------------------------------------------------

void SetIniPath(const uwstring& folders);
void SetFramePath(const uwstring& folders);
const uwstring& GetIniPath();
const uwstring& GetFramePath();

uwstring FindFileInSearchPath(const uwstring& kind, const uwstring& name);
// For names a document gives: empty when the name, once $VAR and %VAR% are expanded, is
// absolute or has a ".." part, or when the language is not a plain folder name.
uwstring FindFileInSearchPathForLanguage(const uwstring& kind, const uwstring& name, const uwstring& language);
// True when a document's file name leaves the search folders: absolute or with a ".."
// part, before or after $VAR and %VAR% expansion.
bool LeavesSearchFolders(const uwstring& name);
// A partition or language a document gives is one folder name: not "." or "..", no
// separator, no drive, nothing an expansion changes. Empty counts as plain.
bool IsPlainFolderName(const uwstring& name);
uwstring MakeSystemFilePath(const uwstring& system, const uwstring& name, const uwstring& language);
uwstring FindFileInPathList(const uwstring& folders, const uwstring& name);
bool FindFileInPathListEx(const uwstring& folders, const uwstring& name, uwstring& path);

}  // namespace qvt
