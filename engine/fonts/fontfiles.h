// Font files and font keys: finding a font file along the font search path, big-endian
// readers and appenders, line-end normalising, weight names and the registry key.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "api/uwstring.h"

namespace qvt {

// --- finding and opening font files ---------------------------------------------------

// The folders searched for a relative font file name, in order: BV2FONTPATH, else the
// FONTPATH property; the INI path's "FONTS" folder; and, only when neither names a folder,
// the system's font folders (fontconfig's <dir> entries, else its defaults, with their
// subfolders). Paths are UTF-8 with "/".
std::vector<std::string> FontSearchFolders();
// The path a font file name resolves to, or empty when it is found nowhere. An absolute
// name is taken as given (it must exist); a relative one is looked up in the folders (also
// ignoring letter case); a name with a ".." part is refused.
std::string ResolveFontFile(const uwstring& name);
// The FONTPATH property's folders (";"-separated), kept over lyt_reset like the other paths.
void SetFontPathSetting(const uwstring& folders);
const uwstring& FontPathSetting();
// Opens the named font file for binary reading on a stream that is not open yet.
bool OpenFontFile(std::ifstream& stream, const uwstring& name);
// The system font folders with every subfolder, read once; ResetSystemFontFolders drops them.
const std::vector<std::string>& SystemFontFolders();
void ResetSystemFontFolders();
// Where the system font folders come from (tests point it at a file of their own; empty
// restores the default "/etc/fonts/fonts.conf").
void SetFontconfigFile(const std::string& path);

// --- big-endian readers; past the end they give zeros and leave the fail state set -----

int32_t ReadInt32BE(std::istream& stream);
uint32_t ReadUInt32BE(std::istream& stream);
uint16_t ReadUInt16BE(std::istream& stream);
int16_t ReadInt16BE(std::istream& stream);
uint8_t ReadUInt8(std::istream& stream);
std::string ReadBytes(std::istream& stream, size_t length);
void ReadBytes(std::istream& stream, size_t length, std::string& target);
// UTF-16BE bytes as Windows-1252 text.
std::string ReadUTF16BEString(std::istream& stream, size_t length);
std::string UTF16BEToWindows1252(const std::string& bytes);

void AppendUInt16BE(std::string& target, uint32_t value);
void AppendUInt32BE(std::string& target, uint32_t value);

// CR, LF, CR LF and LF CR each become one LF.
std::string NormaliseLineEnds(const std::string& text);
// The white space that separates the words of Type 1 fonts and CMaps.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// --- weights and keys ---------------------------------------------------------------------

// The weight of a name or number ("bold", "600"); 400 when it is none of them, -1 for an
// empty text when unsetAllowed.
int32_t ParseFontWeight(const uwstring& text, bool unsetAllowed);
int32_t ParseFontWeightA(const std::string& text);

// FAMILY_NORMAL_400, FAMILY_ITALIC_700 ...; blanks become "-". Upper-casing does not depend
// on the library locale, so a Turkish locale keeps "Arial" as ARIAL.
uwstring MakeFontKey(const uwstring& family, int32_t weight, bool italic);
std::string MakeFontKeyA(const std::string& family, int32_t weight, bool italic);

}  // namespace qvt
