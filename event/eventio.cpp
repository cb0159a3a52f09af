/*
 * Loading gets the text from ReadEventFile, builds the event with LoadEventFromMemory, then
 * migrates old keys. Saving builds the whole XML text before any file is touched, and the
 * extension alone picks container or plain file. Loading reports failure by exceptions, saving by
 * the returned text.
 */
#include "event/eventio.h"

#include "event/eventfiles.h"
#include "event/eventxml.h"

#include <stdexcept>

namespace qv {

std::unique_ptr<TQV_Event> LoadEventFile(const std::string& name,
                                         const std::function<bool(const std::string& error)>& offerSavedCopy)
{
    TEventDocument doc;
    if (!ReadEventFile(name, doc))
        throw std::runtime_error("The event file \"" + name + "\" cannot be read");
    std::unique_ptr<TQV_Event> ev;
    try {
        ev = LoadEventFromMemory(doc.Text, name);
    } catch (const EEventXmlError& e) {
        TEventDocument saved;
        // The bare rethrow keeps the first error when the text was no automatic copy, the user
        // declines or no regular copy exists.
        if (!doc.FromAutoCopy || !offerSavedCopy || !offerSavedCopy(e.what()) || !ReadSavedEventCopy(name, saved))
            throw;
        ev = LoadEventFromMemory(saved.Text, name);
    }
    // Old files link guests by integer keys.
    ev->MigrateIDs();
    // Cleared last, so neither reading nor migrating leaves the event marked as changed.
    ev->SetModified(false);
    ev->SetAutoSaveModified(false);
    return ev;
}

std::string SaveEventFile(TQV_Event& event, const std::string& name, const std::string& cardText)
{
    std::string text;
    try {
        text = EventToXML(event);
        if (IsExtendedEventFile(name)) {
            SaveEventDatabase(name, text, cardText);
        } else if (std::string error = SaveEventData(name, text); !error.empty()) {
            return error;
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    event.SetModified(false);
    event.SetAutoSaveModified(false);
    return {};
}

} // namespace qv
