/*
 * Keeps the process-wide list of contexts and fields a label may name, with a name map for each
 * direction, and rewrites label text through such a map. InitLabelFieldDict fills the dictionary
 * and both maps in one pass and has to run before a translation can replace anything; until then
 * names pass through unchanged. TranslateLabelText feeds the text character by character to a
 * small state machine that looks up only the pieces it meets inside square brackets.
 */
#include "roomview/labelfields.h"

#include "core/inifiles.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "ui/controls/textformatbar.h"

namespace qv {

void TLabelFieldDict::AddContext(const std::string& ctxt)
{
    // emplace leaves an existing entry alone and reports it, so FOrder gets each context once and
    // a repeated "GUEST." keeps its fields.
    if (FFields.emplace(ctxt, std::vector<std::string>()).second)
        FOrder.push_back(ctxt);
}

void TLabelFieldDict::AddField(const std::string& ctxt, const std::string& field)
{
    if (auto it = FFields.find(ctxt); it != FFields.end())
        it->second.push_back(field);
}

const std::vector<std::string>& TLabelFieldDict::GetFields(const std::string& ctxt)
{
    // FFields[ctxt] alone would create the list without entering the name in FOrder, and
    // Contexts() would miss it.
    AddContext(ctxt);
    return FFields[ctxt];
}

void TLabelFieldDict::Clear()
{
    FOrder.clear();
    FFields.clear();
}

namespace {

struct TLabelFieldChoices {
    TLabelFieldDict Dict;
    TLabelNameMap ToDisplay;
    TLabelNameMap FromDisplay;
};

TLabelFieldChoices& labelChoices()
{
    static TLabelFieldChoices choices;
    return choices;
}

bool endsWithDot(const std::string& s) { return !s.empty() && s.back() == '.'; }

} // namespace

TLabelFieldDict& LabelFieldDict() { return labelChoices().Dict; }
const TLabelNameMap& LabelFieldToDisplay() { return labelChoices().ToDisplay; }
const TLabelNameMap& LabelFieldFromDisplay() { return labelChoices().FromDisplay; }

void InitLabelFieldDict(const std::string& commaList,
                        const std::function<std::string(const std::string&)>& displayName)
{
    auto& c = labelChoices();
    c.Dict.Clear();
    c.ToDisplay.clear();
    c.FromDisplay.clear();
    std::string context;
    for (const std::string& entry : CommaTextToList(commaList)) {
        if (entry.empty())
            continue;
        if (endsWithDot(entry)) {
            context = entry;
            c.Dict.AddContext(entry);
        } else if (!context.empty()) {
            c.Dict.AddField(context, entry);
        }
        // A field before the first context is missing from the dictionary but still gets its names
        // into both maps. If two entries share a display name, the later one wins in FromDisplay.
        const std::string shown = displayName ? displayName(entry) : entry;
        c.ToDisplay[entry] = shown;
        c.FromDisplay[shown] = entry;
    }
}

void InitLabelFieldDict()
{
    std::string list;
    // Without a main form or configuration the list stays empty, and the call below still clears
    // the earlier choices.
    if (const IQVMainForm* mf = CoreServices().MainForm)
        if (const TCustomIniFile* cfg = mf->ProgramConfig())
            list = cfg->ReadString("Value Sets", "LABELFIELDS_CHOICE", "");
    InitLabelFieldDict(list, [](const std::string& entry) { return GetUILText("DATA_TEXT", entry, entry); });
}

namespace {

enum class TLabelReadState { Plain, Brackets, QuotedName, DoubleQuoted };

// Collects characters in FPiece up to a delimiter, then endPiece writes the piece to FOut.
// "[GUEST.Name]" gives the pieces "GUEST." and "Name", looked up one by one. An instance serves a
// single Run, as nothing is reset, and the map must outlive it.
class TLabelTextTranslator {
public:
    explicit TLabelTextTranslator(const TLabelNameMap& map) : FMap(map) {}

