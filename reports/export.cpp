/*
 * Turns an XML export template into lines of delimited text taken from guests or seating history.
 * The constructor decodes the template's bytes and parses them into a tree of command and text
 * nodes, and ExecuteExport then runs that tree from the root, each node executing its own
 * children. Plain text goes straight to the output, while a table element first lets its children
 * fill in columns, selections and sorting and only then has WriteTable produce the rows. The nodes
 * share the exporter's state: the parameter dataset, the table being built and the output lines. A
 * break or continue travels as flags set on the nodes above it, which the running loops check
 * after each child.
 */
#include "reports/export.h"

#include "core/dataset.h"
#include "core/dates.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "core/utf8.h"
#include "event/eventdata.h"
#include "event/importrows.h"
#include "event/seatinglog.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "reports/reporttables.h"
#include "platform/xmlparser.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

// Dates and times are written so that the import reads them back as they were: the
// year with four digits, the time on the 24-hour clock with midnight as 00:00. A text
// that is no date or time stays as it is; other values are shown as in reports.
bool IsMidnightText(std::string_view text)
{
    // The time is whatever follows the last T or blank, so "2024-05-01T00:00" is judged by
    // "00:00"; a text with neither is taken whole as a time.
    const size_t cut = text.find_last_of("T ");
    const std::string_view time = TrimView(cut == std::string_view::npos ? text : text.substr(cut + 1));
    return time.rfind("00:00", 0) == 0 || time.rfind("0:00", 0) == 0;
}

std::string ExportValue(int type, const std::string& value)
{
    // Only types 4 (date), 9 (date and time) and 10 (time) get the fixed layout; blank values of
    // these types also take the general formatter.
    if ((type != 4 && type != 9 && type != 10) || TrimView(value).empty())
        return FormatValueOfType(type, value);
    const TDateTime d = type == 4 ? TextToDate(value) : type == 9 ? TextToDateTime(value) : TextToTime(value);
    // Zero is both the result for text that could not be read and the value of midnight. For a
    // time, "00:00" therefore goes on and is written as "00:00", while "abc" is returned
    // unchanged. A plain date has no such second meaning, so zero there returns the text as it
    // was.
    if (d == 0 && (type == 4 || !IsMidnightText(value)))
        return value;
    int y, m, day, h, n, sec, ms;
    DecodeDateTime(d, y, m, day, h, n, sec, ms);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, day);
    // Seconds are written only when there are any, so 14:05:00 becomes "14:05" and 14:05:09 stays
    // "14:05:09".
    if (sec != 0)
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", h, n, sec);
    else
        std::snprintf(time, sizeof time, "%02d:%02d", h, n);
    return type == 4 ? date : type == 10 ? time : std::string(date) + " " + time;
}

