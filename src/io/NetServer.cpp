#include "io/NetServer.h"

#include "platform/SeamRegistry.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Console.h"
#include "core/Timing.h"
#include "io/NetBytes.h"
#include "io/SocketTable.h"

namespace net = platform::net;

namespace {

// Clients taken out of a server while one of them was being read; freed once the read has returned.
std::vector<zbSocket*> g_dropped;

NetDebuggerHooks g_debuggerHooks;
SEAM_REGISTER(g_debuggerHooks);

bool IsDebuggerPacket(const uint8_t* bytes, int32_t size)
{
    return size >= 16 && Net_ReadU32(bytes) == NET_DEBUG_MAGIC && Net_ReadU32(bytes + 4) == NET_DEBUG_HEADER_SIZE;
}

void FreeDropped()
{
    std::vector<zbSocket*> dropped;
    dropped.swap(g_dropped);
    for (zbSocket* client : dropped)
        if (FreeSocket(client) < 0) delete client;
}

} // namespace

void Net_SetDebuggerHooks(const NetDebuggerHooks& hooks)
{
    g_debuggerHooks = hooks;
}

bool Net_IsLoopbackPeer(const char* dottedAddress)
{
    return dottedAddress != nullptr && std::strncmp(dottedAddress, "127.", 4) == 0;
}

bool ClientSet::Add(zbSocket* client)
{
    auto slot = std::find(clients.begin(), clients.end(), nullptr);
    if (slot == clients.end()) return false;
    *slot = client;
    end = std::max(end, static_cast<size_t>(slot - clients.begin()) + 1);
    return true;
}

bool ClientSet::Remove(zbSocket* client)
{
    auto slot = std::find(clients.begin(), clients.begin() + static_cast<std::ptrdiff_t>(end), client);
    if (slot == clients.begin() + static_cast<std::ptrdiff_t>(end)) return false;
    *slot = nullptr;
    while (end > 0 && clients[end - 1] == nullptr)
        --end;
    return true;
}

void ClientSet::Clear()
{
    std::fill(clients.begin(), clients.end(), nullptr);
    end = 0;
}

zbServer::zbServer(bool raw_) : receiveBuffer(65536), raw(raw_)
{
    Socket_EnsureStarted();
}

zbServer::~zbServer()
{
    // Clients still listed no longer count their queues against this server.
    for (size_t slot = 0; slot < clients.end; ++slot)
        if (clients.clients[slot] != nullptr) clients.clients[slot]->ownerServer = nullptr;
    delete listener;
}

int32_t zbServer::Start(uint32_t kind_, int32_t port, int32_t maxClients_, bool debugger)
{
    maxClients = maxClients_;
    kind = kind_;
    if (kind == SOCKET_BLUETOOTH || kind > SOCKET_WEBSOCKET) return -1;
    delete listener;
    listener = new zbSocket(kind);
    listener->isDebugClient = debugger;
    listener->Open();
    if (listener->handle == net::kInvalidHandle) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        delete listener;
        listener = nullptr;
        return -1;
    }
    // The debugger's server controls the game: it listens on the loopback address only. Every other server
    // listens on every local address.
    const uint32_t address = debugger ? net::LoopbackAddress() : net::kAnyAddress;
    // A stream listener may take its port again at once after an earlier server on it has closed: the
    // connections that server left waiting out their close would refuse a listener without the flag, even on
    // the retry with it (a datagram server keeps the plain rule: two of them never share a port).
    if (kind != SOCKET_UDP) net::SetReuseAddress(listener->handle, true);
    if (int32_t r = listener->Bind(address, static_cast<uint16_t>(port)); r != 0) {
        DebugConsole->Output("cannot bind port ");
        delete listener;
        listener = nullptr;
        return r;
    }
    bool stream = kind != SOCKET_UDP;
    if (stream) {
        if (int32_t r = listener->Listen(5); r != 0) {
            DebugConsole->Output("cannot listen on selected port");
            delete listener;
            listener = nullptr;
            return r;
        }
    } else {
        listener->debugBuffer.reserve(clientBufferSize);
    }
    // The port actually bound (a request for port 0 takes any free one).
    uint16_t bound = net::LocalPort(listener->handle);
    listener->port = bound != 0 ? bound : port;
    clients.Clear();
    clients.Add(listener);
    return 0;
}

void zbServer::SetId(uint32_t index)
{
    id = index;
    if (listener != nullptr) listener->id = index;
}

void zbServer::Poll()
{
    if (listener == nullptr) return;
    if (kind == SOCKET_UDP)
        DatagramPass();
    else
        StreamPass();
}

bool zbServer::RemoveClient(zbSocket* client)
{
    if (!clients.Remove(client)) return false;
    --clientCount;
    return true;
}

