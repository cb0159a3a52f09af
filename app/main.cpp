#include "app/startup.h"

#ifdef QV_HAVE_CARDS
#include "cards/cardconfig.h"
#endif

int main(int argc, char** argv)
{
#ifdef QV_HAVE_CARDS
    qv::RegisterCardSeams();
#endif
    return qv::RunProgram(argc, argv);
}
