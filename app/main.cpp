#include "app/startup.h"

#ifdef QV_HAVE_CARDS
#include "cards/cardconfig.h"
#endif
#ifdef QV_HAVE_ONLINE
#include "online/desk/onlinedesk.h"
#endif

int main(int argc, char** argv)
{
#ifdef QV_HAVE_CARDS
    qv::RegisterCardSeams();
#endif
#ifdef QV_HAVE_ONLINE
    qv::RegisterOnlineModule();
#endif
    return qv::RunProgram(argc, argv);
}
