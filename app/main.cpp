#include "app/roomrender.h"
#include "app/startup.h"

#include <QCoreApplication>

#ifdef QV_HAVE_CARDS
#include "cards/cardconfig.h"
#endif
#ifdef QV_HAVE_ONLINE
#include "app/online/onlinedesk.h"
#endif

int main(int argc, char** argv)
{
    // The HTML view's browser engine shares its GL contexts; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qv::KeepPictureMemoryInProcess();
#ifdef QV_HAVE_CARDS
    qv::RegisterCardSeams();
#endif
#ifdef QV_HAVE_ONLINE
    qv::RegisterOnlineModule();
#endif
    return qv::RunProgram(argc, argv);
}
