#pragma once
// Commands of report templates beyond control flow: fields, page texts, page formats,
// pictures, tables and place cards; and helpers the commands share.

#include "reports/reports.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQV_Document;
class TQV_Guest;
class TMustacheTemplate;

// The card side of reports, set by the place-card subsystem: page sizes of card
// formats (by layout name, else format name) and the place-card markup of a layout.
struct TReportCardServices {
    std::function<bool(const std::string& layout, const std::string& format, float& width, float& height)> PageSize;
    std::function<bool(const std::string& layout, bool drawFrame, std::string& markup)> CardMarkup;
};
TReportCardServices& ReportCardServices();

bool ExecuteCardCommand(TQV_DocCommand& cmd, uint32_t dochandle);
// The text a guest's code holds: the template filled with the guest's fields (by their
// lower-case names) and the guest's, event's, seat's and table's ids.
std::string GetBarcodeData(TQV_Document& doc, TQV_Guest& guest, const TMustacheTemplate& templ);
// Lower case for names, alike in every locale.
std::string LowerText(const std::string& text);
bool ExecuteTableCommand(TQV_DocCommand& cmd, uint32_t dochandle);

// Runs the command when its name is one of these commands; false for any other name.
bool ExecuteReportCommand(TQV_DocCommand& cmd, uint32_t dochandle);

// The report markup of a plan of the open event; empty for none.
std::string GeneratePlanReport(const std::string& plan);

// A key whose byte order is the user's locale order without regard to case.
std::string LocaleSortKey(const std::string& text);

// A currency amount in the user's locale.
std::string FormatCurrencyText(double value);

// Prints a text with page fields ("{page}", "{pagecount}", ...).
void PrintExpandedText(TQV_DocCommand& cmd, uint32_t dochandle, const std::string& text);

// One sheet of place cards.
class TPlaceCardLayout {
public:
    explicit TPlaceCardLayout(TQV_Document* owner) : FOwner(owner) {}
    ~TPlaceCardLayout();
    TPlaceCardLayout(const TPlaceCardLayout&) = delete;
    TPlaceCardLayout& operator=(const TPlaceCardLayout&) = delete;

    static std::unique_ptr<TPlaceCardLayout> CreateFromXml(TQV_Document* owner, const std::string& fileName);
    static std::unique_ptr<TPlaceCardLayout> CreateFromMarkup(TQV_Document* owner, const std::string& markup,
                                                              const std::string& source);
    static std::unique_ptr<TPlaceCardLayout> CreateDefault(TQV_Document* owner);

    void ExecuteNextCard(uint32_t dochandle);
    void NewPage(uint32_t dochandle);

    TQV_Document* FOwner;
    std::vector<std::unique_ptr<TQV_DocCommand>> FCards;
    int FCardIndex = -1;
    std::string FName;
};
void AddPlaceCard(TPlaceCardLayout& layout, std::unique_ptr<TQV_DocCommand> card);

} // namespace qv