void zbServer::DropClient(zbSocket* client)
{
    RemoveClient(client);
    // The server gives the peer up: what the kernel still holds for it goes with the connection.
    client->Abort();
    client->clientState = CLIENT_CLOSED;
    g_dropped.push_back(client);
}

void zbServer::LoseClient(zbSocket* client)
{
    if (client->clientState == CLIENT_CLOSED) return;
    const bool loggedIn = client->clientState == CLIENT_CONNECTED;
    DebugConsole->Output("Client(%d) Disconnected: %s\n", client->id, client->peerAddress);
    const int32_t index = static_cast<int32_t>(client->id);
    const int32_t keptPort = client->port;
    const int32_t keptOther = static_cast<int32_t>(client->otherPort);
    char keptAddress[64];
    std::memcpy(keptAddress, client->peerAddress, sizeof keptAddress);
    const bool debugger = client->isDebugClient;
    DropClient(client);
    if (debugger) {
        if (loggedIn && g_debuggerHooks.disconnected != nullptr) g_debuggerHooks.disconnected();
        return;
    }
    if (loggedIn) Network_PostConnectEvent(static_cast<int32_t>(id), index, keptPort, keptOther, keptAddress, false);
}

void zbServer::DropLateClients()
{
    const int64_t now = Timing_Time();
    const int64_t limit = Net_Limits().handshakeTimeoutMicros;
    bool dropped = false;
    for (size_t slot = 0; slot < clients.end; ++slot) {
        zbSocket* client = clients.clients[slot];
        if (client == nullptr || client == listener) continue;
        if (client->clientState != CLIENT_AWAIT_ANSWER && client->clientState != CLIENT_AWAIT_UPGRADE) continue;
        if (now - client->acceptedAt <= limit) continue;
        DebugConsole->Output("Client(%d) did not finish its handshake in time: %s\n", client->id, client->peerAddress);
        DropClient(client);
        dropped = true;
    }
    if (dropped) FreeDropped();
}

void zbServer::RefuseClient(zbSocket* client)
{
    client->GetPeerAddress();
    DebugConsole->Output("Client Refused: %s\n", client->peerAddress);
    if (client->Write(NET_REFUSAL, 6) < 6) DebugConsole->Output("send error");
    client->Close();
    delete client;
}

void zbServer::AcceptClient()
{
    net::Handle accepted = listener->Accept(nullptr, nullptr);
    if (accepted == net::kInvalidHandle) return;
    auto* client = new zbSocket(accepted, kind, true);
    client->ownerServer = this;
    client->sendQueueLimit = clientQueueLimit;
    if (clientCount >= maxClients) {
        RefuseClient(client);
        return;
    }
    if (listener->isDebugClient) {
        AcceptDebugger(client);
        return;
    }
    int32_t index = Socket_AllocSlot();
    if (index < 0) {
        RefuseClient(client);
        return;
    }
    SocketTableEntry* entry = Socket_Entry(index);
    entry->isServerClient = true;
    entry->socket = client;
    client->id = static_cast<uint32_t>(index);
    ++clientCount;
    clients.Add(client);
    client->GetPeerAddress();
    DebugConsole->Output("Client(%d) Connected: %s\n", index, client->peerAddress);
    client->port = listener->port;
    client->acceptedAt = Timing_Time();
    if (kind == SOCKET_WEBSOCKET) {
        client->clientState = CLIENT_AWAIT_UPGRADE;
    } else if (raw) {
        client->clientState = CLIENT_CONNECTED;
        Network_PostConnectEvent(static_cast<int32_t>(id), index, client->port, static_cast<int32_t>(client->otherPort),
                                 client->peerAddress, true);
    } else {
        client->clientState = CLIENT_AWAIT_ANSWER;
        if (client->Write(NET_GREETING, NET_GREETING_SIZE) < NET_GREETING_SIZE) {
            DebugConsole->Output("send error");
            DropClient(client);
            FreeDropped();
        }
    }
}

void zbServer::AcceptDebugger(zbSocket* client)
{
    // A debugger client takes no socket-table entry: scripts never see it.
    client->GetPeerAddress();
    if (!Net_IsLoopbackPeer(client->peerAddress)) {
        DebugConsole->Output("Debugger client refused (not on this machine): %s\n", client->peerAddress);
        RefuseClient(client);
        return;
    }
    client->isDebugClient = true;
    client->id = 0xFFFFFFFFu;
    ++clientCount;
    clients.Add(client);
    DebugConsole->Output("Client(%d) Connected: %s\n", -1, client->peerAddress);
    client->port = listener->port;
    client->acceptedAt = Timing_Time();
    client->debugBuffer.reserve(clientBufferSize);
    client->clientState = CLIENT_AWAIT_ANSWER;
    if (client->Write(NET_GREETING, NET_GREETING_SIZE) < NET_GREETING_SIZE) {
        DebugConsole->Output("send error");
        DropClient(client);
        FreeDropped();
    }
}

