// What the library builds while it is loaded and tears down while it is unloaded. One
// function builds the load-time objects in a fixed order and registers each teardown;
// unloading runs the teardowns in reverse order.
#pragma once

namespace qvt {

// Builds the load-time objects; does nothing when they exist already.
void LibraryStartup();
// Destroys them in reverse order of creation.
void LibraryShutdown();
bool LibraryIsUp();

}  // namespace qvt
