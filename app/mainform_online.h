#pragma once
// The main window's side of the online service: which of the service's events to open,
// and the slots of the windows that exist for the service.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace qv {

struct TGUID;
class TGenericDataSet;
class TQVValidateAction;

// Whether an entry of "d.results" of an "Events" answer has that "Event_ID" (GUIDs
// compared as values).
bool EventListContains(const nlohmann::ordered_json& events, const TGUID& guid);
// The entries of an "Events" answer ("d.results"); null when the answer has none.
const nlohmann::ordered_json* EventResults(const nlohmann::ordered_json& answer);

// Runs the event selection dialog (form "EVENTSEL") on the data set; true on OK.
std::function<bool(TGenericDataSet& selection, TQVValidateAction* validate)>& EventSelectionDialog();

// The user manager window, made on first show by the user management; none until then.
std::function<QWidget*(bool create)>& UserManagerWindowMaker();
// Shows the mail status monitor for a user's mail batches; unset until the mail
// subsystem registers it.
std::function<void(const std::string& userId)>& MailStatusMonitorShow();

} // namespace qv