void zbServer::FlushClients()
{
    bool lost = false;
    // The bound is read again each turn: a lost client leaves its slot empty.
    const int64_t now = Timing_Time();
    for (size_t slot = 0; slot < clients.end; ++slot) {
        zbSocket* client = clients.clients[slot];
        if (client == nullptr || client == listener) continue;
        client->FlushQueue();
        client->CheckSendBacklog(now);
        if (client->SendFailure() == nullptr) continue;
        DebugConsole->Output("Socket(%d): %s: the peer is dropped.\n", client->id, client->SendFailure());
        LoseClient(client);
        lost = true;
    }
    if (lost) FreeDropped();
}

void zbServer::StreamPass()
{
    DropLateClients();
    FlushClients();
    // One readiness question for the listener and every client, asked in slot order; each answer is read back
    // by its position, so no client is looked for. The clients of the pass are those of its start: one accepted
    // during it is asked at the next poll.
    m_pollHandles.clear();
    m_pollSlots.clear();
    for (size_t slot = 0; slot < clients.end; ++slot) {
        zbSocket* client = clients.clients[slot];
        if (client == nullptr || client->handle == net::kInvalidHandle) continue;
        m_pollHandles.push_back(client->handle);
        m_pollSlots.push_back(slot);
    }
    const size_t count = m_pollHandles.size();
    if (count == 0) return;
    if (m_pollReadyRoom < count) {
        m_pollReady.reset(new bool[count]);
        m_pollReadyRoom = count;
    }
    bool* ready = m_pollReady.get();
    const int readyCount = net::PollReadable(m_pollHandles.data(), static_cast<int>(count), ready);
    if (readyCount < 0) {
        Socket_LogLastError();
        std::fill(ready, ready + count, false);
    }
    // The client a position stands for, when it is still the one asked about: the slot may have been emptied
    // (or given to a new client) by what the pass did before.
    auto clientAt = [&](size_t i) -> zbSocket* {
        zbSocket* client = clients.clients[m_pollSlots[i]];
        if (m_pollHandles[i] == net::kInvalidHandle) return nullptr; // served already in this pass
        return client != nullptr && client->handle == m_pollHandles[i] ? client : nullptr;
    };
    auto inHandshake = [](const zbSocket* client) {
        return client->clientState == CLIENT_AWAIT_ANSWER || client->clientState == CLIENT_AWAIT_UPGRADE;
    };
    // The listener first, then the clients still in their handshake: neither posts data events, so a new peer
    // is greeted, and logs in, however many of the others flood the server.
    for (size_t i = 0; i < count; ++i) {
        if (ready[i] && clientAt(i) == listener) {
            AcceptClient();
            break;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        zbSocket* client = clientAt(i);
        if (client == nullptr || client == listener || !inHandshake(client)) continue;
        const bool readable = ready[i];
        ready[i] = false;
        if (!readable && !client->HasReadBacklog()) continue;
        // Served once in this pass: a client that has just logged in waits for the next for its data.
        m_pollHandles[i] = net::kInvalidHandle;
        ServeClient(client, readable);
    }
    // Then the clients with data, from the one after the last served in the previous pass (wrapping round). The
    // room left for undelivered events is divided equally among them, each taking at most its per-poll share
    // and one event at least; once the room is full the pass ends, and the next one goes on from there.
    size_t waiting = 0;
    for (size_t i = 0; i < count; ++i) {
        zbSocket* client = clientAt(i);
        if (client != nullptr && client != listener && (ready[i] || client->HasReadBacklog())) ++waiting;
    }
    if (waiting == 0) return;
    const int64_t room =
        static_cast<int64_t>(Net_Limits().maxEventBytes) - Net_EventBytes().load(std::memory_order_relaxed);
    if (room <= 0) return;
    const int64_t share = std::max<int64_t>(1, room / static_cast<int64_t>(waiting));
    size_t first = 0;
    for (size_t i = 0; i < count; ++i) {
        if (m_pollSlots[i] >= m_resumeSlot) {
            first = i;
            break;
        }
    }
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (first + k) % count;
        zbSocket* client = clientAt(i);
        if (client == nullptr || client == listener) continue;
        if (!ready[i] && !client->HasReadBacklog()) continue;
        if (Net_EventRoomFull()) break;
        m_resumeSlot = m_pollSlots[i] + 1;
        ServeClient(client, ready[i], share);
    }
}