// Windows-1252 of 0x80..0x9F (0 where the code page has no character).
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string FromCp1252(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        char32_t cp = b;
        // Outside 0x80..0x9F the byte value is already the code point. Inside, the table decides:
        // 0x80 becomes U+20AC, and a gap such as 0x81 becomes the replacement character U+FFFD
        // instead of a control character.
        if (b >= 0x80 && b < 0xA0)
            cp = kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string FromUtf16(std::string_view bytes, bool bigEndian)
{
    std::string out;
    // Works on whole two-byte units, so an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto unit = [&](size_t k) {
            const auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
            return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
        };
        char32_t cp = unit(i);
        // A high surrogate is joined with the unit after it only if that is a low surrogate. D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra step of two keeps the
        // second half from being read again.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool ValidUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length, and 0 marks a byte that cannot start one. In
        // Windows-1252 text, 0xE9 followed by an ordinary letter announces three bytes but lacks
        // the continuation bytes, so the check fails and DecodeTemplateText falls back to that
        // code page.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The declaration at the start of the text, cut out; its encoding name in upper case.
std::string CutDeclaration(std::string& text)
{
    // The text must begin with the declaration itself. Without one, or with one that is never
    // closed, the text stays untouched and the result is empty, which callers treat as no declared
    // encoding.
    if (text.rfind("<?xml", 0) != 0)
        return {};
    const size_t end = text.find("?>");
    if (end == std::string::npos)
        return {};
    const std::string decl = text.substr(0, end + 2);
    std::string enc;
    const std::string upper = UpperAscii(decl);
    if (const size_t at = upper.find("ENCODING"); at != std::string::npos) {
        // Searches for the same kind of quote that opened the name, so both encoding="utf-8" and
        // encoding='utf-8' yield UTF-8. An unclosed name leaves the result empty, though the
        // declaration is still removed.
        size_t q = upper.find_first_of("\"'", at);
        if (q != std::string::npos) {
            const size_t close = upper.find(upper[q], q + 1);
            if (close != std::string::npos)
                enc = upper.substr(q + 1, close - q - 1);
        }
    }
    // Keep the line count: line numbers of errors stay those of the file.
    text.replace(0, end + 2, std::string(static_cast<size_t>(std::count(decl.begin(), decl.end(), '\n')), '\n'));
    return enc;
}

// The template's commands, read into a tree; no tree at all when the text is broken.
class TQV_ExportParser : public TXmlParser {
public:
    TQV_ExportParser(TQV_Export* doc, std::string fileName) : FDocument(doc), FFileName(std::move(fileName)) {}

    // Both are filled while parsing runs, so after a failure Root may hold a partial tree. The
    // exporter takes it over only once Error is empty and the parse has succeeded.
    std::unique_ptr<TQV_ExpCommand> Root;
    std::string Error;

protected:
    void StartElement(const std::string& name, const TXmlAttributes& attrs) override
    {
        // Running the tree recurses once per level, as does destroying it, so this limit also
        // bounds the stack they use.
        if (Depth() > TQV_Export::kMaxDepth) {
            Error = "line " + std::to_string(CurrentLine()) + ": elements nested deeper than " +
                    std::to_string(TQV_Export::kMaxDepth) + " levels";
            Stop();
            return;
        }
        std::vector<std::string> lines;
        for (const auto& [n, v] : attrs)
            lines.push_back(n + "=" + v);
        // Sorting makes the stored order independent of the order in which the attributes arrive.
        // Attr returns the first line that matches.
        std::sort(lines.begin(), lines.end());
        if (XmlSameName(name, "QV_EXPORT") && !Root) {
            Root = std::make_unique<TQV_ExpCommand>(FDocument, nullptr, name, std::move(lines));
            FCurrent = Root.get();
            return;
        }
        // With no open command this can only be the outermost element under a wrong name. A
        // further QV_EXPORT inside the first does not replace the root but becomes an ordinary
        // child.
        if (!FCurrent) {
            Error = "the root element is <" + name + ">, not <QV_EXPORT>";
            Stop();
            return;
        }
        auto cmd = std::make_unique<TQV_ExpCommand>(FDocument, FCurrent, name, std::move(lines));
        TQV_ExpCommand* raw = cmd.get();
        // The parent owns the child, and FCurrent keeps only a plain pointer to it. The element is
        // now the open one, so following elements and text land inside it until EndElement steps
        // back to its owner.
        FCurrent->FCommandList.push_back(std::move(cmd));
        FCurrent = raw;
    }
    void EndElement(const std::string&) override
    {
        if (FCurrent)
            FCurrent = static_cast<TQV_ExpCommand*>(FCurrent->FOwner);
    }
    void CharData(const std::string& text) override
    {
        if (!FCurrent || std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; }))
            return;
        // Line breaks and indentation between elements are no output.
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
            return;
        // Text nodes share one list with the commands, which keeps output and commands in document
        // order when the list is run.
        FCurrent->FCommandList.push_back(std::make_unique<TQV_ExpText>(FDocument, FCurrent, text));
    }

private:
    TQV_Export* FDocument;
    std::string FFileName;
    TQV_ExpCommand* FCurrent = nullptr;
};

