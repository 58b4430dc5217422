#include "io/SocketTable.h"

#include <algorithm>

#include "core/Console.h"
#include "core/Mutex.h"
#include "core/Timing.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/ReliableUdp.h"
#include "library/DsBuiltins.h"
#include "library/DsMap.h"
#include "library/DsTables.h"

namespace {

SocketTableEntry g_sockets[NET_SOCKET_TABLE_SIZE];
// One past the last entry in use: every entry from here on is free, so the per-step passes stop here.
int32_t g_socketsEnd = 0;

constexpr int32_t kNetworkingEvent = 68;

// The keys of the networking events' maps, made once: each event's map holds a reference to the same text
// instead of a new copy of it (string counts are atomic, and no holder changes a shared text).
enum EventKeyName
{
    KEY_TYPE,
    KEY_ID,
    KEY_SOCKET,
    KEY_PORT,
    KEY_OTHER_PORT,
    KEY_IP,
    KEY_BUFFER,
    KEY_SIZE,
    KEY_SUCCEEDED,
    KEY_COUNT
};

const RValue* EventKey(EventKeyName name)
{
    static const struct Keys
    {
        RValue values[KEY_COUNT];
        Keys()
        {
            const char* const texts[KEY_COUNT] = {"type", "id",     "socket", "port",     "other_port",
                                                  "ip",   "buffer", "size",   "succeeded"};
            for (int i = 0; i < KEY_COUNT; ++i) {
                values[i] = RValue_MakeUndefined();
                RValue_SetString(&values[i], texts[i]);
            }
        }
    } keys;
    return &keys.values[name];
}

// Adds key = value to an event's map (data-structure lock held).
void AddEventReal(CDS_Map* map, EventKeyName key, double value)
{
    const RValue v = RValue_MakeReal(value);
    map->Add(EventKey(key), &v);
}

void AddEventText(CDS_Map* map, EventKeyName key, const char* text)
{
    RValue v = RValue_MakeUndefined();
    RValue_SetString(&v, text);
    map->Add(EventKey(key), &v);
    RValue_Free(&v);
}

// The socket that speaks for an entry: its own, or its server's listener.
zbSocket* Speaker(SocketTableEntry& entry)
{
    if (entry.socket != nullptr) return entry.socket;
    if (entry.server != nullptr) return entry.server->listener;
    return nullptr;
}

} // namespace

Mutex& Socket_Mutex()
{
    static Mutex mutex("SocketMutex");
    return mutex;
}

void Socket_LockTable()
{
    Socket_Mutex().Lock();
}

void Socket_UnlockTable()
{
    Socket_Mutex().Unlock();
}

SocketTableEntry* Socket_Entry(int32_t index)
{
    if (index < 0 || index >= NET_SOCKET_TABLE_SIZE) return nullptr;
    return &g_sockets[index];
}

int32_t Socket_AllocSlot()
{
    SocketTableLock lock;
    for (int32_t i = 0; i < NET_SOCKET_TABLE_SIZE; ++i) {
        SocketTableEntry& e = g_sockets[i];
        if (!e.inUse) {
            e = SocketTableEntry{};
            e.inUse = true;
            g_socketsEnd = std::max(g_socketsEnd, i + 1);
            return i;
        }
    }
    return -1;
}

int32_t FreeSocket(zbSocket* socket)
{
    SocketTableLock lock;
    for (int32_t i = 0; i < NET_SOCKET_TABLE_SIZE; ++i) {
        if (g_sockets[i].inUse && g_sockets[i].socket == socket) {
            Socket_FreeIndex(i);
            return i;
        }
    }
    return -1;
}