    std::string Run(const std::string& text)
    {
        for (const char ch : text)
            step(ch);
        // The text may end without a delimiter, so the last piece is still pending here.
        endPiece(inName());
        return FOut;
    }

private:
    bool inName() const { return FState == TLabelReadState::Brackets || FState == TLabelReadState::QuotedName; }

    void endPiece(bool asName)
    {
        if (FPiece.empty())
            return;
        if (!asName) {
            FOut += FPiece;
        } else {
            auto it = FMap.find(FPiece);
            const std::string& name = it != FMap.end() ? it->second : FPiece;
            // The quotes let a later pass read the result as one name instead of splitting it at
            // the blank.
            if (name.find(' ') != std::string::npos)
                FOut += "'" + name + "'";
            else
                FOut += name;
        }
        FPiece.clear();
    }

    void step(char ch)
    {
        switch (ch) {
        case ' ':
        case '{':
        case '}':
            // A blank or brace belongs to a quoted name; anywhere else it ends the piece.
            if (FState == TLabelReadState::QuotedName) {
                FPiece += ch;
            } else {
                endPiece(inName());
                FOut += ch;
            }
            break;
        case '[':
            endPiece(inName());
            FOut += ch;
            if (FState != TLabelReadState::DoubleQuoted)
                FState = TLabelReadState::Brackets;
            ++FDepth;
            break;
        case ']':
            endPiece(inName());
            // A stray "]" outside brackets is plain text and leaves the depth at 0.
            if (FDepth > 0 && --FDepth == 0)
                FState = TLabelReadState::Plain;
            FOut += ch;
            break;
        case '.':
            // The dot joins the piece before the lookup, because the context's key is "GUEST."
            // with its dot.
            FPiece += ch;
            if (FState == TLabelReadState::Brackets)
                endPiece(true);
            break;
        case '\'':
            // Quotes around a name are not copied, since endPiece sets them anew where the
            // translated name needs them. An apostrophe outside brackets is an ordinary character.
            if (FState == TLabelReadState::Brackets) {
                endPiece(true);
                FState = TLabelReadState::QuotedName;
            } else if (FState == TLabelReadState::QuotedName) {
                endPiece(true);
                FState = TLabelReadState::Brackets;
            } else {
                FPiece += ch;
            }
            break;
        case '"':
            endPiece(inName());
            FOut += ch;
            // The depth tells where the quoted part stood: after the closing quote in ["x" Name]
            // it is 1, so Name is read as a name again.
            if (FState == TLabelReadState::DoubleQuoted)
                FState = FDepth > 0 ? TLabelReadState::Brackets : TLabelReadState::Plain;
            else
                FState = TLabelReadState::DoubleQuoted;
            break;
        default:
            FPiece += ch;
        }
    }

    const TLabelNameMap& FMap;
    std::string FOut;
    std::string FPiece;
    TLabelReadState FState = TLabelReadState::Plain;
    int FDepth = 0;
};

} // namespace

std::string TranslateLabelText(const std::string& text, const TLabelNameMap& map)
{
    return TLabelTextTranslator(map).Run(text);
}

std::string LabelFieldInsertText(const std::string& ctxtDisplay, const std::string& fieldDisplay)
{
    if (fieldDisplay.find(' ') != std::string::npos)
        return "[" + ctxtDisplay + "'" + fieldDisplay + "']";
    return "[" + ctxtDisplay + fieldDisplay + "]";
}

bool LabelContextOffered(TObjectType ownerType, const std::string& ctxt)
{
    // Contexts not listed here are offered to every owner.
    if (ownerType == qvChair)
        return ctxt != "GUESTS." && ctxt != "TABLES." && ctxt != "SEATS." && ctxt != "GROUPS.";
    return ctxt != "GUEST." && ctxt != "SEAT.";
}

int LabelFontSizeFromText(const std::string& text)
{
    return TextFontSizeFromText(QString::fromStdString(text));
}

} // namespace qv
