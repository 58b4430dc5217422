// WebSocket (protocol version 13) for sockets and servers of kind 6: the client's opening request and the check
// of the server's answer, the server's answer to a browser, the frame writer, and the frame decoder that joins
// messages sent in several frames and answers Pings.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Base64.h"
#include "core/Console.h"
#include "core/Sha1.h"
#include "core/Timing.h"
#include "io/NetServer.h"
#include "io/NetSocket.h"
#include "io/SocketTable.h"

namespace {

// Hashed behind the client's key to make the accept value, so both sides must use exactly these
// characters.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The room a socket keeps for its incomplete frames and messages once they are done.
constexpr size_t kKeptFrameRoom = 65536;

// The low four bits of a frame's first byte. Values from 8 up are control frames, which may arrive
// between the frames of a split message.
enum Opcode : uint8_t
{
    OP_CONTINUATION = 0,
    OP_TEXT = 1,
    OP_BINARY = 2,
    OP_CLOSE = 8,
    OP_PING = 9,
    OP_PONG = 10,
};

} // namespace

// Proves to the client that the server understood its request: SHA-1 over the key's text followed
// by the fixed GUID, then Base64. The key is hashed as it was sent, without decoding it. The
// 20-byte digest becomes 28 characters.
std::string WebSocket_AcceptValue(const std::string& key)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, key.data(), key.size());
    // The closing null is not part of the hashed text, hence the size less one.
    SHA1_Input(&context, kWebSocketGuid, sizeof kWebSocketGuid - 1);
    SHA1_Result(&context);
    uint8_t digest[20];
    // The digest's words are written high byte first whatever the machine's byte order: 0x01234567
    // becomes 01 23 45 67.
    for (int i = 0; i < 5; ++i) {
        digest[i * 4] = static_cast<uint8_t>(context.digest[i] >> 24);
        digest[i * 4 + 1] = static_cast<uint8_t>(context.digest[i] >> 16);
        digest[i * 4 + 2] = static_cast<uint8_t>(context.digest[i] >> 8);
        digest[i * 4 + 3] = static_cast<uint8_t>(context.digest[i]);
    }
    return Base64_EncodeString(digest, sizeof digest);
}

// Writes the opening request as plain HTTP, not as a frame, and returns the result of Write. The
// answer is read separately by ReadUpgradeReply.
int64_t zbSocket::SendUpgradeRequest(const char* host, int32_t toPort)
{
    // Version 13 wants a key of 16 bytes. Two clock readings of eight bytes each, low byte first,
    // fill it, and Base64 makes 24 characters of them.
    uint8_t nonce[16];
    for (int reading = 0; reading < 2; ++reading) {
        uint64_t t = static_cast<uint64_t>(Timing_Time());
        for (int i = 0; i < 8; ++i)
            nonce[reading * 8 + i] = static_cast<uint8_t>(t >> (8 * i));
    }
    std::string request = "GET / HTTP/1.1\r\nHost: ";
    if (host != nullptr) request += host;
    request += ":" + std::to_string(toPort) + "\r\n";
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    request += Base64_EncodeString(nonce, sizeof nonce);
    request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return Write(request.data(), static_cast<int32_t>(request.size()));
}

