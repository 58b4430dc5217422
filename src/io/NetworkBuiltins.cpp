// The seventeen networking built-ins: creation of sockets and servers, connects, sends, name resolution,
// destruction and configuration, all working on indices of the socket table.
#include "io/NetworkBuiltins.h"

#include <string>

#include "core/ArgumentFetch.h"
#include "core/RValue.h"
#include "core/RunTimeError.h"
#include "io/BufferTable.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"
#include "script/BuiltinFunctions.h"
#include "script/BuiltinResults.h"
#include "script/BuiltinTable.h"

namespace {

// Returns the new table index, or -1 with the slot given back if a later step fails. It takes no
// lock itself: both callers hold SocketTableLock around it.
int32_t CreateSocket(int32_t kind, bool bind, int32_t port)
{
    // The kind is refused before a slot is taken, so this path has nothing to release.
    if (kind == SOCKET_BLUETOOTH) {
        VM_ThrowErrorText("Error: Bluetooth not yet implemented");
        return -1;
    }
    int32_t index = Socket_AllocSlot();
    if (index < 0) {
        VM_ThrowErrorText("Cannot allocate any more sockets");
        return -1;
    }
    auto* socket = new zbSocket(static_cast<uint32_t>(kind));
    SocketTableEntry* entry = Socket_Entry(index);
    // The socket goes into its entry before handle and bind are tried, so the failure path below
    // needs only the index.
    entry->socket = socket;
    socket->id = static_cast<uint32_t>(index);
    socket->AllocReceiveBuffer(65536);
    // With bind set, a handle is made for whatever kind was asked. Without it, only the UDP and
    // datagram kinds get one here, and a stream socket leaves with its receive buffer but no
    // handle.
    if (bind) {
        socket->CreateHandle();
        // Stream-like sockets are left unbound and their port argument has no effect. For the
        // other kinds a nonzero Bind result ends the creation.
        if (kind != SOCKET_STREAM_LIKE && socket->Bind(platform::net::kAnyAddress, static_cast<uint16_t>(port)) != 0) {
            Socket_FreeIndex(index);
            return -1;
        }
    } else if (kind == SOCKET_UDP || kind == SOCKET_DATAGRAM_LIKE_A || kind == SOCKET_DATAGRAM_LIKE_B) {
        socket->CreateHandle();
    }
    return index;
}

void F_NetworkCreateSocket(BUILTIN_ARGS)
{
    (void)argc;
    // The failure value goes in first, so the result is already defined while start-up and
    // argument reading run.
    Builtin_SetReal(result, -1);
    Socket_EnsureStarted();
    SocketTableLock lock;
    Builtin_SetReal(result, CreateSocket(Arg_GetInt32(args, 0), false, 0));
}

void F_NetworkCreateSocketExt(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    Socket_EnsureStarted();
    SocketTableLock lock;
    Builtin_SetReal(result, CreateSocket(Arg_GetInt32(args, 0), true, Arg_GetInt32(args, 1)));
}

// Shared by the framed and raw built-ins, which differ only in the flag given to zbServer. Unlike
// CreateSocket it takes the lock itself, so a caller needs only to store the returned index or -1.
int32_t CreateServer(const RValue* args, bool raw)
{
    Socket_EnsureStarted();
    SocketTableLock lock;
    int32_t kind = Arg_GetInt32(args, 0);
    int32_t port = Arg_GetInt32(args, 1);
    int32_t maxClients = Arg_GetInt32(args, 2);
    // Client counts from 1 to NET_MAX_CLIENTS inclusive pass these two checks. They stand before
    // the slot allocation, so a bad count costs no table slot.
    if (maxClients > NET_MAX_CLIENTS) {
        VM_ThrowError("Maximum number of clients for server must be less than %d on this platform", NET_MAX_CLIENTS);
        return -1;
    }
    if (maxClients < 1) {
        VM_ThrowErrorText("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == SOCKET_BLUETOOTH) {
        VM_ThrowErrorText("Error: Bluetooth not yet implemented");
        return -1;
    }
    int32_t index = Socket_AllocSlot();
    if (index < 0) {
        VM_ThrowErrorText("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new zbServer(raw);
    SocketTableEntry* entry = Socket_Entry(index);
    entry->server = server;
    // A negative result from Start means no server is running, and the slot is handed back so that
    // failed attempts do not use up the table.
    if (server->Start(static_cast<uint32_t>(kind), port, maxClients, false) < 0) {
        Socket_FreeIndex(index);
        return -1;
    }
    // The server learns its index only once it has started; an entry that failed to start never
    // gets this far.
    server->SetId(static_cast<uint32_t>(index));
    return index;
}

void F_NetworkCreateServer(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, CreateServer(args, false));
}

void F_NetworkCreateServerRaw(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, CreateServer(args, true));
}

// The socket of a connect built-in's index: null (after the error for a negative index) when there is none.
zbSocket* ConnectTarget(int32_t index)
{
    // A negative index is a script error and is raised. An index without a live socket is quiet:
    // the caller just gets null and turns it into -1.
    if (index < 0) {
        VM_ThrowErrorText("Illegal socket index");
        return nullptr;
    }
    SocketTableEntry* entry = Socket_Entry(index);
    if (entry == nullptr || !entry->inUse || entry->socket == nullptr) return nullptr;
    return entry->socket;
}

// The connect built-ins: the connect's result (0 on success), or -1 when there is no socket to connect.
int32_t DoConnect(int32_t argc, RValue* args, bool handshake, bool checkCount)
{
    // The two handshake built-ins ask for this check. It comes first because arguments 1 and 2 are
    // read below without looking at the count again.
    if (checkCount && argc != 3) {
        VM_ThrowErrorText("Illegal argument count");
        return -1;
    }
    Socket_EnsureStarted();
    // Held through the connect, because the socket pointer comes out of the shared table.
    SocketTableLock lock;
    zbSocket* socket = ConnectTarget(Arg_GetInt32(args, 0));
    if (socket == nullptr) return -1;
    // A null string becomes an empty one, since std::string must not be built from a null pointer.
    std::string address = Arg_GetString(args, 1) != nullptr ? Arg_GetString(args, 1) : "";
    int32_t port = Arg_GetInt32(args, 2);
    // A WebSocket goes through ConnectWrap even for the raw built-ins; the handshake flag passed
    // along still tells the two apart. Other raw connects go straight to the socket.
    if (handshake || socket->kind == SOCKET_WEBSOCKET) return ConnectWrap(socket, address.c_str(), port, handshake);
    return socket->Connect(address.c_str(), port);
}

void F_NetworkConnect(BUILTIN_ARGS)
{
    // This starts at 0 where the sibling built-ins start at -1, but the value of DoConnect
    // replaces it, so a missing socket still reports -1.
    Builtin_SetReal(result, 0);
    int32_t r = DoConnect(argc, args, true, true);
    Builtin_SetReal(result, r);
}

void F_NetworkConnectRaw(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    Builtin_SetReal(result, DoConnect(argc, args, false, false));
}

void F_NetworkConnectAsync(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    int32_t r = DoConnect(argc, args, true, true);
    // Success is reported as the socket's own index, not the connect result: for socket 4 and a
    // connect result of 0 the script gets 4, where network_connect would give 0. A negative result
    // leaves the -1 from above.
    if (r >= 0) Builtin_SetReal(result, Arg_GetInt32(args, 0));
}

void F_NetworkConnectRawAsync(BUILTIN_ARGS)
{
    Builtin_SetReal(result, -1);
    int32_t r = DoConnect(argc, args, false, false);
    if (r >= 0) Builtin_SetReal(result, Arg_GetInt32(args, 0));
}

// The sender and bytes of a stream send: false when the index, the entry, the buffer or the size is not good.
bool SendSource(const RValue* args, zbSocket** socket, IBuffer** buffer, int32_t* size)
{
    *socket = Network_Speaker(Arg_GetInt32(args, 0));
    *buffer = Buffer_Get(Arg_GetInt32(args, 1));
    *size = Arg_GetInt32(args, 2);
    // The bytes come from the start of the buffer: a size beyond it would read what is not there.
    return *socket != nullptr && *buffer != nullptr && *size >= 0 && *size <= (*buffer)->Size();
}

// network_send_packet (framed) and network_send_raw: a WebSocket frame on kind 6, else the bytes on the stream.
void SendStream(RValue& result, const RValue* args, bool framed)
{
    // This -1 is what the script sees when SendSource rejects the index, buffer or size; no error
    // is raised for these.
    Builtin_SetReal(result, -1);
    // The lock lasts until the write is over, so the socket found by SendSource is used under the
    // same lock it was looked up under.
    SocketTableLock lock;
    zbSocket* socket;
    IBuffer* buffer;
    int32_t size;
    if (!SendSource(args, &socket, &buffer, &size)) return;
    int64_t sent;
    // The WebSocket test comes first, so such a socket gets neither WritePacket nor plain Write;
    // framed is handed to its frame writer instead.
    if (socket->kind == SOCKET_WEBSOCKET)
        sent = socket->WriteWebSocketFrame(buffer->Data(), size, framed);
    else
        sent = framed ? socket->WritePacket(buffer->Data(), size) : socket->Write(buffer->Data(), size);
    Builtin_SetReal(result, static_cast<double>(sent));
}

void F_NetworkSendPacket(BUILTIN_ARGS)
{
    (void)argc;
    SendStream(result, args, true);
}

void F_NetworkSendRaw(BUILTIN_ARGS)
{
    (void)argc;
    SendStream(result, args, false);
}

// A missing buffer raises an error, while a missing socket or a size outside 0 to the buffer's
// size only leaves -1.
void F_NetworkSendBroadcast(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, -1);
    SocketTableLock lock;
    int32_t index = Arg_GetInt32(args, 0);
    int32_t port = Arg_GetInt32(args, 1);
    IBuffer* buffer = Buffer_Get(Arg_GetInt32(args, 2));
    int32_t size = Arg_GetInt32(args, 3);
    if (buffer == nullptr) {
        VM_ThrowErrorText("Illegal Buffer ID");
        return;
    }
    zbSocket* socket = Network_Speaker(index);
    if (socket == nullptr || size < 0 || size > buffer->Size()) return;
    int32_t r = socket->SendBroadcast(port, buffer->Data(), size);
    // Success returns the requested size, not what SendBroadcast gave: size 100 with a result of 0
    // yields 100, and a result of -1 yields -1.
    Builtin_SetReal(result, r < 0 ? r : size);
}

// The script's arguments are in the order socket, address, port, buffer, size, and Network_SendUDP
// takes them in that order. Its return value becomes the result unchanged.
void SendUdp(RValue& result, const RValue* args, bool framed)
{
    Builtin_SetReal(result, -1);
    std::string address = Arg_GetString(args, 1) != nullptr ? Arg_GetString(args, 1) : "";
    Builtin_SetReal(result, Network_SendUDP(Arg_GetInt32(args, 0), address.c_str(), Arg_GetInt32(args, 2),
                                            Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), framed));
}

