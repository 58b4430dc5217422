/*
 * Hooks the message box into window messages and passes on the network debug setting from the
 * command line.
 */
#include "io/IoServices.h"

#include "core/CommandLine.h"
#include "core/WindowMessages.h"
#include "io/Folders.h"
#include "io/SocketTable.h"

namespace {

void ShowBox(const char* text)
{
    ShowMessageBox(text);
}

} // namespace

void IO_InstallServices()
{
    WindowMessages_SetBox(ShowBox);
    Network_SetDebug(g_CommandLine.networkDebug);
}