std::vector<std::string> SortKeys(const std::string& sortedBy)
{
    std::vector<std::string> keys;
    std::string key;
    for (char c : sortedBy) {
        // Bars, blanks and control characters all separate keys, and runs of them yield no empty
        // key: "name| table" gives "name" and "table".
        if (c == '|' || static_cast<unsigned char>(c) <= ' ') {
            if (!key.empty())
                keys.push_back(key);
            key.clear();
        } else {
            key += c;
        }
    }
    if (!key.empty())
        keys.push_back(key);
    return keys;
}


} // namespace

TQV_Export& GetCSVExporter()
{
    static std::unique_ptr<TQV_Export> exporter;
    // If the constructor throws, the pointer stays empty and the next call tries again. Once
    // built, the exporter keeps its parsed tree, so later changes to the template file have no
    // effect in this process.
    if (!exporter)
        exporter = std::make_unique<TQV_Export>(GetTemplatePath("process_export.xml"));
    return *exporter;
}

std::string DecodeTemplateText(const std::string& bytes)
{
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        // The declaration is cut here and in the branches below because the text handed on is
        // UTF-8, whatever encoding the declaration names. With a byte-order mark the declared name
        // is ignored.
        std::string t = bytes.substr(3);
        CutDeclaration(t);
        return t;
    }
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
        std::string t = FromUtf16(std::string_view(bytes).substr(2), bytes[0] == '\xFE');
        CutDeclaration(t);
        return t;
    }
    std::string t = bytes;
    const std::string enc = CutDeclaration(t);
    if (enc == "UTF-8" || enc == "UTF8")
        return t;
    // All these names are read with the Windows-1252 table. An encoding name not listed here or
    // above is not an error; it falls through to the check of the bytes.
    if (enc == "WINDOWS-1252" || enc == "CP1252" || enc == "ISO-8859-1" || enc == "LATIN1" || enc == "ISO-8859-15")
        return FromCp1252(t);
    return ValidUtf8(t) ? t : FromCp1252(t);
}

std::string JoinExportValues(const std::vector<std::string>& values, const std::string& sep, const std::string& quote)
{
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            line += sep;
        // A spreadsheet must not run a guest's data as a formula.
        const std::string v = GuardFormulaCell(values[i]);
        // The test runs on the guarded text, since that is what gets written. Empty separators and
        // quotes are left out because searching for an empty string always succeeds.
        const bool needs = (!sep.empty() && v.find(sep) != std::string::npos) ||
                           (!quote.empty() && v.find(quote) != std::string::npos) ||
                           v.find_first_of("\r\n") != std::string::npos;
        if (!needs) {
            line += v;
            continue;
        }
        line += quote;
        size_t pos = 0;
        // Each round copies up to and including the next quote and then adds another, so a"b is
        // written as "a""b". With an empty quote the loop must not start: find would succeed at
        // the same position forever.
        while (!quote.empty()) {
            const size_t q = v.find(quote, pos);
            if (q == std::string::npos)
                break;
            line.append(v, pos, q + quote.size() - pos);
            line += quote;
            pos = q + quote.size();
        }
        line.append(v, pos, std::string::npos);
        line += quote;
    }
    return line;
}

// ---------------------------------------------------------------------------------
// Commands

TQV_ExpCommand::TQV_ExpCommand(TQV_Export* document, TQV_ExpOpcode* owner, std::string command,
                               std::vector<std::string> attribs)
    : TQV_ExpOpcode(document, owner), FCommand(std::move(command)), FAttribs(std::move(attribs))
{
}

// The name is compared without regard to ASCII case, and the line is cut at its first equals sign,
// so a value may contain more of them. The present flag tells an attribute written as empty from
// one that is missing.
std::string TQV_ExpCommand::Attr(const std::string& name, bool* present) const
{
    for (const std::string& line : FAttribs) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && SameAsciiNoCase(std::string_view(line).substr(0, eq), name)) {
            if (present)
                *present = true;
            return line.substr(eq + 1);
        }
    }
    if (present)
        *present = false;
    return {};
}

