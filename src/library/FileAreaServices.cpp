/*
 * Holds one table of callbacks, overwritten whole on install, so references handed out earlier see
 * the change.
 */
#include "library/FileAreaServices.h"

#include "platform/SeamRegistry.h"

namespace {
FileAreaServices g_services;
SEAM_REGISTER(g_services);
}

void FileArea_InstallServices(const FileAreaServices* services)
{
    g_services = services != nullptr ? *services : FileAreaServices{};
}

const FileAreaServices& FileArea_Services()
{
    return g_services;
}
