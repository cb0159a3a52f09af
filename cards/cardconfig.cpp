/*
 * Gathers card formats and layouts from card files and container text into two lists, and writes
 * them back to a file or to text. The sources go through ParseCardConfig into the same lists, so
 * an item read later replaces an earlier one of the same name. The formats list is also registered
 * as the main one, because layouts look up their format there while they are parsed; this has to
 * happen before any reading. FUserFolderRead links scanning and saving: it tells a save whether
 * the target folder's items are already in the lists or must be merged first.
 */
#include "cards/cardconfig.h"
#include "core/texts.h"

#include "core/logger.h"
#include "core/replacefile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qv {

namespace {

// The case does not matter, so ".QVC" counts too. A backup "x.qvc.bak" has the extension ".bak"
// and is not read back as cards.
bool HasCardExtension(const fs::path& p)
{
    std::string ext = p.extension().string();
    ext = LowerAscii(ext);
    return ext == ".qvc";
}

// Joins the names with commas and without spaces, in the order of TCardNameLess; no names give an
// empty text.
std::string SortedNames(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end(), TCardNameLess());
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty())
            out += ',';
        out += n;
    }
    return out;
}

} // namespace

TCardConfig::TCardConfig() = default;

// The main pointer is cleared only if it still points at this object's list, as another list may
// have been registered since. Layouts go before the formats, so that no format's destructor has to
// rebind them.
TCardConfig::~TCardConfig()
{
    if (GetMainCardFormats() == FCardFormats.get())
        SetMainCardFormats(nullptr);
    FCardLayouts.reset();
}

// An unreadable file is logged and skipped, so the scan goes on with the next one. The parse
// result is not checked: what a damaged file yielded before its error stays in the lists.
void TCardConfig::ReadFile(const std::string& path, bool userdef)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        TQVLogger::Log("Card file \"" + path + "\" cannot be read");
        return;
    }
    std::ostringstream s;
    s << in.rdbuf();
    ParseCardConfig(s.str(), FCardFormats, FCardLayouts, userdef, path);
}

void TCardConfig::ScanForCards(const std::string& programFolder, const std::string& userFolder,
                               bool serviceConfigured, const std::string* containerCardText)
{
    if (!FCardFormats)
        FCardFormats = std::make_unique<TQV_CardFormats>();
    if (!FCardLayouts)
        FCardLayouts = std::make_unique<TQV_CardLayouts>();
    // Registered before the first file is read, since a layout's setAttributes looks for its
    // format in the main list.
    SetMainCardFormats(FCardFormats.get());
    auto scan = [&](const std::string& folder, bool userdef) {
        // With the error code, a folder that is missing or cannot be opened gives no files instead
        // of an exception.
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_regular_file(ec) && HasCardExtension(e.path()))
                files.push_back(e.path());
        // A stable order, so that a name defined twice resolves the same each run; the
        // file the designer writes comes last, so that its edits win over the file a
        // layout first came from.
        std::sort(files.begin(), files.end());
        // Being stable, it keeps the sorted order of the others: a.qvc, usercards.qvc, z.qvc
        // become a.qvc, z.qvc, usercards.qvc.
        std::stable_partition(files.begin(), files.end(), [](const fs::path& f) {
            return LowerAscii(f.filename().string()) != "usercards.qvc";
        });
        for (const fs::path& f : files)
            ReadFile(f.string(), userdef);
    };
    if (!programFolder.empty())
        scan(programFolder, false);
    if (!serviceConfigured && !userFolder.empty()) {
        scan(userFolder, true);
        FUserFolderRead = userFolder;
    }
    if (containerCardText && !containerCardText->empty())
        ReadContainerCards(*containerCardText);
}

// Also callable without a scan before it, so it makes and registers the lists itself. The items
// read count as user-defined.
void TCardConfig::ReadContainerCards(const std::string& text)
{
    if (!FCardFormats)
        FCardFormats = std::make_unique<TQV_CardFormats>();
    if (!FCardLayouts)
        FCardLayouts = std::make_unique<TQV_CardLayouts>();
    SetMainCardFormats(FCardFormats.get());
    ParseCardConfig(text, FCardFormats, FCardLayouts, true, "container card data");
}