void F_NetworkSendUdp(BUILTIN_ARGS)
{
    (void)argc;
    SendUdp(result, args, true);
}

void F_NetworkSendUdpRaw(BUILTIN_ARGS)
{
    (void)argc;
    SendUdp(result, args, false);
}

void F_NetworkResolve(BUILTIN_ARGS)
{
    (void)argc;
    {
        // The inner block ends the lock before the name is looked up, so a slow lookup does not
        // hold up other users of the socket table.
        SocketTableLock lock;
        Socket_EnsureStarted();
    }
    char dotted[16] = {};
    const char* name = Arg_GetString(args, 0);
    // A failed lookup gives the script an empty string, whatever the lookup may have left in the
    // array.
    if (!Socket_ResolveText(name, dotted)) dotted[0] = '\0';
    // What the result held before is released first, as the string then overwrites it.
    RValue_Free(&result);
    RValue_SetString(&result, dotted);
}

void F_NetworkDestroy(BUILTIN_ARGS)
{
    (void)argc;
    Socket_FreeIndex(Arg_GetInt32(args, 0));
    (void)result;
}

void F_NetworkSetTimeout(BUILTIN_ARGS)
{
    (void)argc;
    // With no socket at the index the result stays 0; otherwise it is whatever SetTimeouts
    // returns.
    Builtin_SetReal(result, 0);
    SocketTableLock lock;
    zbSocket* socket = Network_Speaker(Arg_GetInt32(args, 0));
    if (socket == nullptr) return;
    Builtin_SetReal(result, socket->SetTimeouts(Arg_GetUInt32(args, 1), Arg_GetUInt32(args, 2)));
}