std::string TQV_ExpCommand::Eval(const std::string& name) { return EvaluateExpression(*FDocument, Attr(name)); }

void TQV_ExpCommand::RunChildren(uint32_t dochandle, uint8_t stopOn)
{
    // Flags from an earlier run are cleared first; otherwise a body that once ended in a break
    // would stop after its first child the next time it runs.
    FControlFlags = 0;
    for (const auto& child : FCommandList) {
        child->Execute(dochandle);
        if (FControlFlags & stopOn)
            break;
    }
}

void TQV_ExpCommand::MarkUp(uint8_t flag, std::initializer_list<const char*> stopAt)
{
    // Marks this node and its ancestors up to and including the first one named in stopAt. For a
    // break in an if in a for, all three are marked, so the child loops of the if and the for both
    // stop, and RunFor sees the break. If no name matches, the marks reach the root.
    for (TQV_ExpOpcode* node = this; node; node = node->FOwner) {
        auto* cmd = static_cast<TQV_ExpCommand*>(node);
        cmd->FControlFlags |= flag;
        for (const char* s : stopAt)
            if (SameAsciiNoCase(cmd->FCommand, s))
                return;
    }
}

void TQV_ExpCommand::RunFor(uint32_t dochandle)
{
    // The whole text must be a number: "12" is taken, while "12x" or an empty text gives the
    // default.
    auto toInt64 = [](const std::string& t, int64_t def) {
        const std::string s(TrimView(t));
        if (s.empty())
            return def;
        char* end = nullptr;
        const long long v = std::strtoll(s.c_str(), &end, 10);
        return end && *end == '\0' ? static_cast<int64_t>(v) : def;
    };
    // The bounds and the step are evaluated once, before the first round, so changes made in the
    // body do not affect them.
    int64_t counter = toInt64(Eval("start"), 0);
    const int64_t end = toInt64(Eval("end"), 0);
    const int64_t step = toInt64(Eval("increment"), 1);
    const std::string var = Attr("var");
    // A step of zero would never reach the end, so the loop does not run at all.
    if (step == 0)
        return;
    int64_t rounds = 0;
    // The end value is included, and a negative step counts down: start 3, end 1, increment -1
    // runs with 3, 2 and 1.
    while (step > 0 ? counter <= end : counter >= end) {
        if (++rounds > TQV_Export::kMaxLoopSteps) {
            TQVLogger::Log("Export: a for loop stopped after " + std::to_string(TQV_Export::kMaxLoopSteps) + " rounds");
            break;
        }
        // The field receives a copy of the counter. A body that overwrites it changes what later
        // expressions read in that round, but not the number of rounds.
        if (!var.empty())
            FDocument->DefaultDataSet()->SetField(var, std::to_string(counter));
        RunChildren(dochandle, cfBreak | cfContinue);
        if (FControlFlags & cfBreak) {
            FControlFlags = 0;
            break;
        }
        // A continue has already ended the child loop; clearing the flag here lets the next round
        // start normally.
        FControlFlags = 0;
        // Counting on past the 64-bit range ends the loop instead of wrapping.
        if ((step > 0 && counter > INT64_MAX - step) || (step < 0 && counter < INT64_MIN - step))
            break;
        counter += step;
    }
}

