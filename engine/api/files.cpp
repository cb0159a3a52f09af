/*
 * Turns path text from callers into names on disk, moves whole files through POSIX calls and
 * builds candidate paths from folder lists. A path to be read is unquoted and given "/"
 * separators, then resolved on disk without regard to letter case where the exact spelling is
 * missing. Failures are appended to one process-wide list; opening, reading, writing and sizing a
 * file clear that list first, so errors must be fetched before the next such call. The INI and
 * FRAME folder lists are process-wide too and must be set before a relative name can be searched
 * for.
 */
#include "api/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include <unicode/uchar.h>

#include "api/datestamp.h"
#include "api/escapes.h"
#include "api/textutil.h"

namespace qvt {

namespace {

// Pairs stay in the order recorded. The last one is what the GetLastFileError functions report;
// the code is an errno value or kFileErrorCode.
struct TFileErrorState {
  std::vector<std::pair<int32_t, uwstring>> errors;
};

TFileErrorState& ErrorState() {
  static TFileErrorState state;
  return state;
}

// A copy of part of a text (tempSubString would alias a buffer that may die first).
uwstring Part(const uwstring& text, int32_t start, int32_t length = INT32_MAX) {
  // ICU pins the range to the text, so the default length of INT32_MAX means "up to the end".
  return uwstring(icu::UnicodeString(text, start, length));
}

void Record(int32_t code, const uwstring& message) { ErrorState().errors.emplace_back(code, message); }

// Files of 4 GB or more are refused, as the file layer always did.
constexpr int64_t kMaxFileSize = int64_t{1} << 32;

uwstring FromUtf8(const std::string& s) { return uwstring(icu::UnicodeString::fromUTF8(s)); }

void Replace(uwstring& text, char16_t from, char16_t to) {
  // One unit replaces one unit, so the length is constant and the index stays valid during the
  // loop.
  for (int32_t i = 0; i < text.length(); ++i)
    if (text.charAt(i) == from) text.setCharAt(i, to);
}

// Windows-made names use "\"; on disk we only know "/".
void ToSlashes(uwstring& text) { Replace(text, u'\\', u'/'); }

void TrimInPlace(uwstring& text) { text = Trim(text); }

bool IsQuote(char16_t c) { return c == u'"' || c == u'\''; }

// Splits a folder list into its non-empty pieces.
std::vector<uwstring> SplitList(const uwstring& list, const char16_t* delimiters) {
  std::vector<uwstring> parts;
  TUWStringTokenizer tokens(list, uwstring(delimiters));
  while (tokens.HasMoreTokens()) parts.push_back(tokens.NextToken());
  return parts;
}

// A relative name may not leave its folder: "a/../b" is fine, "../b" and "a/../../b" are not.
bool StaysInsideFolder(const uwstring& name) {
  uwstring n = name;
  Unquote(n);
  ToSlashes(n);
  // Depth counts the folders entered so far: "a/../../b" runs 1, 0, -1 and is refused at the
  // second "..", while "a/../b" runs 1, 0, 1. A leading "/" yields no piece, so an absolute name
  // is not caught here.
  int depth = 0;
  for (const uwstring& part : SplitList(n, u"/")) {
    if (part == u"..") {
      if (--depth < 0) return false;
    } else if (part != u".") {
      ++depth;
    }
  }
  return true;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // Full Unicode folding rather than ASCII: "É" matches "é", and "Straße" matches "STRASSE"
  // although their lengths differ.
  return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// The entry of folder whose name equals name without regard to case; the first in byte
// order when several do, so that the choice does not depend on the directory's order.
bool FindEntryIgnoringCase(const std::string& folder, const std::string& name, std::string& found) {
  // An empty folder is the start of a relative path, hence the current directory. A folder that
  // cannot be opened simply gives no match and records no error.
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool any = false;
  while (dirent* e = readdir(dir)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // With both "Data" and "DATA" on disk, "DATA" is taken, because "A" sorts before "a" in byte
    // order.
    if (SameIgnoringCase(entry, name) && (!any || entry < found)) {
      found = entry;
      any = true;
    }
  }
  closedir(dir);
  return any;
}

// Closes the handle on every way out of a function; the invalid value makes that a no-op when the
// open failed. Do not copy one, since both copies would close the same descriptor.
struct TFd {
  TFileHandle fd = kInvalidFileHandle;
  ~TFd() { CloseFile(fd); }
};

// write may accept only part of the bytes, so the loop goes on from the count done: if 4 of 10 are
// taken, the next call offers the remaining 6.
bool WriteAll(TFileHandle handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      PushSystemFileError();
      return false;
    }
    // Without this exit a call that accepts nothing would repeat forever.
    if (n == 0) {
      PushFileError(kErrIncomplete);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A name too long for the file system cannot exist there, so it counts as missing rather than as a
// failed check.
bool IsMissingError(int err) { return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG; }

bool EqualsAsciiNoCase(const uwstring& a, const char16_t* b) { return a.caseCompare(uwstring(b), U_FOLD_CASE_DEFAULT) == 0; }

// Function-local, so that start-up code running before this file's globals exist can use them.
uwstring& IniPath() {
  static uwstring folders;
  return folders;
}
uwstring& FramePath() {
  static uwstring folders;
  return folders;
}

// Points at the live list, so a later SetIniPath or SetFramePath is seen. Null marks an unknown
// kind, for which SearchIn finds nothing unless the name is absolute.
const uwstring* FolderListOf(const uwstring& kind) {
  if (EqualsAsciiNoCase(kind, u"INI")) return &IniPath();
  if (EqualsAsciiNoCase(kind, u"FRAME")) return &FramePath();
  return nullptr;
}

void UnquoteWithSlashes(uwstring& path) {
  Unquote(path);
  ToSlashes(path);
}

uwstring SearchIn(const uwstring& kind, const uwstring& name, const uwstring& language) {
  // Expansion has to come before the tests below, because a variable's value can make the name
  // absolute or bring in "..".
  uwstring expanded = ExpandEnvVars(name);
  uwstring result;
  // This call also normalises expanded in place. An absolute name is taken as it is, whatever the
  // kind and language.
  if (IsAbsolutePath(expanded)) {
    result = expanded;
  } else if (const uwstring* folders = FolderListOf(kind); folders && StaysInsideFolder(expanded)) {
    for (const uwstring& entry : SplitList(*folders, u";")) {
      if (Trim(entry).isEmpty()) continue;
      result = language.isEmpty() ? CombinePath(entry, expanded)
                                  : CombinePath(CombinePath(entry, SubStr(language, 0, 2)), expanded);
    }
  }
  // CombinePath may have put quotes back around a path with a blank; callers get the bare path.
  UnquoteWithSlashes(result);
  return result;
}

}  // namespace

// --- file error state ---------------------------------------------------------------------

void ClearFileErrors() { ErrorState().errors.clear(); }

// Reads errno on entry, so call it directly after the failing system call, before another call can
// overwrite it.
void PushSystemFileError() { PushSystemFileError(errno); }

void PushSystemFileError(int err) { Record(err, FromUtf8(std::generic_category().message(err))); }

void PushFileError(const char16_t* message) { Record(kFileErrorCode, uwstring(message)); }

uwstring GetLastFileErrorText() {
  const auto& e = ErrorState().errors;
  return e.empty() ? uwstring() : e.back().second;
}

int32_t GetLastFileErrorCode() {
  const auto& e = ErrorState().errors;
  return e.empty() ? 0 : e.back().first;
}

const std::vector<std::pair<int32_t, uwstring>>& GetFileErrors() { return ErrorState().errors; }

// --- files --------------------------------------------------------------------------------

std::string ResolveDiskPath(const uwstring& path) {
  uwstring p = path;
  NormalizePath(p, false);
  std::string utf8 = p.ToUTF8();
  struct stat st {};
  // The exact spelling wins before any folder is scanned. lstat does not follow links, so a link
  // whose target is gone still counts as an existing name.
  if (utf8.empty() || ::lstat(utf8.c_str(), &st) == 0) return utf8;

  const bool absolute = utf8[0] == '/';
  std::vector<std::string> parts;
  // The "<=" keeps an empty last part for a trailing slash: "/a/b/" gives "", "a", "b", "".
  // Joining the parts again then restores that slash.
  for (size_t start = 0; start <= utf8.size();) {
    size_t slash = utf8.find('/', start);
    if (slash == std::string::npos) slash = utf8.size();
    parts.push_back(utf8.substr(start, slash - start));
    start = slash + 1;
  }
  std::string resolved = absolute ? "/" : "";
  bool searching = true;
  // For an absolute path the first part is the empty text before the leading "/", already present
  // in resolved, so it is skipped.
  for (size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (searching && !part.empty() && part != "." && part != "..") {
      std::string candidate = resolved + part;
      if (::lstat(candidate.c_str(), &st) != 0) {
        std::string match;
        // resolved already holds the corrected parents: for "/srv/Data/A.TXT" with
        // "/srv/data/a.txt" on disk, "Data" becomes "data" first, and "A.TXT" is then looked up in
        // "/srv/data/".
        if (FindEntryIgnoringCase(resolved, part, match))
          part = match;
        else
          searching = false;  // nothing below a missing folder can be found either
      }
    }
    resolved += part;
    if (i + 1 < parts.size()) resolved += '/';
  }
  return resolved;
}

bool OpenFile(const uwstring& path, int32_t mode, TFileHandle& handle, bool& readOnly) {
  ClearFileErrors();
  // Both results are reset before anything can fail, so a caller may close the handle after a
  // failure too. An open descriptor passed in would be lost here, not closed.
  handle = kInvalidFileHandle;
  readOnly = false;
  int flags = 0;
  switch (mode) {
    case 0:
    case 1: flags = O_RDONLY; break;
    case 2: flags = O_RDONLY | O_CREAT; break;
    case 3: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 4: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: PushSystemFileError(EINVAL); return false;
  }
  // A write opens exactly the name given: a case-blind match would overwrite a
  // different file whose name differs only in letter case.
  const bool writes = mode >= 2;
  // Mode 2 belongs to the writing group although it only reads, because it may create the file.
  const std::string disk = writes ? path.ToUTF8() : ResolveDiskPath(path);
  if (disk.empty()) {
    PushSystemFileError(ENOENT);
    return false;
  }
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs the process starts; the process umask narrows
    // the 0666 of a new file.
    fd = ::open(disk.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    PushSystemFileError();
    return false;
  }
  struct stat st {};
  // Opening a folder for reading succeeds on POSIX, so it has to be refused here. Asking the
  // descriptor rather than the path makes the answer describe the very file that was opened.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    PushFileError(kErrWrongType);
    return false;
  }
  // No write bit at all is what a Windows read-only attribute becomes on a POSIX file.
  if (mode == 1) readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // Set only once every check has passed; from here the caller owns the descriptor.
  handle = fd;
  return true;
}

void CloseFile(TFileHandle& handle) {
  if (handle != kInvalidFileHandle) ::close(handle);
  handle = kInvalidFileHandle;
}

bool ReadHandleToString(TFileHandle handle, std::string& bytes) {
  ClearFileErrors();
  struct stat st {};
  // Reads from the start wherever the handle stood, so the handle must be seekable; a pipe fails
  // here.
  if (::lseek(handle, 0, SEEK_SET) < 0 || ::fstat(handle, &st) != 0) return false;
  if (st.st_size >= kMaxFileSize) {
    PushFileError(kErrTooBig);
    return false;
  }
  // Filled apart from the caller's string, so bytes keeps its old content unless the whole read
  // succeeds.
  std::string buffer;
  try {
    buffer.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    PushFileError(kErrNoMemory);
    return false;
  }
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::read(handle, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      PushSystemFileError();
      return false;
    }
    // The file ended before the size fstat gave, so it shrank meanwhile; the check below reports
    // that as incomplete. Bytes added after fstat are not read.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < buffer.size()) {
    PushFileError(kErrIncomplete);
    return false;
  }
  bytes = std::move(buffer);
  return true;
}

bool WriteStringToHandle(TFileHandle handle, const std::string& bytes) {
  ClearFileErrors();
  return WriteAll(handle, bytes);
}

bool ReadFileToString(const uwstring& path, std::string& bytes) {
  TFd f;
  bool readOnly = false;
  if (!OpenFile(path, 0, f.fd, readOnly)) return false;
  return ReadHandleToString(f.fd, bytes);
}

bool WriteStringToFile(const uwstring& path, const std::string& bytes, bool append) {
  // A plain handle rather than TFd, because the result of close matters here and TFd discards it.
  TFileHandle fd = kInvalidFileHandle;
  bool readOnly = false;
  if (!OpenFile(path, append ? 4 : 3, fd, readOnly)) return false;
  bool ok = WriteStringToHandle(fd, bytes);
  // A failed close can be the first sign of a lost write (full disk, network folders).
  if (::close(fd) != 0 && ok) {
    // Reached only when the write itself succeeded, so an earlier write error stays the last one
    // recorded.
    PushSystemFileError();
    ok = false;
  }
  return ok;
}

bool ReadTextFile(const uwstring& path, uwstring& encoding, uwstring& text) {
  TFd f;
  bool readOnly = false;
  if (!OpenFile(path, 0, f.fd, readOnly)) return false;
  // Set only after the file has opened, so a failed open leaves the caller's encoding untouched.
  if (encoding.isEmpty()) encoding = u"CP1252";
  std::string bytes;
  if (!ReadHandleToString(f.fd, bytes)) return false;
  const char* data = bytes.data();
  size_t count = bytes.size();
  DetectEncoding(data, count, encoding);
  text.FromEncoding(data, static_cast<int>(count), encoding);
  return true;
}

// The result says whether the check worked, not whether the file exists: a missing file gives true
// with isFile false, so callers must test both. Earlier errors are not cleared.
bool FileExists(const uwstring& path, bool& isFile) {
  isFile = false;
  const std::string disk = ResolveDiskPath(path);
  struct stat st {};
  if (disk.empty()) return true;
  // stat follows links, so a link whose target is gone counts as missing here.
  if (::stat(disk.c_str(), &st) != 0) {
    if (IsMissingError(errno)) return true;
    PushSystemFileError();
    return false;
  }
  isFile = !S_ISDIR(st.st_mode);
  return true;
}

bool GetFileSizeOf(const uwstring& path, int64_t& size) {
  ClearFileErrors();
  size = 0;
  const std::string disk = ResolveDiskPath(path);
  struct stat st {};
  // Unlike in FileExists, a missing file is an error here, and so is an empty path, for which stat
  // gives ENOENT.
  if (::stat(disk.c_str(), &st) != 0) {
    PushSystemFileError();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    PushFileError(kErrWrongType);
    return false;
  }
  if (st.st_size >= kMaxFileSize) {
    PushFileError(kErrTooBig);
    return false;
  }
  size = st.st_size;
  return true;
}

// --- paths --------------------------------------------------------------------------------

bool Unquote(uwstring& text) {
  TrimInPlace(text);
  bool removed = false;
  // Peels nested pairs one by one: "'a b'" inside double quotes ends as a b and returns true,
  // while a quoted ab returns false. A lone quote or two different ones stay in the text.
  while (text.length() >= 2 && IsQuote(text.charAt(0)) && text.charAt(text.length() - 1) == text.charAt(0)) {
    text = Trim(Part(text, 1, text.length() - 2));
    removed = true;
  }
  return removed && text.indexOf(u' ') >= 0;
}

void QuotePath(uwstring& text) {
  text.Prepend(u"\"");
  text += u'"';
}

// Linux path model (see files.h): "/" is the separator and a "\" from a file written on
// Windows is read as one; no drive letters; letter case is kept here and resolved on disk.
void NormalizePath(uwstring& path, bool requote) {
  const bool quoted = Unquote(path);
  ToSlashes(path);
  if (requote && quoted) QuotePath(path);
}

bool IsAbsolutePath(uwstring& path) {
  // Changes the caller's path: separators become "/" and quotes remain only around a path with a
  // blank.
  NormalizePath(path, true);
  // Judged on the path itself, so that a quoted absolute path with a blank counts too.
  uwstring bare = path;
  Unquote(bare);
  return bare.startsWith(u"/");
}

uwstring CombinePath(const uwstring& folder, const uwstring& name) {
  uwstring f = folder;
  uwstring n = name;
  const bool folderQuoted = Unquote(f);
  const bool nameQuoted = Unquote(n);
  ToSlashes(f);
  ToSlashes(n);
  uwstring result;
  bool quote;
  // With no folder the name keeps a leading "/", so "/b" stays absolute instead of being joined.
  if (f.isEmpty()) {
    result = n;
    quote = nameQuoted;
  } else {
    result = f;
    // Exactly one separator is put between the two: "a/" with "/b" gives "a/b". An empty name
    // gives the folder with a closing "/".
    if (!result.endsWith(u"/")) result += u'/';
    if (!n.isEmpty()) result += n.startsWith(u"/") ? Part(n, 1) : n;
    quote = folderQuoted || (nameQuoted && !n.isEmpty());
  }
  if (quote) QuotePath(result);
  return result;
}

uwstring ExtractFilePath(const uwstring& path) {
  uwstring p = path;
  NormalizePath(p, false);
  const int32_t slash = p.lastIndexOf(u'/');
  // The closing "/" is kept, so "a\b.txt" gives "a/"; a bare file name gives an empty folder.
  return slash < 0 ? uwstring() : Part(p, 0, slash + 1);
}

uwstring ExtractFileName(const uwstring& path) {
  uwstring p = path;
  NormalizePath(p, false);
  const int32_t slash = p.lastIndexOf(u'/');
  return slash < 0 ? p : Part(p, slash + 1);
}

uwstring ExtractFileBaseName(const uwstring& path) {
  uwstring name = ExtractFileName(path);
  // Only the last dot counts: "a.tar.gz" splits into "a.tar" and ".gz", and ".profile" has an
  // empty base name.
  const int32_t dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : Part(name, 0, dot);
}

uwstring ExtractFileExt(const uwstring& path) {
  uwstring name = ExtractFileName(path);
  const int32_t dot = name.lastIndexOf(u'.');
  return dot < 0 ? uwstring() : Part(name, dot);
}

uwstring ChangeFileExt(const uwstring& path, const uwstring& extension) {
  // The extension is dropped first, so an empty new one just removes it; "dir/a.txt" with "bak" or
  // ".bak" gives "dir/a.bak".
  uwstring result = CombinePath(ExtractFilePath(path), ExtractFileBaseName(path));
  if (!extension.isEmpty()) {
    if (!extension.startsWith(u".")) result += u'.';
    result += extension;
  }
  return result;
}

int32_t SplitLocationPrefix(const uwstring& location, uwstring& rest) {
  rest = Trim(location);
  static const char16_t* const prefixes[] = {u"SERVER:", u"CLIENT:", u"DB:"};
  for (int32_t kind = 0; kind < 3; ++kind) {
    const uwstring prefix(prefixes[kind]);
    // Position 1 lets a prefix follow an opening quote: "CLIENT:x" in quotes gives 2 and leaves x
    // in its quotes.
    for (int32_t at = 0; at <= 1; ++at) {
      if (rest.length() >= at + prefix.length() &&
          rest.caseCompare(at, prefix.length(), prefix, U_FOLD_CASE_DEFAULT) == 0) {
        rest.remove(at, prefix.length());
        return kind + 1;
      }
    }
  }
  return 1;
}

// --- search paths -------------------------------------------------------------------------

void SetIniPath(const uwstring& folders) { IniPath() = folders; }
void SetFramePath(const uwstring& folders) { FramePath() = folders; }
// A reference to the live list: its text changes with the next SetIniPath, so copy it to keep the
// old value.
const uwstring& GetIniPath() { return IniPath(); }
const uwstring& GetFramePath() { return FramePath(); }

uwstring FindFileInSearchPath(const uwstring& kind, const uwstring& name) { return SearchIn(kind, name, uwstring()); }

uwstring FindFileInSearchPathForLanguage(const uwstring& kind, const uwstring& name, const uwstring& language) {
  // Only the first two units of the language are checked because SearchIn uses no more of it.
  if (LeavesSearchFolders(name) || !IsPlainFolderName(SubStr(language, 0, 2))) return uwstring();
  return SearchIn(kind, name, language);
}

namespace {

bool HasParentOrRoot(const uwstring& name) {
  uwstring n = name;
  Unquote(n);
  ToSlashes(n);
  if (n.isEmpty()) return false;
  if (n.charAt(0) == u'/') return true;
  const char16_t c = n.charAt(0);
  // A drive such as "C:" is refused here although IsAbsolutePath takes it for a relative name.
  if (n.length() >= 2 && n.charAt(1) == u':' && ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return true;
  // Stricter than StaysInsideFolder: "a/../b" passes there but is refused here.
  for (const uwstring& part : SplitList(n, u"/"))
    if (part == u"..") return true;
  return false;
}

}  // namespace

bool LeavesSearchFolders(const uwstring& name) {
  return HasParentOrRoot(name) || HasParentOrRoot(ExpandEnvVars(name));
}

bool IsPlainFolderName(const uwstring& name) {
  if (name.isEmpty()) return true;
  if (name == u"." || name == u"..") return false;
  for (const char16_t c : {u'/', u'\\', u':', u'$', u'%'})
    if (name.indexOf(c) >= 0) return false;
  return true;
}

uwstring MakeSystemFilePath(const uwstring& system, const uwstring& name, const uwstring& language) {
  // An empty system means "frame" and "exe" in either case means "bin"; other names are used as
  // the folder itself. The disk is not consulted, so the path need not exist.
  uwstring folder = system.isEmpty() ? uwstring(u"frame") : EqualsAsciiNoCase(system, u"exe") ? uwstring(u"bin") : system;
  uwstring result = language.isEmpty() ? CombinePath(folder, name)
                                       : CombinePath(CombinePath(folder, SubStr(language, 0, 2)), name);
  UnquoteWithSlashes(result);
  return result;
}

bool FindFileInPathListEx(const uwstring& folders, const uwstring& name, uwstring& path) {
  path.remove();
  if (!StaysInsideFolder(name)) return false;
  // Folders are tried in list order and the first that holds the file wins; one whose check fails
  // is passed over.
  for (const uwstring& entry : SplitList(folders, u";,")) {
    uwstring candidate = CombinePath(Trim(entry), name);
    bool isFile = false;
    if (FileExists(candidate, isFile) && isFile) {
      NormalizePath(candidate, false);
      // The spelling on disk, which may differ in case from the name asked for.
      path = FromUtf8(ResolveDiskPath(candidate));
      return true;
    }
  }
  return false;
}

// The flag can be dropped because path is left empty when nothing is found.
uwstring FindFileInPathList(const uwstring& folders, const uwstring& name) {
  uwstring path;
  FindFileInPathListEx(folders, name, path);
  return path;
}

}  // namespace qvt
