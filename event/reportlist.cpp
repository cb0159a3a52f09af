/*
 * Keeps the open event's reports in one vector and writes them back as XML; a definition file is
 * read whole and handed with the event to ImportReportFromXML. Lookup and removal by GUID both run
 * from the end, so of two reports with one GUID the later is meant. RegisterEventFileParts sets
 * the factories through which an event gets its lists.
 */
#include "event/reportlist.h"

#include "core/xmlescape.h"
#include "event/eventxml.h"
#include "event/rooms.h"
#include "model/qvobjs.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qv {

void TPlainReportList::AddReportInternal(const TGUID& guid, const std::string& templ, const std::string& description)
{
    // A repeated GUID is not refused: the newer entry hides the older one until it is removed.
    FReports.push_back({guid, templ, description, std::make_unique<TGenericDataSet>()});
}

void TPlainReportList::writexml(std::ostream& file)
{
    file << "<reports>\n";
    for (const TReport& r : FReports) {
        file << "<report guid=\"" << GUIDToRESTString(r.Guid) << "\" template=\"" << XMLEscapeAttribute(r.Template)
             << "\" description=\"" << XMLEscapeAttribute(r.Description) << "\">\n";
        file << "<report-data>\n";
        r.Data->writexml(file);
        file << "</report-data>\n";
        file << "</report>\n";
    }
    file << "</reports>\n";
}

void TPlainReportList::ImportReport(const std::string& filename)
{
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        throw EEventXmlError("The file \"" + filename + "\" cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    TQV_Event* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    if (!ev)
        throw EEventXmlError("No event is open to take the report \"" + filename + "\"");
    ImportReportFromXML(*ev, text.str());
}

TGenericDataSet* TPlainReportList::GetReportData(const TGUID& guid)
{
    for (auto it = FReports.rbegin(); it != FReports.rend(); ++it)
        if (it->Guid == guid)
            return it->Data.get();
    return nullptr;
}

void TPlainReportList::RemoveReportInternal(const TGUID& guid)
{
    for (auto it = FReports.rbegin(); it != FReports.rend(); ++it)
        if (it->Guid == guid) {
            // The base() of a reverse iterator lies one place further on, so std::next(it).base()
            // is the element found.
            FReports.erase(std::next(it).base());
            return;
        }
}

void RegisterEventFileParts()
{
    TEventPartFactories& f = EventPartFactories();
    // A factory that is already set stays, whichever part set it before this call.
    if (!f.Rooms)
        f.Rooms = [](TQV_Event& ev) { return std::make_unique<TRoomList>(ev); };
    if (!f.Reports)
        f.Reports = [](TQV_Event&) { return std::make_unique<TPlainReportList>(); };
}

} // namespace qv