void TQV_ExpCommand::Execute(uint32_t dochandle)
{
    FDocHandle = dochandle;
    TQV_Export& doc = *FDocument;
    const std::string& c = FCommand;
    auto is = [&c](const char* n) { return SameAsciiNoCase(c, n); };
    if (is("root")) {
        for (const auto& child : FCommandList)
            child->Execute(dochandle);
        return;
    }
    if (is("GUESTLIST") || is("SEATHISTORY")) {
        auto table = std::make_unique<TExportTable>();
        table->FHistory = is("SEATHISTORY");
        table->FSortedBy = Eval("sorted-by");
        table->FInvitedOnly = SameAsciiNoCase(Eval("invited"), "true");
        table->FFilterBy = Attr("filter-by");
        if (table->FHistory) {
            bool hasDate = false, hasTime = false;
            Attr("from-date", &hasDate);
            Attr("from-time", &hasTime);
            if (hasDate)
                table->FFromDate = TextToDate(Eval("from-date"));
            if (hasTime)
                table->FFromDate += TextToTime(Eval("from-time"));
        }
        // The slot is chosen while the local pointer still owns the table; after the move only the
        // slot reaches it. It must be filled before the children run, because COLUMNFIELD and the
        // selection elements find their table through it.
        auto& slot = table->FHistory ? doc.FCurrentHistoryExport : doc.FCurrentGuestExport;
        slot = std::move(table);
        for (const auto& child : FCommandList)
            child->Execute(dochandle);
        // Written only after all children have run, since only then are the columns and conditions
        // complete. The slot is then emptied so that later elements do not add to a finished
        // table.
        doc.WriteTable(*slot);
        slot.reset();
        return;
    }
    if (is("COLUMNFIELD")) {
        TExportTable* t = doc.FCurrentGuestExport ? doc.FCurrentGuestExport.get() : doc.FCurrentHistoryExport.get();
        if (!t)
            return;
        const std::string field = Eval("field-name");
        bool hasHeader = false;
        Attr("column-header", &hasHeader);
        std::string header;
        // An empty column-header attribute is respected and gives an empty heading. Only when the
        // attribute is missing is the heading looked up in the interface texts, with the field
        // name as the fallback.
        if (hasHeader)
            header = Eval("column-header");
        else if (!field.empty())
            header = GetUILText("DATA_TEXT", field, field);
        bool hasWidth = false;
        Attr("column-width", &hasWidth);
        std::vector<std::string> attribs;
        for (const std::string& line : FAttribs) {
            const std::string name = line.substr(0, line.find('='));
            if (!SameAsciiNoCase(name, "field-name") && !SameAsciiNoCase(name, "field-header") &&
                !SameAsciiNoCase(name, "width"))
                attribs.push_back(line);
        }
        attribs.push_back("width=" + (hasWidth ? Eval("column-width") : std::string("20mm")));
        std::sort(attribs.begin(), attribs.end());
        // The column lists are extended together, so one index stands for the same column in each;
        // WriteTable relies on this for headers and fields.
        t->FColumnFields.push_back(field);
        t->FColumnHeaders.push_back(header);
        t->FColumnAttribs.push_back(std::move(attribs));
        return;
    }
    if (is("GUESTSELECTION") || is("HISTORYSELECTION")) {
        const bool history = is("HISTORYSELECTION");
        TExportTable* t = history ? doc.FCurrentHistoryExport.get() : doc.FCurrentGuestExport.get();
        // A new selection element replaces the table's earlier selection. Without a current table
        // of the matching kind nothing is created, but the children still run.
        if (t)
            t->FSelections =
                std::make_unique<TSelections>(history ? TConditionKind::History : TConditionKind::Guest, &doc);
        for (const auto& child : FCommandList)
            child->Execute(dochandle);
        return;
    }
    if (is("sel-condition") || is("sel-conditions")) {
        TExportTable* t = doc.FCurrentGuestExport ? doc.FCurrentGuestExport.get() : doc.FCurrentHistoryExport.get();
        // Conditions count only within a table that already has a selection, so the selection
        // element has to enclose or precede them.
        if (!t || !t->FSelections)
            return;
        const std::string value = Eval("value");
        if (is("sel-condition"))
            t->FSelections->Add(
                ParseCondition(value, t->FHistory ? TConditionKind::History : TConditionKind::Guest));
        else
            t->FSelections->AddConditions(value);
        return;
    }
    if (is("if")) {
        const bool same = SameAsciiNoCase(Eval("select"), Eval("value"));
        // The comparison above ignores ASCII case, but the operator is matched exactly: only "not"
        // in lower case reverses the test, and any other text means equal.
        if (Attr("operator") == "not" ? !same : same)
            RunChildren(dochandle, cfBreak | cfContinue);
        return;
    }
    if (is("select")) {
        FControlFlags = 0;
        for (const auto& child : FCommandList) {
            child->Execute(dochandle);
            // Without a break the remaining children are still executed, so several matching cases
            // can run. The break is used up here, which means that a break in a case inside a for
            // leaves the select and not the loop.
            if (FControlFlags & cfBreak) {
                FControlFlags &= static_cast<uint8_t>(~cfBreak);
                break;
            }
        }
        return;
    }
    if (is("case")) {
        auto* parent = static_cast<TQV_ExpCommand*>(FOwner);
        // Unlike the if, this comparison is case-sensitive. The parent's value is evaluated anew
        // for each case, so a set in one case can influence whether a later one matches.
        if (parent && parent->Eval("value") == Eval("value"))
            RunChildren(dochandle, cfBreak | cfContinue);
        return;
    }
    if (is("for")) {
        RunFor(dochandle);
        return;
    }
    if (is("break")) {
        MarkUp(cfBreak, {"select", "for", "QV_EXPORT"});
        return;
    }
    if (is("continue")) {
        // The marking stops at the nearest case or for, so inside a case it ends only that case.
        MarkUp(cfContinue, {"case", "for"});
        return;
    }
    if (is("set")) {
        const std::string var = Attr("var");
        const std::string value = Eval("value");
        // Without a main form only the exporter's own dataset can be written, and a name
        // containing a dot is ignored.
        if (IQVMainForm* mf = CoreServices().MainForm)
            mf->SetFieldValue(var, doc.DefaultDataSet(), value);
        else if (var.find('.') == std::string::npos)
            doc.DefaultDataSet()->SetField(var, value);
        return;
    }
    if (is("br")) {
        doc.NewLine();
        return;
    }
    // Any other element, QV_EXPORT included, simply acts as a container for its children.
    RunChildren(dochandle, cfBreak | cfContinue);
}

