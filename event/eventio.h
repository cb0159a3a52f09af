#pragma once
// Opening and saving an event file as the shell does it: the document read from a
// ".qve" file or a ".qvex" container is turned into the event, and the event written
// back; the modified flags change only when the save succeeded.

#include "event/eventdata.h"

#include <functional>
#include <string>

namespace qv {

// Reads the event file or container name into a new open event. When the container's
// newer automatic copy does not read, offerSavedCopy is asked (with the error) and,
// on yes, the regularly saved copy is read instead. Throws EEventXmlError for a
// document that does not read, EDBEventFile for container errors, and
// std::runtime_error for a file that cannot be opened.
std::unique_ptr<TQV_Event> LoadEventFile(const std::string& name,
                                         const std::function<bool(const std::string& error)>& offerSavedCopy);

// Saves the event as name (".qvex": into the container with cardText; otherwise the
// XML file with its backup). Answers the error text, empty on success; only then are
// the event's modified flags cleared.
std::string SaveEventFile(TQV_Event& event, const std::string& name, const std::string& cardText = {});

} // namespace qv
