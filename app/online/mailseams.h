#pragma once
// Hands the mail subsystem's calls to the shell and the windows below it: the reload
// of the mail settings and a guest's default template, the choices of template
// fields, the user's messages and the secrets store. qvdesk runs it at start-up.

namespace qv {

void RegisterMailSeams();

} // namespace qv
