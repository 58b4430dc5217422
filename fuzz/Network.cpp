// What a peer sends to a client socket, as the client reads it: the first byte picks the reader, the rest arrives
// on the socket (a connected local stream pair stands in for the network).
//   0  engine packet framing on a stream (headers split, joined and passed raw)
//   1  WebSocket frames (masked or not, fragments, control frames, lengths of every width)
//   2  a WebSocket server's answer to the opening request (the HTTP status and headers), then its frames;
//      with bit 2 the engine greeting is expected in the first frame
//   3  a reliable-UDP datagram (its checksum made to match, so the reader gets past it), then its payload
#include <sys/socket.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "core/Crc32.h"
#include "io/AsyncRequests.h"
#include "io/BufferTable.h"
#include "io/NetSocket.h"
#include "io/ReliableUdp.h"
#include "library/DsTables.h"

namespace {

void ReadAll(zbSocket& socket)
{
    for (int i = 0; i < 8 && socket.ReceiveStream(nullptr); ++i) {
    }
}

void Reliable(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> datagram(bytes, bytes + size);
    if (datagram.size() >= 8) {
        uint32_t crc = CRC32_Buffer(datagram.data() + 4, datagram.size() - 4);
        for (int i = 0; i < 4; ++i)
            datagram[static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
    zbSocket socket(SOCKET_UDP);
    int32_t offset = Rely_ProcessIncoming(0, datagram.data(), static_cast<int32_t>(datagram.size()), "10.0.0.1", 6510);
    if (offset >= 0)
        socket.ProcessPacket(static_cast<int32_t>(datagram.size()) - offset, datagram.data() + offset);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz_Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    Fuzz_ResetHeap();
    Fuzz_Refusable([&] {
        if (data[0] % 4 == 3) {
            Reliable(bytes, length);
            return;
        }
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) __builtin_trap();
        for (size_t sent = 0; sent < length;) {
            ssize_t n = ::send(pair[1], bytes + sent, length - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(pair[1], SHUT_WR);
        zbSocket socket(pair[0], data[0] % 4 == 0 ? SOCKET_TCP : SOCKET_WEBSOCKET, true);
        socket.clientState = CLIENT_CONNECTED;
        if (data[0] % 4 == 2) {
            if (socket.ReadUpgradeReply(0, (data[0] & 4) != 0) != 0) ReadAll(socket);
        } else {
            ReadAll(socket);
        }
        ::close(pair[1]);
    });
    Rely_Reset();
    AsyncRequest_FreeAll();
    Buffer_FreeAll();
    DS_FreeAll();
    Fuzz_ResetHeap();
    return 0;
}