// Returns 0 when the upgrade was refused or no usable answer came (the socket is then closed), 1
// when it succeeded, and 2 when the server's greeting also came along and passed CheckGreeting.
int32_t zbSocket::ReadUpgradeReply(int32_t limitMs, bool wantGreeting)
{
    // While this is set, Decodes() answers false, so the HTTP answer passes through as raw bytes
    // instead of being taken for frames. It must be cleared before the decoding below.
    readingUpgrade = true;
    const uint8_t* data = nullptr;
    int32_t size = ReadSync(limitMs, 65536, &data);
    readingUpgrade = false;
    static const char kAccepted[] = "HTTP/1.1 101";
    // "HTTP/1.1 101" is 12 characters, so the size test keeps the comparison inside the data.
    if (data == nullptr || size < 12 || std::memcmp(data, kAccepted, sizeof kAccepted - 1) != 0) {
        Close();
        return 0;
    }
    std::string reply(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    size_t headersEnd = reply.find("\r\n\r\n");
    // Nothing behind the blank line: the upgrade is done and the frames come with later reads.
    if (headersEnd == std::string::npos || headersEnd + 4 >= reply.size()) return 1;
    // The server may send its first frames together with the answer. They are copied out and
    // decoded here, since no later read would bring them again.
    std::vector<uint8_t> rest(reply.begin() + static_cast<std::ptrdiff_t>(headersEnd + 4), reply.end());
    const uint8_t* begin = rest.data();
    const uint8_t* end = begin + rest.size();
    const uint8_t* message = nullptr;
    int32_t messageSize = 0;
    if (wantGreeting) {
        // A greeting that has arrived only in part stays in leftover, and a later decode completes
        // it.
        if (DecodeWebSocket(&begin, &end, &message, &messageSize) && messageSize == NET_GREETING_SIZE &&
            std::memcmp(message, NET_GREETING, NET_GREETING_SIZE) == 0) {
            std::vector<uint8_t> greeting(message, message + messageSize);
            return CheckGreeting(0, greeting.data(), messageSize) ? 2 : 1;
        }
        return 1;
    }
    while (DecodeWebSocket(&begin, &end, &message, &messageSize)) {
        // The message lies in the decoder's own buffer, which the next decoded message replaces,
        // so the packet is handled from a copy.
        std::vector<uint8_t> copy(message, message + messageSize);
        ProcessPacket(messageSize, copy.data());
    }
    return 1;
}

// Builds one complete frame in sendBuffer and writes it. With framed, the library's packet header
// goes in front of the data, inside the frame's payload. The data must not lie in sendBuffer,
// which may be moved by the resize.
int64_t zbSocket::WriteFrame(uint8_t opcode, const void* data, int32_t size, bool framed)
{
    if (size < 0) return -1;
    if (g_network_debug) {
        DebugConsole->Output("WRI : ");
        Socket_HexDump(static_cast<const uint8_t*>(data), size);
    }
    uint64_t length = static_cast<uint64_t>(size) + (framed ? NET_PACKET_HEADER_SIZE : 0);
    // The length takes one of three forms. A client sending 300 bytes unframed needs 4 header
    // bytes plus 4 for the mask key, 308 in all, with 0xFE, 1, 44 as the second to fourth bytes.
    size_t header = length <= 125 ? 2 : length <= 65535 ? 4 : 10;
    // WebSocket requires clients to mask their frames and servers not to. A socket owned by a
    // server is the server's side.
    bool masked = ownerServer == nullptr;
    if (masked) header += 4;
    size_t total = header + static_cast<size_t>(length);
    if (sendBuffer.size() < total) sendBuffer.resize(total);
    uint8_t* out = sendBuffer.data();
    // The top bit marks a final frame: each message leaves in a single frame, so a binary one
    // starts with 0x82.
    out[0] = static_cast<uint8_t>(0x80 | opcode);
    uint8_t maskBit = masked ? 0x80 : 0;
    size_t at = 2;
    if (length <= 125) {
        out[1] = static_cast<uint8_t>(maskBit | length);
    } else if (length <= 65535) {
        out[1] = static_cast<uint8_t>(maskBit | 126);
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        at = 4;
    } else {
        out[1] = static_cast<uint8_t>(maskBit | 127);
        for (int i = 0; i < 8; ++i)
            out[2 + i] = static_cast<uint8_t>(length >> (8 * (7 - i)));
        at = 10;
    }
    uint8_t key[4] = {0, 0, 0, 0};
    if (masked) {
        uint32_t k = static_cast<uint32_t>(Timing_Time());
        for (int i = 0; i < 4; ++i)
            key[i] = static_cast<uint8_t>(k >> (8 * i));
        std::memcpy(out + at, key, 4);
        at += 4;
    }
    uint8_t* payload = out + at;
    size_t p = 0;
    if (framed) {
        // Three words of four bytes, low byte first, unlike the frame's own length.
        // NET_PACKET_HEADER_SIZE has to match these 12 bytes, because the total was computed from
        // it.
        uint32_t words[3] = {NET_PACKET_MAGIC, NET_PACKET_HEADER_SIZE, static_cast<uint32_t>(size)};
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                payload[p++] = static_cast<uint8_t>(w >> (8 * i));
    }
    // The mask is applied after both parts are in place, since it runs over the packet header and
    // the data as one payload, starting with key byte 0.
    if (size > 0) std::memcpy(payload + p, data, static_cast<size_t>(size));
    if (masked)
        for (size_t i = 0; i < length; ++i)
            payload[i] ^= key[i & 3];
    return Write(out, static_cast<int32_t>(total));
}

int64_t zbSocket::WriteWebSocketFrame(const void* data, int32_t size, bool framed)
{
    return WriteFrame(OP_BINARY, data, size, framed);
}

// Tells whether incoming bytes are frames. They are not on other kinds of socket, while the client
// reads the HTTP answer, or while a server still waits for a client's HTTP request.
bool zbSocket::Decodes() const
{
    if (kind != SOCKET_WEBSOCKET || readingUpgrade) return false;
    return !(ownerServer != nullptr && clientState == CLIENT_AWAIT_UPGRADE);
}

// Hands out one message per call; callers repeat until it returns false. The first call moves all
// the input into leftover, and later calls go on from leftoverPos. Control frames are dealt with
// inside and not handed out. The message stays valid only until the next one is decoded.
bool zbSocket::DecodeWebSocket(const uint8_t** begin, const uint8_t** end, const uint8_t** data, int32_t* size)
{
    // Without decoding, everything given is handed over as one piece, and the following call
    // returns false.
    if (!Decodes()) {
        if (*begin >= *end) return false;
        *data = *begin;
        *size = static_cast<int32_t>(*end - *begin);
        *begin = *end;
        return true;
    }
    if (*begin < *end) {
        leftover.insert(leftover.end(), *begin, *end);
        *begin = *end;
    }
    // Frees the unread bytes, so pointers into them (f, payload) are dead afterwards. Its false
    // also ends the caller's loop.
    auto dropAll = [this] {
        std::vector<uint8_t>().swap(leftover);
        leftoverPos = 0;
        return false;
    };
    const uint64_t maxMessage = std::min<uint64_t>(Net_Limits().maxPacketBytes, NET_MAX_PACKET);
    // Each turn either returns or moves leftoverPos past one whole frame.
    for (;;) {
        size_t left = leftover.size() - leftoverPos;
        uint8_t* f = leftover.data() + leftoverPos;
        size_t header = 2;
        uint64_t length = 0;
        bool complete = left >= 2;
        if (complete) {
            // Up to 125 this is the length itself; 126 and 127 announce a length of two or eight
            // bytes behind it, high byte first. For 0x82 0xFE 0x01 0x2C the header is 8 bytes with
            // the mask key and the length is 300.
            uint8_t code = f[1] & 0x7F;
            if (code == 126) header = 4;
            if (code == 127) header = 10;
            if ((f[1] & 0x80) != 0) header += 4;
            complete = left >= header;
            if (complete) {
                if (code < 126)
                    length = code;
                else if (code == 126)
                    length = uint64_t(f[2]) << 8 | f[3];
                else
                    for (int i = 0; i < 8; ++i)
                        length = length << 8 | f[2 + i];
                // Checked as soon as the header is there, so an oversized frame is refused before
                // its payload is collected.
                if (length > maxMessage) {
                    DebugConsole->Output("Socket(%d): WebSocket frame of %llu bytes refused.\n", id,
                                         static_cast<unsigned long long>(length));
                    limitBroken = "a WebSocket frame longer than a message may be";
                    std::vector<uint8_t>().swap(message);
                    return dropAll();
                }
                complete = left - header >= length;
            }
        }
        if (!complete) {
            // Keep the incomplete frame at the front for the next read.
            leftover.erase(leftover.begin(), leftover.begin() + static_cast<std::ptrdiff_t>(leftoverPos));
            leftoverPos = 0;
            return false;
        }
        uint8_t opcode = f[0] & 0x0F;
        bool fin = (f[0] & 0x80) != 0;
        uint8_t* payload = f + header;
        // Unmasked in place, and only once the frame is complete: a second pass over the same
        // bytes would mask them again.
        if ((f[1] & 0x80) != 0) {
            const uint8_t* key = f + header - 4;
            for (uint64_t i = 0; i < length; ++i)
                payload[i] ^= key[i & 3];
        }
        size_t frameSize = header + static_cast<size_t>(length);
        switch (opcode) {
        case OP_CONTINUATION:
        case OP_TEXT:
        case OP_BINARY:
            leftoverPos += frameSize;
            // A message in a single frame goes straight to decoded and leaves any half-joined
            // message alone.
            if (fin && opcode != OP_CONTINUATION) {
                decoded.assign(payload, payload + length);
            } else {
                // A text or binary frame without the final bit starts a new message; continuations
                // append to it. "ab", "cd" and a final "e" come out as "abcde".
                if (opcode != OP_CONTINUATION) message.clear();
                // Each frame passed the limit on its own, but their sum has to keep it too.
                if (message.size() + length > maxMessage) {
                    DebugConsole->Output("Socket(%d): WebSocket message too long, discarding.\n", id);
                    limitBroken = "a WebSocket message longer than a message may be";
                    std::vector<uint8_t>().swap(message);
                    return dropAll();
                }
                message.insert(message.end(), payload, payload + length);
                if (!fin) continue;
                // The swap hands over the joined bytes without copying and leaves the previous
                // message's bytes behind, which are then cleared.
                decoded.swap(message);
                message.clear();
            }
            *data = decoded.data();
            *size = static_cast<int32_t>(decoded.size());
            // While more frames wait, leftover stays as it is and only leftoverPos moves, which
            // spares shifting the bytes for every message.
            if (leftoverPos == leftover.size()) {
                leftover.clear();
                leftoverPos = 0;
                // A large frame's room is not kept for every later small one.
                if (leftover.capacity() > kKeptFrameRoom) std::vector<uint8_t>().swap(leftover);
            }
            if (message.capacity() > kKeptFrameRoom) std::vector<uint8_t>().swap(message);
            return true;
        // The code is the payload's first two bytes, high byte first: 0x03 0xE8 is 1000. Whatever
        // followed the Close frame is dropped with it.
        case OP_CLOSE:
            if (length >= 2)
                DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", id,
                                     int(payload[0]) << 8 | payload[1]);
            else
                DebugConsole->Output("Socket(%d): Connection closed, no error.\n", id);
            return dropAll();
        // The Pong returns the Ping's body. The Ping is passed over before the write, and message
        // is not touched, so a split message goes on joining afterwards.
        case OP_PING: {
            std::vector<uint8_t> body(payload, payload + length);
            leftoverPos += frameSize;
            WriteFrame(OP_PONG, body.data(), static_cast<int32_t>(body.size()), false);
            continue;
        }
        case OP_PONG:
            leftoverPos += frameSize;
            continue;
        default:
            DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", id, opcode,
                                 f[0], static_cast<int32_t>(left));
            return dropAll();
        }
    }
}