void Socket_FreeIndex(int32_t index)
{
    if (index < 0 || index >= NET_SOCKET_TABLE_SIZE) {
        DebugConsole->Output("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    SocketTableLock lock;
    SocketTableEntry& entry = g_sockets[index];
    if (!entry.inUse) return;
    entry.inUse = false;
    entry.isServerClient = false;
    if (entry.server != nullptr) {
        zbServer* server = entry.server;
        for (SocketTableEntry& other : g_sockets) {
            if (other.isServerClient && other.socket != nullptr && server->RemoveClient(other.socket)) {
                other.isServerClient = false;
                other.inUse = false;
                delete other.socket;
                other.socket = nullptr;
            }
        }
        delete server;
    } else if (entry.socket != nullptr) {
        zbSocket* socket = entry.socket;
        for (SocketTableEntry& other : g_sockets)
            if (other.inUse && other.server != nullptr) other.server->RemoveClient(socket);
        socket->Close();
        socket->clientState = CLIENT_CLOSED;
        delete socket;
    }
    entry.socket = nullptr;
    entry.server = nullptr;
    while (g_socketsEnd > 0 && !g_sockets[g_socketsEnd - 1].inUse)
        --g_socketsEnd;
}

void Network_Init()
{
    SocketTableLock lock;
    for (SocketTableEntry& e : g_sockets)
        e = SocketTableEntry{};
    g_socketsEnd = 0;
}

void Network_SetDebug(bool debug)
{
    g_network_debug = debug;
}

void Network_Poll()
{
    SocketTableLock lock;
    // The bound is read again each turn: what the poll raises may take or free entries.
    for (int32_t i = 0; i < g_socketsEnd; ++i) {
        SocketTableEntry& entry = g_sockets[i];
        if (!entry.inUse) continue;
        if (entry.socket != nullptr) entry.socket->PollConnect();
        // The entry may have been freed by what the poll raised.
        if (!entry.inUse) continue;
        if (entry.server != nullptr) {
            entry.server->Poll();
            continue;
        }
        zbSocket* s = entry.socket;
        if (s == nullptr || entry.isServerClient) continue; // a server's pass serves its clients
        if (s->QueuedBytes() > 0) s->FlushQueue();
        s->CheckSendBacklog(Timing_Time());
        if (s->SendFailure() != nullptr && s->handle != platform::net::kInvalidHandle) {
            // A socket of the game is dropped by resetting its connection (the kernel keeps nothing for the
            // peer): its sends fail from now on, as after its peer has gone, until it connects again.
            DebugConsole->Output("Socket(%d): %s: the connection is closed.\n", s->id, s->SendFailure());
            s->Abort();
        }
        if (s->receiveBuffer.empty() || s->connecting || s->handshaking) continue;
        if (s->handle == platform::net::kInvalidHandle) continue;
        // Once the step's undelivered events reach their bound, what the peers sent waits for the next poll.
        if (Net_EventRoomFull()) continue;
        if (s->kind == SOCKET_TCP || s->kind == SOCKET_STREAM_LIKE || s->kind == SOCKET_WEBSOCKET)
            s->ReceiveStream(nullptr);
        else
            s->ReceiveDatagrams();
    }
    Rely_Update();
}

void Network_PollServers()
{
    SocketTableLock lock;
    for (int32_t i = 0; i < g_socketsEnd; ++i)
        if (g_sockets[i].inUse && g_sockets[i].server != nullptr) g_sockets[i].server->Poll();
}

void Network_Shutdown()
{
    for (int32_t i = 0; i < NET_SOCKET_TABLE_SIZE; ++i)
        Socket_FreeIndex(i);
    SocketTableLock lock;
    Rely_Reset();
}

int32_t Network_SendUDP(int32_t index, const char* address, int32_t port, int32_t bufferIndex, int32_t size,
                        bool framed)
{
    SocketTableLock lock;
    SocketTableEntry* entry = Socket_Entry(index);
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (entry == nullptr || !entry->inUse || buffer == nullptr) return -1;
    // The bytes are taken from the start of the buffer: never more than it holds.
    if (size < 0 || size > buffer->Size()) return -1;
    if (entry->socket != nullptr) {
        if (framed && entry->socket->reliable) return Rely_Send(index, address, port, buffer->Data(), size);
        return entry->socket->SendToPacket(address, port, buffer->Data(), size, framed);
    }
    if (entry->server != nullptr && entry->server->listener != nullptr)
        return entry->server->listener->SendToPacket(address, port, buffer->Data(), size, framed);
    return -1;
}

zbSocket* Network_Speaker(int32_t index)
{
    SocketTableEntry* entry = Socket_Entry(index);
    if (entry == nullptr || !entry->inUse) return nullptr;
    return Speaker(*entry);
}

void Network_PostConnectEvent(int32_t serverIndex, int32_t clientIndex, int32_t port, int32_t otherPort,
                              const char* address, bool connected)
{
    int32_t map;
    {
        DS_Lock ds;
        map = DsMap_CreateWithPairs(0);
        CDS_Map* m = DsMap_Get(map);
        AddEventReal(m, KEY_TYPE, connected ? NETWORK_TYPE_CONNECT : NETWORK_TYPE_DISCONNECT);
        AddEventReal(m, KEY_ID, serverIndex);
        AddEventReal(m, KEY_SOCKET, clientIndex);
        AddEventReal(m, KEY_PORT, port);
        AddEventReal(m, KEY_OTHER_PORT, otherPort);
        AddEventText(m, KEY_IP, address);
    }
    // The queue's lock is taken after the data-structure lock is released: "HttpMutex" always comes first.
    Async_QueueEvent(map, kNetworkingEvent);
}

namespace {

// A networking event's map for a socket entry: the pairs the caller adds, then the address and port of the
// entry's speaking socket.
template <typename Keys> int32_t SocketEventMap(int32_t socketIndex, Keys keys)
{
    SocketTableLock lock;
    zbSocket* s = Network_Speaker(socketIndex);
    DS_Lock ds;
    int32_t map = DsMap_CreateWithPairs(0);
    CDS_Map* m = DsMap_Get(map);
    keys(m);
    AddEventText(m, KEY_IP, s != nullptr ? s->peerAddress : "");
    AddEventReal(m, KEY_PORT, s != nullptr ? s->port : 0);
    return map;
}

} // namespace

void Network_PostDataEvent(int32_t socketIndex, int32_t bufferIndex, int32_t size)
{
    int32_t map = SocketEventMap(socketIndex, [&](CDS_Map* m) {
        AddEventReal(m, KEY_TYPE, NETWORK_TYPE_DATA);
        AddEventReal(m, KEY_ID, socketIndex);
        AddEventReal(m, KEY_BUFFER, bufferIndex);
        AddEventReal(m, KEY_SIZE, size);
    });
    // Queued once the data-structure lock is released: "HttpMutex" always comes first.
    Async_QueueHeldBufferEvent(map, bufferIndex, kNetworkingEvent, &Net_EventBytes(), size + NET_EVENT_OVERHEAD);
}

void Network_PostConnectResultEvent(int32_t socketIndex, bool succeeded)
{
    int32_t map = SocketEventMap(socketIndex, [&](CDS_Map* m) {
        AddEventReal(m, KEY_TYPE, NETWORK_TYPE_NONBLOCKING_CONNECT);
        AddEventReal(m, KEY_SOCKET, socketIndex);
        AddEventReal(m, KEY_ID, socketIndex);
        AddEventReal(m, KEY_SUCCEEDED, succeeded ? 1 : 0);
    });
    Async_QueueEvent(map, kNetworkingEvent);
}
