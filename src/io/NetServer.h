// zbServer: a listening server. A stream server (kinds 0 and 6) accepts TCP connections, greets each client with
// the engine handshake (or, for kind 6, first answers its WebSocket opening request), gives each admitted client
// a socket-table entry and turns the clients' data and disconnects into networking events. A datagram server
// (kind 1) reads datagrams on its one socket. Main thread, socket-table lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/NetSocket.h"

constexpr int32_t NET_MAX_CLIENTS = 1014;
constexpr uint32_t NET_CLIENT_SET_CAPACITY = 1024;

// The live clients of a server: a pointer slot per client (the listening socket first).
struct ClientSet
{
    std::vector<zbSocket*> clients = std::vector<zbSocket*>(NET_CLIENT_SET_CAPACITY, nullptr);
    // One past the last slot in use: every slot from here on is empty, so a pass over the clients stops here.
    size_t end = 0;

    bool Add(zbSocket* client);
    bool Remove(zbSocket* client);
    void Clear();
};

// What a debugger's server tells the debugger link, which sits above this layer and installs these routines
// when it starts its server (null routines: nothing is told).
// Filled by the debugger link when its server starts ("-debug"); empty without a debugger.
struct NetDebuggerHooks
{
    // A debugger packet (it starts with 0xBE11C0DE and 44) from a client that passed the handshake.
    void (*packet)(zbSocket* client, const uint8_t* bytes, int32_t size) = nullptr;
    // A client passed the handshake.
    void (*connected)(zbSocket* client) = nullptr;
    // A connected client has gone.
    void (*disconnected)() = nullptr;
};
void Net_SetDebuggerHooks(const NetDebuggerHooks& hooks);

// Whether a peer may use the debugger link: only programs on this machine (the link controls the game).
bool Net_IsLoopbackPeer(const char* dottedAddress);

class zbServer
{
public:
    explicit zbServer(bool raw);
    ~zbServer();
    zbServer(const zbServer&) = delete;
    zbServer& operator=(const zbServer&) = delete;

    // Opens the listener: 0 or negative.
    int32_t Start(uint32_t kind, int32_t port, int32_t maxClients, bool debugger);
    void SetId(uint32_t index);
    void Poll();
    void HandleClientData(zbSocket* client, const uint8_t* bytes, int32_t size);
    bool RemoveClient(zbSocket* client);
    // Drops a client that broke a limit, as a lost connection: a disconnect event when it had logged in.
    void LoseClient(zbSocket* client);
    // Answers a browser's opening request on a client in state 4.
    void WebSocketUpgrade(zbSocket* client, const uint8_t* bytes, int32_t size);

    zbSocket* listener = nullptr;
    ClientSet clients;
    std::vector<uint8_t> receiveBuffer;
    uint32_t clientBufferSize = 131072;
    // The send-queue bound of the clients this server accepts (0: the limit of every connection).
    uint64_t clientQueueLimit = 0;
    uint32_t id = 0;
    bool raw = false;
    uint32_t kind = SOCKET_TCP;
    int32_t maxClients = NET_MAX_CLIENTS;
    int32_t clientCount = 0;
    // The bytes waiting in the send queues of all this server's clients.
    uint64_t queuedBytes = 0;

private:
    // The slot the next pass starts its clients with data from: the one after the last served, so that a pass
    // cut short by the bound of undelivered events goes on there at the next poll and every client is read in
    // its turn.
    size_t m_resumeSlot = 0;
    // The handles asked for readiness in a pass and the slot of each, reused from pass to pass.
    std::vector<platform::net::Handle> m_pollHandles;
    std::vector<size_t> m_pollSlots;
    std::unique_ptr<bool[]> m_pollReady;
    size_t m_pollReadyRoom = 0;
    // Reads one client (readable, or holding bytes from an earlier poll), its data events adding at most
    // `eventShare` bytes to the undelivered ones; handles its disconnect.
    void ServeClient(zbSocket* client, bool readable, int64_t eventShare = INT64_MAX);
    void StreamPass();
    // Hands each client's waiting bytes to the kernel and drops the clients whose sends have failed or stalled.
    void FlushClients();
    // Drops the clients that have not finished their handshake in time (no event: they never logged in).
    void DropLateClients();
    void DatagramPass();
    void AcceptClient();
    void AcceptDebugger(zbSocket* client);
    void RefuseClient(zbSocket* client);
    void DropClient(zbSocket* client);
    void AnswerHandshake(zbSocket* client, const uint8_t* bytes, int32_t size);
};