void TQV_ExpText::Execute(uint32_t dochandle)
{
    FDocHandle = dochandle;
    FDocument->Append(FText);
}

// ---------------------------------------------------------------------------------
// The exporter

TQV_Export::TQV_Export(const std::string& templatename) : FExportData(std::make_unique<TExportDataset>())
{
    // Binary mode hands the bytes over unchanged, which the detection of byte-order marks and
    // UTF-16 depends on.
    std::ifstream in(templatename, std::ios::binary);
    if (!in)
        throw EExportTemplateError("The export template \"" + templatename + "\" cannot be opened");
    std::stringstream bytes;
    bytes << in.rdbuf();
    TQV_ExportParser parser(this, templatename);
    const bool ok = parser.Parse(DecodeTemplateText(bytes.str()));
    // The parser's own message is checked first because it names the actual reason, such as the
    // wrong root element, for a parse that was stopped on purpose.
    if (!parser.Error.empty())
        throw EExportTemplateError(templatename + ": " + parser.Error);
    if (!ok)
        throw EExportTemplateError(templatename + ": " + parser.LastError());
    if (!parser.Root)
        throw EExportTemplateError(templatename + ": no <QV_EXPORT> element");
    FDocRoot = std::move(parser.Root);
}

TQV_Export::~TQV_Export() = default;

// Looked up on each call and not stored, so without SetEvent a kept exporter follows whichever
// event is open. The result is null when there is no event of this type, and WriteTable then
// writes just the header.
TQV_Event* TQV_Export::Event() const { return FEvent ? FEvent : dynamic_cast<TQV_Event*>(OpenEvent()); }

void TQV_Export::Append(const std::string& text)
{
    if (FExportText.empty())
        FExportText.emplace_back();
    FExportText.back() += text;
}

void TQV_Export::NewLine() { FExportText.emplace_back(); }