// The meaning of argument 1 depends on the parameter: a value for 0 and 1, which set globals, and
// a socket index for 2 to 4. The result is 0 unless parameter 4 reports its own or the parameter
// is unknown.
void F_NetworkSetConfig(BUILTIN_ARGS)
{
    (void)argc;
    Builtin_SetReal(result, 0);
    SocketTableLock lock;
    int32_t parameter = Arg_GetInt32(args, 0);
    switch (parameter) {
    case 0:
        g_network_connect_timeout = Arg_GetInt32(args, 1);
        break;
    case 1:
        g_network_async_connect = Arg_GetBool(args, 1);
        break;
    case 2:
    case 3: {
        SocketTableEntry* entry = Socket_Entry(Arg_GetInt32(args, 1));
        if (entry == nullptr || !entry->inUse) break;
        // An entry holding a server is refused with an error before the socket is looked at, since
        // the reliable flag is set on plain sockets only.
        if (entry->server != nullptr) {
            VM_ThrowErrorText(parameter == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                             : "unable to disable reliable UDP on a server it must be a socket");
            break;
        }
        // One assignment serves both cases: parameter 2 stores true, parameter 3 stores false.
        if (entry->socket != nullptr) entry->socket->reliable = parameter == 2;
        break;
    }
    case 4: {
        zbSocket* socket = Network_Speaker(Arg_GetInt32(args, 1));
        if (socket != nullptr) Builtin_SetReal(result, socket->SetAbortiveClose());
        break;
    }
    default:
        Builtin_SetReal(result, -1);
        VM_ThrowErrorText("network_set_config : unknown parameter");
        break;
    }
}

// Most handlers ignore argc and index args directly, so the count given here must cover the
// highest index they read: network_send_broadcast reads args 0 to 3 and is listed with 4. Change
// both together.
const BuiltinTableEntry kTable[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_connect_async", F_NetworkConnectAsync, 3, 1, BUILTIN_OWN_COUNT_TEXT},
    {"network_connect_raw_async", F_NetworkConnectRawAsync, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 4},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};

} // namespace

void InitNetworkFunctions()
{
    // The network state is prepared before the names are registered, so no script call can reach a
    // built-in ahead of it.
    Network_Init();
    Code_Function_AddTable(kTable);
}
