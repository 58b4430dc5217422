// The socket table: 1024 entries through which scripts address sockets, servers and servers' clients, guarded by
// the re-entrant "SocketMutex"; the per-step poll that reads every socket and server and drives reliable UDP; and
// the networking async events (Other event 68).
#pragma once

#include <cstdint>

class Mutex;
class zbSocket;
class zbServer;

constexpr int32_t NET_SOCKET_TABLE_SIZE = 1024;

enum NetworkEventType : int32_t
{
    NETWORK_TYPE_CONNECT = 1,
    NETWORK_TYPE_DISCONNECT = 2,
    NETWORK_TYPE_DATA = 3,
    NETWORK_TYPE_NONBLOCKING_CONNECT = 4,
};

struct SocketTableEntry
{
    bool inUse = false;
    bool isServerClient = false;
    zbSocket* socket = nullptr;
    zbServer* server = nullptr;
};

Mutex& Socket_Mutex();
void Socket_LockTable();
void Socket_UnlockTable();
// Holds the table's lock for a scope.
class SocketTableLock
{
public:
    SocketTableLock() { Socket_LockTable(); }
    ~SocketTableLock() { Socket_UnlockTable(); }
    SocketTableLock(const SocketTableLock&) = delete;
    SocketTableLock& operator=(const SocketTableLock&) = delete;
};
// The entry of an index within 0..1023, or null.
SocketTableEntry* Socket_Entry(int32_t index);
// Takes the first free entry: its index, or -1 when all are taken.
int32_t Socket_AllocSlot();
// Frees the first entry in use that holds the socket: its index, or -1.
int32_t FreeSocket(zbSocket* socket);
void Socket_FreeIndex(int32_t index);

// Start-up (clears the table; the built-ins register separately), the per-step poll and shut-down.
void Network_Init();
// Sets the packet dumps ("-networkdebug").
void Network_SetDebug(bool debug);
// The per-step poll of the game step.
void Network_Poll();
void Network_PollServers();
void Network_Shutdown();

// The UDP send of an entry (its socket, or its server's listener): the datagram's length or a negative result.
int32_t Network_SendUDP(int32_t index, const char* address, int32_t port, int32_t bufferIndex, int32_t size,
                        bool framed);
// The socket that speaks for an entry in use (its own, or its server's listener), or null.
zbSocket* Network_Speaker(int32_t index);

void Network_PostConnectEvent(int32_t serverIndex, int32_t clientIndex, int32_t port, int32_t otherPort,
                              const char* address, bool connected);
void Network_PostDataEvent(int32_t socketIndex, int32_t bufferIndex, int32_t size);
void Network_PostConnectResultEvent(int32_t socketIndex, bool succeeded);
