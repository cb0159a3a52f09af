/*
 * Fills a submenu with one entry for each report of an event and registers that filler with the
 * main window. A click looks the report up again in the event open at that moment and runs its
 * context command; a report no longer found is passed over, and errors go to the log.
 */
#include "reports/ui/reportmenus.h"

#include "app/laterwindows.h"
#include "core/logger.h"
#include "model/eventhost.h"
#include "reports/reportdata.h"

#include <QAction>
#include <QMenu>

namespace qv {

void FillReportSelMenu(const std::string& command, QMenu& menu, TQV_Event& event)
{
    TReportList* list = ReportListOf(event);
    if (!list || command.size() <= 4)
        return;
    // Cuts the last four characters: "EDITREPORT_SEL" runs "EDITREPORT". Commands of four
    // characters or fewer have returned above.
    const std::string run = command.substr(0, command.size() - 4);
    for (TQV_Report* report : list->GetSortedReports()) {
        auto* item = new QAction(QString::fromStdString(report->GetEName()).replace('&', "&&"), &menu);
        item->setObjectName(QString::fromStdString(command + ":" + GUIDToIDString(report->GetEGUID())));
        // By GUID at the moment of the click: the report may be gone by then.
        const TGUID guid = report->GetEGUID();
        QObject::connect(item, &QAction::triggered, item, [run, guid] {
            auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
            TReportList* reports = ev ? ReportListOf(*ev) : nullptr;
            if (TQV_Report* r = reports ? reports->GetReportByGuid(guid) : nullptr) {
                try {
                    r->RunContextCommand(run);
                } catch (const std::exception& e) {
                    TQVLogger::Log(e.what());
                }
            }
        });
        menu.addAction(item);
    }
}

void RegisterReportMenus() { ReportSelMenuFiller() = &FillReportSelMenu; }

} // namespace qv