// Parses the file into lists of its own and moves over what the program's lists lack, so that on a
// clash of name or GUID the item in memory wins.
void TCardConfig::KeepUnreadItems(const std::string& fileName)
{
    std::error_code ec;
    // If the comparison fails, for instance because a folder does not exist, equivalent answers
    // false and the merge goes ahead.
    if (!FUserFolderRead.empty() && fs::equivalent(fs::path(fileName).parent_path(), FUserFolderRead, ec))
        return;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return;
    std::ostringstream s;
    s << in.rdbuf();
    std::unique_ptr<TQV_CardFormats> formats = std::make_unique<TQV_CardFormats>();
    std::unique_ptr<TQV_CardLayouts> layouts = std::make_unique<TQV_CardLayouts>();
    ParseCardConfig(s.str(), formats, layouts, true, fileName);
    // Formats move first, because the layouts below are then resolved against the merged list.
    for (auto& f : formats->Clear())
        if (!FCardFormats->FindItemByGUID(f->FGUID) && !FCardFormats->FindItemByName(f->FName))
            FCardFormats->Add(std::move(f));
    for (auto& l : layouts->Clear()) {
        bool known = FCardLayouts->FindItemByName(l->FName) != nullptr;
        for (TQV_CardLayout* m : FCardLayouts->LayoutList())
            known = known || m->EGUID() == l->EGUID();
        if (!known) {
            // Parsing bound the layout through the main list, possibly to a default; now it is
            // bound strictly by name. ResolveCardFormat sets just the pointer, so SetCardFormat
            // follows to give the canvas its size.
            l->ResolveCardFormat(FCardFormats.get());
            if (l->CardFormat())
                l->SetCardFormat(l->CardFormat());
            FCardLayouts->Add(std::move(l));
        }
    }
}

bool TCardConfig::SaveCardConfig(const std::string& fileName, bool userdef)
{
    if (!FCardFormats)
        FCardFormats = std::make_unique<TQV_CardFormats>();
    if (!FCardLayouts)
        FCardLayouts = std::make_unique<TQV_CardLayouts>();
    std::error_code ec;
    const bool existed = fs::exists(fileName, ec);
    // Must come before the text is made, or the unread items would be missing from the new file.
    if (existed && userdef)
        KeepUnreadItems(fileName);
    const std::string text = WriteCardConfigXML(FCardFormats.get(), FCardLayouts.get(), userdef);
    fs::path backup = fileName;
    // Only the last extension is exchanged: "my.qvc" gives "my.qvc.bak".
    backup.replace_extension(".qvc.bak");
    // The backup is a copy taken before the replacement: the old file stays in place
    // until the new one is complete.
    std::string oldBytes;
    if (existed) {
        std::ifstream in(fileName, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        oldBytes = s.str();
    }
    if (!ReplaceFileContents(fileName, text)) {
        const std::string err = "The card file \"" + fileName + "\" cannot be written: " + std::strerror(errno);
        TQVLogger::Log(err);
        if (OnError)
            OnError(err);
        return false;
    }
    // A failed backup is logged but the save still counts as done, since the new file is already
    // in place.
    if (existed) {
        if (!ReplaceFileContents(backup.string(), oldBytes))
            TQVLogger::Log("The card backup \"" + backup.string() + "\" cannot be written");
    }
    // The file now matches the lists. A later save to this folder skips the merge, so items
    // deleted in between do not come back from the file.
    FUserFolderRead = fs::path(fileName).parent_path().string();
    return true;
}

// Works before any scan as well: a list not yet made is written as an empty section.
std::string TCardConfig::SaveCardConfigStream(bool userdef) const
{
    return WriteCardConfigXML(FCardFormats.get(), FCardLayouts.get(), userdef);
}

std::string TCardConfig::AvailableCardFormats() const
{
    std::vector<std::string> names;
    if (FCardFormats)
        for (TQV_CardFormat* f : FCardFormats->FormatList())
            names.push_back(f->Name());
    return SortedNames(std::move(names));
}

std::string TCardConfig::AvailableCardLayouts() const
{
    std::vector<std::string> names;
    if (FCardLayouts)
        for (TQV_CardLayout* l : FCardLayouts->LayoutList())
            names.push_back(l->Name());
    return SortedNames(std::move(names));
}

TQV_CardFormat* TCardConfig::GetDefaultCardFormat() const
{
    return FCardFormats ? FCardFormats->GetDefault() : nullptr;
}

// Destroyed at exit; the set of live layouts its lists still use then is kept for good.
TCardConfig& ProgramCards()
{
    static TCardConfig cards;
    return cards;
}

} // namespace qv
