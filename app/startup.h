#pragma once
// The program's start-up: every registration of the main window with the lower
// subsystems in one place, and the program block itself.

#include <functional>
#include <vector>

namespace qv {

class TQVMainForm;

// Registrations of the subsystems above the shell (reports, cards), which the program
// links in; RegisterProgramServices runs them last, in the order added.
std::vector<std::function<void()>>& LaterSubsystemRegistrations();

// Services that do not need the main window (records, forms); before it is made.
void RegisterProgramServices();
// The main window as the host of the lower subsystems; undone by UnregisterMainForm.
void RegisterMainForm(TQVMainForm* form);
void UnregisterMainForm();

// The program block: splash, main window, tip of the day, message loop.
int RunProgram(int argc, char** argv);

} // namespace qv