void zbServer::ServeClient(zbSocket* client, bool readable, int64_t eventShare)
{
    if (client->ReceiveStream(this, eventShare)) {
        FreeDropped();
        return;
    }
    // Only a readable client with nothing to read has gone; one served for its held bytes alone has not.
    if (!readable) return;
    // Readable with nothing to read: the peer has gone.
    DebugConsole->Output("Client(%d) Disconnected: %s\n", client->id, client->peerAddress);
    int32_t keptPort = client->port;
    int32_t keptOther = static_cast<int32_t>(client->otherPort);
    char keptAddress[64];
    std::memcpy(keptAddress, client->peerAddress, sizeof keptAddress);
    uint32_t keptState = client->clientState;
    RemoveClient(client);
    client->Close();
    client->clientState = CLIENT_CLOSED;
    if (client->isDebugClient) {
        // The debugger link resumes the game and forgets the breakpoints; the client is not in the table.
        delete client;
        if (keptState == CLIENT_CONNECTED && g_debuggerHooks.disconnected != nullptr) g_debuggerHooks.disconnected();
        return;
    }
    int32_t index = FreeSocket(client);
    if (index < 0) delete client;
    if (keptState > CLIENT_AWAIT_ANSWER && keptState != CLIENT_CLOSED)
        Network_PostConnectEvent(static_cast<int32_t>(id), index, keptPort, keptOther, keptAddress, false);
}

void zbServer::DatagramPass()
{
    // Readiness decides, so that an empty datagram is read (and reported) instead of blocking the queue. One
    // poll reads at most the packet bound, and none once the step's undelivered events reach theirs.
    for (int32_t left = Net_Limits().pollPackets;
         left > 0 && !Net_EventRoomFull() && net::WaitReadable(listener->handle, 0) == 1; --left) {
        int32_t pending = listener->BytesPending();
        if (pending > static_cast<int32_t>(receiveBuffer.size())) {
            receiveBuffer.resize(receiveBuffer.size() + 32768);
            if (pending > static_cast<int32_t>(receiveBuffer.size()))
                receiveBuffer.resize(static_cast<size_t>(pending));
        }
        char address[64] = {};
        int32_t fromPort = 0;
        int64_t r =
            listener->ReadFrom(receiveBuffer.data(), static_cast<int32_t>(receiveBuffer.size()), address, &fromPort);
        if (r < 0) break;
        std::memcpy(listener->peerAddress, address, sizeof address);
        listener->port = fromPort;
        listener->otherPort = static_cast<uint32_t>(fromPort);
        HandleClientData(listener, receiveBuffer.data(), static_cast<int32_t>(r));
    }
}

void zbServer::AnswerHandshake(zbSocket* client, const uint8_t* bytes, int32_t size)
{
    if (size >= 12 && Net_ReadU32(bytes) == NET_CLIENT_WORD_1 && Net_ReadU32(bytes + 4) == NET_CLIENT_WORD_2 &&
        Net_ReadU32(bytes + 8) == 16) {
        uint8_t reply[12];
        Net_WriteU32(reply, NET_SERVER_WORD_1);
        Net_WriteU32(reply + 4, NET_SERVER_WORD_2);
        Net_WriteU32(reply + 8, 12);
        if (kind == SOCKET_WEBSOCKET)
            client->WriteWebSocketFrame(reply, 12, false);
        else
            client->Write(reply, 12);
        if (client->isDebugClient) {
            client->clientState = CLIENT_CONNECTED;
            if (g_debuggerHooks.connected != nullptr) g_debuggerHooks.connected(client);
            return;
        }
        Network_PostConnectEvent(static_cast<int32_t>(id), static_cast<int32_t>(client->id), client->port,
                                 static_cast<int32_t>(client->otherPort), client->peerAddress, true);
        client->clientState = CLIENT_CONNECTED;
        return;
    }
    DebugConsole->Output("ERROR: login failed\n");
    DropClient(client);
}

void zbServer::HandleClientData(zbSocket* client, const uint8_t* bytes, int32_t size)
{
    const bool debugger = client->isDebugClient && IsDebuggerPacket(bytes, size);
    if (kind == SOCKET_UDP) {
        if (debugger && g_debuggerHooks.packet != nullptr)
            g_debuggerHooks.packet(client, bytes, size);
        else
            client->ProcessPacket(size, bytes);
        return;
    }
    switch (client->clientState) {
    case CLIENT_AWAIT_UPGRADE:
        WebSocketUpgrade(client, bytes, size);
        break;
    case CLIENT_AWAIT_ANSWER:
        AnswerHandshake(client, bytes, size);
        break;
    case CLIENT_CONNECTED:
        if (debugger && g_debuggerHooks.packet != nullptr)
            g_debuggerHooks.packet(client, bytes, size);
        else if (!client->isDebugClient)
            client->ProcessPacket(size, bytes);
        break;
    default:
        break;
    }
}
