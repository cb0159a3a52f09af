/*
 * Reads a PPD file into a table of statements and finds the code stored for a keyword and option.
 * Loading splits the text into lines, and LoadLines hands each line that opens a statement to
 * ParseStatement, which may take further lines for a quoted value and returns where to go on. The
 * features it fills are filed under keyword, space and option, and the lookups build that same
 * key. The table owns its features, so a replaced one is deleted at once and the others with the
 * reader.
 */
#include "output/postscript/ppdfile.h"

#include <memory>

#include "api/exceptions.h"
#include "api/files.h"

namespace qvt {

namespace {

bool PpdLineStartsWith(const uwstring& line, const char16_t* prefix) { return line.startsWith(uwstring(prefix)); }

// Ends lines at "\n" and drops one "\r" before it. Empty lines are kept, but a newline at the very
// end opens no further line: "a\r\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
std::vector<uwstring> PpdSplitLines(const uwstring& text) {
    std::vector<uwstring> lines;
    int32_t start = 0;
    const int32_t n = text.length();
    for (int32_t i = 0; i <= n; ++i) {
        if (i < n && text.charAt(i) != u'\n') continue;
        if (i == n && start == n) break;
        int32_t end = i;
        if (end > start && text.charAt(end - 1) == u'\r') --end;
        lines.emplace_back(text, start, end - start);
        start = i + 1;
    }
    return lines;
}

}  // namespace

TPPDFile::TPPDFile() = default;

TPPDFile::~TPPDFile() {
    features.ForEach([](const uwstring&, TPPDFeature* feature) { delete feature; });
}

// False only when a load_error was thrown, with its message kept in loadError. An empty path or a
// file that does not exist still gives true, because Load() then returns without reading. Features
// from an earlier load stay in the table.
bool TPPDFile::Load(const uwstring& file) {
    path = file;
    loadError.remove();
    try {
        Load();
    } catch (const load_error& e) {
        loadError = e.GetMessage();
        return false;
    }
    return true;
}

void TPPDFile::Load() {
    bool isFile = false;
    if (path.isEmpty() || !FileExists(path, isFile) || !isFile) return;
    uwstring encoding(u"WINDOWS-1252");
    uwstring text;
    if (!ReadTextFile(path, encoding, text)) {
        uwstring message(u"TUWStringList: unable to read file");
        const uwstring reason = GetLastFileErrorText();
        if (!reason.isEmpty()) message += uwstring(u" / ") + reason;
        throw load_error(message);
    }
    LoadLines(PpdSplitLines(text));
}

void TPPDFile::LoadLines(const std::vector<uwstring>& lines) {
    size_t i = 0;
    while (i < lines.size()) {
        const uwstring& line = lines[i];
        // This test sees only lines outside a statement: those inside a quoted value were already
        // consumed by ParseStatement, whatever they begin with.
        if (PpdLineStartsWith(line, u"*%") || PpdLineStartsWith(line, u"*End") || PpdLineStartsWith(line, u"*JCL") ||
            !PpdLineStartsWith(line, u"*")) {
            ++i;
            continue;
        }
        auto feature = std::make_unique<TPPDFeature>();
        i = ParseStatement(lines, i, *feature);
        // The keyword still has its leading star, and the space is added even without an option,
        // so "*DefaultPageSize: Letter" is filed as "*DefaultPageSize ". Find must build exactly
        // the same key.
        uwstring key = feature->keyword;
        key += u' ';
        key += feature->option;
        bool replaced = false;
        TPPDFeature* old = features.Put(key, feature.release(), nullptr, replaced);
        delete old;
    }
}

// Walks the statement one character at a time; c marks where the current token begins. "*PageSize
// Letter/US Letter: "x"" gives keyword "*PageSize", option "Letter", translation "US Letter" and
// value "x". Returns the index of the first line not consumed.
size_t TPPDFile::ParseStatement(const std::vector<uwstring>& lines, size_t index, TPPDFeature& feature) {
    enum State { Keyword, Translation, Option, AfterColon, Between, Done, Quoted, Unquoted, Symbol };
    keywordDone = optionDone = false;
    uwstring text = lines[index];
    // The added newline lets the "\n" case close a token that runs to the end of the line.
    text += u'\n';
    ++index;  // the next unread line
    State state = Between;
    int32_t c = 0;
    // Captures by reference, so it follows c and also the text when a quoted value moves on to the
    // next line.
    auto token = [&](int32_t i) { return uwstring(text, c, i - c); };
    for (int32_t i = 0; i < text.length() && state != Done; ++i) {
        const char16_t ch = text.charAt(i);
        switch (ch) {
            case u' ':
            case u'\t':
                if (state == Keyword) {
                    feature.keyword = token(i);
                    state = Between;
                } else if (state == Option) {
                    feature.option = token(i);
                    state = Between;
                }
                break;
            case u'\n':
                if (state == Keyword) {
                    feature.keyword = token(i);
                    keywordDone = true;
                    state = Done;
                } else if (state == Translation) {
                    feature.translation = token(i);
                    state = Done;
                } else if (state == Option) {
                    feature.option = token(i);
                    optionDone = true;
                    state = Done;
                } else if (state == AfterColon) {
                    state = Done;
                } else if (state == Quoted) {
                    // Each line of a value that spans lines gets a newline in front, the first
                    // included: "a and b" split after "a" is stored as "\na\nb".
                    feature.value += u'\n';
                    feature.value += token(i);
                    if (index >= lines.size()) return index;  // the file ends inside the quotes
                    text = lines[index++];
                    text += u'\n';
                    c = 0;
                    // The loop's ++i then starts the new line at 0, still in the Quoted state.
                    i = -1;
                } else if (state == Unquoted) {
                    feature.value = token(i);
                }
                break;
            case u'"':
                if (state == AfterColon) {
                    c = i + 1;
                    state = Quoted;
                } else if (state == Quoted) {
                    if (feature.value.isEmpty()) {
                        feature.value = token(i);
                    } else {
                        feature.value += u'\n';
                        feature.value += token(i);
                    }
                    // Back in Between with optionDone set by the colon, so a word after the
                    // closing quote is not taken for an option.
                    feature.kind = feature.option.isEmpty() ? TPPDFeature::Quoted : TPPDFeature::QuotedWithOption;
                    state = Between;
                }
                break;
            case u'*':
                if (i == 0 && !keywordDone) {
                    c = 0;
                    state = Keyword;
                }
                if (!optionDone && i > 0 && state == Between) c = i;
                break;
            case u'/':
                if (state == Keyword) {
                    feature.keyword = token(i);
                    state = Translation;
                    c = i + 1;
                } else if (state == Option) {
                    feature.option = token(i);
                    state = Translation;
                    c = i + 1;
                } else if (state == AfterColon) {
                    state = Translation;
                    c = i + 1;
                } else if (state == Unquoted) {
                    feature.value = token(i);
                    state = Translation;
                    c = i + 1;
                }
                break;
            case u':':
                optionDone = true;
                if (state == Keyword) {
                    feature.keyword = token(i);
                    keywordDone = true;
                    state = AfterColon;
                } else if (state == Translation) {
                    feature.translation = token(i);
                    state = AfterColon;
                } else if (state == Option) {
                    feature.option = token(i);
                    state = AfterColon;
                } else if (state == Between) {
                    state = AfterColon;
                    c = i;
                }
                break;
            case u'^':
                if (state == AfterColon) {
                    feature.kind = TPPDFeature::Symbol;
                    state = Symbol;
                    c = i;
                }
                break;
            default:
                // The token starts at the first ordinary character, which leaves out a star before
                // the option: "*OpenUI *PageSize/Page Size: PickOne" has the option "PageSize".
                if (state == Between) {
                    c = i;
                    if (!optionDone) state = Option;
                } else if (state == AfterColon) {
                    feature.kind = TPPDFeature::Unquoted;
                    state = Unquoted;
                    c = i;
                }
                break;
        }
    }
    return index;
}

// Takes the keyword without its star, which is added here; an empty option finds a statement that
// had none.
const TPPDFeature* TPPDFile::Find(const uwstring& keyword, const uwstring& option) const {
    uwstring key(u"*");
    key += keyword;
    key += u' ';
    key += option;
    return features.Get(key, nullptr);
}

// An empty result means either no such statement or one whose value is empty; Find tells them
// apart.
uwstring TPPDFile::GetCode(const uwstring& keyword, const uwstring& option) const {
    const TPPDFeature* feature = Find(keyword, option);
    return feature ? feature->value : uwstring();
}

namespace {

std::unique_ptr<IPPDFile> PpdMakeFile() { return std::make_unique<TPPDFile>(); }

}  // namespace

// Hands over the maker function, so a reader can be created as an IPPDFile without naming
// TPPDFile.
void RegisterPPDReader() { SetPPDFileFactory(&PpdMakeFile); }

}  // namespace qvt
