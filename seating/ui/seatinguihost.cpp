/*
 * Holds the process-wide pointer to the registered host and the host's default lookups, which give
 * null when the filter set or main form behind them is absent.
 */
#include "seating/ui/seatinguihost.h"

#include "core/services.h"
#include "core/uil.h"
#include "event/filters.h"

#include <QAction>

namespace qv {

namespace {
// Not owned: SetSeatingUIHost stores the bare pointer, so callers must take null until a host is
// registered.
IQVSeatingUIHost* GSeatingUIHostInstance = nullptr;
} // namespace

void SetSeatingUIHost(IQVSeatingUIHost* host) { GSeatingUIHostInstance = host; }
IQVSeatingUIHost* GetSeatingUIHost() { return GSeatingUIHostInstance; }

TQV_Filter* IQVSeatingUIHost::GetFilter(const std::string& id) const
{
    const TQV_FilterSet* set = FilterSet();
    return set ? set->GetFilter(id) : nullptr;
}

TQV_Sorter* IQVSeatingUIHost::GetSorter(const std::string& id) const
{
    const TQV_FilterSet* set = FilterSet();
    return set ? set->GetSorter(id) : nullptr;
}

const TCustomIniFile* IQVSeatingUIHost::ProgramConfig() const
{
    IQVMainForm* mf = CoreServices().MainForm;
    return mf ? mf->ProgramConfig() : nullptr;
}

void IQVSeatingUIHost::TranslateActionList(const std::vector<QAction*>& actions)
{
    for (QAction* a : actions) {
        const std::string name = a ? a->objectName().toStdString() : std::string();
        if (name.empty())
            continue;
        // The object name is the text key; the present caption is passed as the default, or the
        // name when there is no caption.
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", name, a->text().isEmpty() ? name : a->text().toStdString())));
        a->setToolTip(QString::fromStdString(GetUILText("ACTION_HINTS", name, a->toolTip().toStdString())));
    }
}

} // namespace qv
