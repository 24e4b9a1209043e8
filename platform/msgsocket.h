// The main window's message socket: how other programs of the same user send the main window its
// private messages, in place of window messages between processes.
//
// One socket per running program, in a folder only its user can enter:
//   $XDG_RUNTIME_DIR/revaruz/   or, without a usable runtime folder,   /tmp/revaruz-<uid>/
// The first program listens on "RevAruzParent.sock"; one started while that is served listens on
// "RevAruzParent.<pid>.sock" and says so on stderr.
//
// Every request is 24 bytes and every reply 8, all little-endian:
//   request  offset 0  u32  message number
//            offset 4  u32  flags: bit 0 set = posted, no reply is sent
//            offset 8  i64  wParam
//            offset 16 i64  lParam
//   reply    offset 0  i64  the message's result (0 for a message that is not allowed)
// A connection may carry any number of requests in a row; each is served in turn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

constexpr size_t kMessageRequestBytes = 24;
constexpr size_t kMessageReplyBytes = 8;
constexpr uint32_t kMessagePosted = 1;

struct MessageRequest {
    uint32_t message = 0;
    uint32_t flags = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
};

void EncodeMessageRequest(const MessageRequest& request, uint8_t out[kMessageRequestBytes]);
MessageRequest DecodeMessageRequest(const uint8_t in[kMessageRequestBytes]);
void EncodeMessageReply(int64_t result, uint8_t out[kMessageReplyBytes]);
int64_t DecodeMessageReply(const uint8_t in[kMessageReplyBytes]);

// The folder of the sockets, made (mode 0700) when missing. Empty, with the reason in `error`,
// when it cannot be made or is not ours alone.
std::string MessageSocketFolder(std::string* error);
// The socket of the first program ("RevAruzParent.sock"), or of the program with `pid`.
std::string MessageSocketPath(const std::string& folder, int32_t pid);
// Removes the sockets "RevAruzParent.<pid>.sock" in the folder that programs which are gone left
// behind: the process is no more and nobody listens on the socket.
void RemoveStaleMessageSockets(const std::string& folder);

// A client's connection, which may carry any number of requests in a row. Closed with the object.
class MessageConnection {
public:
    MessageConnection() = default;
    MessageConnection(const MessageConnection&) = delete;
    MessageConnection& operator=(const MessageConnection&) = delete;
    ~MessageConnection();
    bool Open(const std::string& path, std::string* error);
    // Sends one request and, unless posted, waits up to `timeoutms` for the reply. False with the
    // reason in `error` when it could not.
    bool Send(const MessageRequest& request, int64_t* result, int32_t timeoutms, std::string* error);

private:
    int fd_ = -1;
};

// A client's call: sends one request over a new connection and, unless posted, waits up to
// `timeoutms` for the reply. False with the reason in `error` when it could not.
bool SendSocketMessage(const std::string& path, const MessageRequest& request, int64_t* result, int32_t timeoutms,
                       std::string* error);

// Whether the process at the other end of a connected local socket runs as this process's user.
bool PeerIsSameUser(intptr_t descriptor);

// The serving side (GUI thread; Qt back end). `serve` answers one request; it is called on the
// GUI thread from the event loop, as a sent message would be delivered.
using MessageServe = int64_t (*)(uint32_t message, int64_t wparam, int64_t lparam);
struct MessageSocket;
struct MessageSocketDeleter {
    void operator()(MessageSocket* socket) const;
};
using MessageSocketHandle = std::unique_ptr<MessageSocket, MessageSocketDeleter>;
// Listens in MessageSocketFolder; null (with the reason on stderr) when no socket can be had.
// `wake`, when given, is called from a thread of the socket's own as soon as a request or a
// connection comes in, so that a GUI loop waiting on something else comes round to serve it; it
// must not block.
MessageSocketHandle OpenMessageSocket(MessageServe serve, void (*wake)() = nullptr);
std::string MessageSocketPathOf(const MessageSocket& socket);

}  // namespace plat