// Answers a client's HTTP request and moves it out of CLIENT_AWAIT_UPGRADE, after which Decodes()
// treats its bytes as frames. The request is read from this one block: a missing or unsuitable
// header drops the client.
void zbServer::WebSocketUpgrade(zbSocket* client, const uint8_t* bytes, int32_t size)
{
    // Returns nothing, so "return fail(...)" both drops the client and leaves the function before
    // the client is used again.
    auto fail = [&](const char* reason) {
        DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason);
        DropClient(client);
    };
    if (size < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", client->id,
                             "first packet isn't a HTTP request");
        std::string dump = "Request data:";
        char piece[8];
        for (int32_t i = 0; i < size; ++i) {
            uint8_t c = bytes[i];
            std::snprintf(piece, sizeof piece, c >= 32 && c <= 127 ? " %c" : " %02x", c);
            dump += piece;
        }
        DebugConsole->Output("%s\n", dump.c_str());
        DropClient(client);
        return;
    }
    bool upgrade = false;
    bool connection = false;
    std::string key;
    bool haveKey = false;
    const char* text = reinterpret_cast<const char*>(bytes);
    int32_t at = 0;
    // Lines may end in CR, LF or both. The request line and the blank line normally hold no colon
    // and are passed over.
    while (at < size) {
        int32_t lineEnd = at;
        while (lineEnd < size && text[lineEnd] != '\r' && text[lineEnd] != '\n')
            ++lineEnd;
        std::string line(text + at, static_cast<size_t>(lineEnd - at));
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // The value starts two characters behind the colon, or at the end of a line too short for that.
            std::string value = line.substr(std::min(colon + 2, line.size()));
            if (name == "Upgrade") {
                if (value.compare(0, 9, "websocket") != 0) return fail("'Upgrade' is not 'websocket'");
                upgrade = true;
            } else if (name == "Connection") {
                // Searched for rather than compared, because browsers may send a list such as
                // "keep-alive, Upgrade".
                if (value.find("Upgrade") == std::string::npos)
                    return fail("'Connection' does not contain 'Upgrade'");
                connection = true;
            } else if (name == "Sec-WebSocket-Key") {
                key = value;
                haveKey = true;
            }
        }
        at = lineEnd;
        if (at < size && text[at] == '\r') ++at;
        if (at < size && text[at] == '\n') ++at;
    }
    if (!haveKey) return fail("'Sec-WebSocket-Key' was not sent");
    if (!connection) return fail("'Connection' was not sent");
    if (!upgrade) return fail("'Upgrade' was not sent");
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                         WebSocket_AcceptValue(key) + "\r\n\r\n";
    // The answer goes out as plain HTTP through Write, ahead of the first frame.
    client->Write(answer.data(), static_cast<int32_t>(answer.size()));
    DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // A raw server has no greeting to exchange, so the game hears of the connection at once.
    // Otherwise the greeting goes out as the first frame, and no connect event is posted here
    // while the client's answer is awaited.
    if (raw) {
        client->clientState = CLIENT_CONNECTED;
        Network_PostConnectEvent(static_cast<int32_t>(id), static_cast<int32_t>(client->id), client->port,
                                 static_cast<int32_t>(client->otherPort), client->peerAddress, true);
    } else {
        client->clientState = CLIENT_AWAIT_ANSWER;
        client->WriteWebSocketFrame(NET_GREETING, NET_GREETING_SIZE, false);
    }
}
