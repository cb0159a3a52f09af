/*
 * Runs the guest list exchange and turns its exceptions into error prompts, so that a caller gets
 * only a bool. An EExchangeError names its own prompt and arguments; another std::exception is
 * shown under one general prompt with the file name and its text.
 */
#include "event/ui/exchangecommands.h"

#include "core/uil.h"
#include "ui/dialogs/prompts.h"

#include <exception>

namespace qv {

namespace {

void ShowExchangeError(const EExchangeError& e)
{
    // The prompt takes at most two arguments; further ones are dropped.
    const auto& a = e.Args;
    if (a.empty())
        PromptError(e.PromptId);
    else if (a.size() == 1)
        PromptError(e.PromptId, {a[0]});
    else
        PromptError(e.PromptId, {a[0], a[1]});
}

} // namespace

std::string EventImportFileFilter()
{
    return GetUILText("FILE_FILTERS", "EVENT_IMPORT_FILES", "Event File (xml) (*.xml)|*.xml");
}

std::string EventExportFileFilter()
{
    // The translated text holds only the name and the pattern is added here, whereas the import
    // text carries its own pattern.
    return GetUILText("FILE_FILTERS", "EVENT_EXPORT_FILES", "EVENT Exchange File (*.xml)") + "|*.xml";
}

bool ImportGuestListEvent(TQV_Event& event, const std::string& fileName, TImportDatasetsFn importDatasets,
                          std::function<void(TQV_Event&)> onEventChanged)
{
    try {
        TQV_XMLImport import(event);
        if (importDatasets)
            import.SetDatasetImporter(std::move(importDatasets));
        import.SetOnEventChanged(std::move(onEventChanged));
        // A false result from here comes without a prompt from this function, so false alone does
        // not tell that an error was shown.
        return import.ImportEventXML(fileName);
    } catch (const EExchangeError& e) {
        ShowExchangeError(e);
    } catch (const std::exception& e) {
        PromptError("QV_EVENT_EXCHANGE_FAILED", {fileName, e.what()});
    }
    return false;
}

bool ExportGuestListEvent(TQV_Event& event, const std::string& fileName)
{
    try {
        TQV_XMLExport exportData(event);
        exportData.ExportEventXML(fileName);
        return true;
    } catch (const EExchangeError& e) {
        ShowExchangeError(e);
    } catch (const std::exception& e) {
        PromptError("QV_EVENT_EXCHANGE_FAILED", {fileName, e.what()});
    }
    return false;
}

} // namespace qv
