/*
 * Keeps the one copy of the installed services and data flags that built-ins read back by
 * reference.
 */
#include "library/LibrarySupport.h"

#include "platform/SeamRegistry.h"

#include "core/ArgumentFetch.h"
#include "core/RunTimeError.h"

void Library_NotAvailable()
{
    VM_ThrowError("%s() is not available", g_CurrentBuiltinName != nullptr ? g_CurrentBuiltinName : "<unknown>");
}

#include "library/LibraryServices.h"

namespace {
LibraryServices g_services;
SEAM_REGISTER(g_services);
LibraryDataFlags g_dataFlags;
} // namespace

void Library_SetServices(const LibraryServices& services)
{
    // Replaces the whole table: an entry left null in the argument clears a routine installed
    // earlier.
    g_services = services;
}

const LibraryServices& Library_Services()
{
    return g_services;
}

void Library_SetDataFlags(const LibraryDataFlags& flags)
{
    g_dataFlags = flags;
}

const LibraryDataFlags& Library_DataFlags()
{
    return g_dataFlags;
}
