#pragma once
// The role configuration and the tickets in event files: the role elements
// (role-config, role, member-role, role-infotext, image-config, roleimage) and
// <tickets>, plugged into the event reader and writer.

namespace qv {

// Registers the element handlers, reader hooks and section writers; the role
// configuration is the main window's (the host's GetRoleConfig).
void RegisterRoleAndTicketXml();
void UnregisterRoleAndTicketXml();

} // namespace qv
