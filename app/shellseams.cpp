#include "app/shellseams.h"

namespace qv {

std::function<bool(TGUID&, bool)>& ServerEventSelection()
{
    static std::function<bool(TGUID&, bool)> select;
    return select;
}

std::function<void()>& CardFieldListsInit()
{
    static std::function<void()> init;
    return init;
}

std::function<void()>& MailTemplateReload()
{
    static std::function<void()> reload;
    return reload;
}

} // namespace qv