std::vector<std::string> TQV_Export::ExecuteExport(const TGenericDataSet& exportdata)
{
    // The parameters are copied in, so for and set change the exporter's dataset and not the
    // caller's. The table slots are reset as well, because an exception in an earlier run could
    // have left one filled.
    FExportData->Clear();
    FExportData->Assign(&exportdata);
    FExportText.clear();
    FCurrentGuestExport.reset();
    FCurrentHistoryExport.reset();
    FDocRoot->Execute(0);
    return std::move(FExportText);
}

void TQV_Export::WriteTable(TExportTable& table)
{
    // A table without columns writes nothing, not even an empty header line.
    if (table.FColumnFields.empty())
        return;
    TQV_Event* event = Event();
    std::string sep = EvaluateExpression(*this, "@EXP_FIELDSEP");
    if (sep.empty())
        sep = ",";
    std::string quote = EvaluateExpression(*this, "@EXP_FIELDQUOTE");
    if (quote.empty())
        quote = "\"";
    const std::vector<std::string> keys = SortKeys(table.FSortedBy);

    if (!table.FHistory) {
        std::vector<TQV_Guest*> rows;
        if (event) {
            TGuestList& guests = event->GetGuestList();
            for (int32_t i = 0; i < guests.GetCount(); ++i) {
                TQV_Guest* g = guests.GetGuest(i);
                // Without a selection every guest is taken.
                if (g && (!table.FSelections || table.FSelections->IsSelected(*g)))
                    rows.push_back(g);
            }
        }
        Append(JoinExportValues(table.FColumnHeaders, sep, quote));
        NewLine();
        // The same order as the report tables of the list: the user's collation.
        std::string spec;
        for (const std::string& k : keys)
            spec += (spec.empty() ? "" : "|") + k;
        SortGuests(rows, spec);
        std::vector<std::string> values(table.FColumnFields.size());
        // Types are looked up once per column and reused for all rows, at the same index as the
        // field.
        std::vector<int> types;
        for (const std::string& f : table.FColumnFields)
            types.push_back(static_cast<int>(GetFieldDataType("GUESTDATA", f)) & 0x7F);
        for (TQV_Guest* g : rows) {
            for (size_t c = 0; c < table.FColumnFields.size(); ++c)
                values[c] = ExportValue(types[c], g->GetFieldValue(table.FColumnFields[c]));
            Append(JoinExportValues(values, sep, quote));
            // Each row closes its line by opening the next, so a table leaves an empty last line
            // to which any following text is added.
            NewLine();
        }
        return;
    }

    std::vector<TSeatingHistoryEntry*> rows;
    // Declared outside the block because rows holds plain pointers to entries obtained from this
    // object; it has to live until the last row is written.
    std::unique_ptr<TSeatingHistory> history;
    if (event) {
        history = std::make_unique<TSeatingHistory>(event->GetEGUID(), table.FFromDate, EventSeatingLookup(*event));
        for (TSeatingHistoryEntry* e : history->GetEntryList())
            if (!table.FSelections || table.FSelections->IsSelected(*e))
                rows.push_back(e);
    }
    Append(JoinExportValues(table.FColumnHeaders, sep, quote));
    NewLine();
    std::string spec;
    for (const std::string& k : keys)
        spec += (spec.empty() ? "" : "|") + k;
    // The sort receives the field types through this callback, using the same lookup that formats
    // the columns below.
    SortSeatingHistory(rows, spec, [](const std::string& f) {
        return static_cast<int32_t>(GetFieldDataType("SEATHISTORY", f)) & 0x7F;
    });
    std::vector<std::string> values(table.FColumnFields.size());
    std::vector<int> types;
    for (const std::string& f : table.FColumnFields)
        types.push_back(static_cast<int>(GetFieldDataType("SEATHISTORY", f)) & 0x7F);
    for (TSeatingHistoryEntry* e : rows) {
        for (size_t c = 0; c < table.FColumnFields.size(); ++c)
            values[c] = ExportValue(types[c], e->GetFieldValue(table.FColumnFields[c]));
        Append(JoinExportValues(values, sep, quote));
        NewLine();
    }
}

} // namespace qv
