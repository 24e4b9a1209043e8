/*
 * Carries a window message to another process over a Unix stream socket, as a fixed little-endian
 * request frame and, unless the request is posted, an eight-byte reply. A sender picks the folder,
 * builds the path from it and a process number, connects, writes the frame and waits for the
 * answer; Send works only after a successful Open. The encoders and decoders are pairs that must
 * agree byte for byte. Connecting and sending report failure as false, with the reason in the
 * caller's string when one is given.
 */
#include "platform/msgsocket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// Lowest byte first whatever the host's own order: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLe(uint8_t* out, uint64_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLe(const uint8_t* in, int32_t bytes) {
    uint64_t value = 0;
    for (int32_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// Says why in `error`, when asked, and returns false.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A folder we made or found must be ours, a real folder (not a link to somewhere else) and closed
// to everybody else, or another user could put a socket of theirs in our place.
bool OwnPrivateFolder(const std::string& path, std::string* error) {
    // EEXIST passes, since an earlier run may have made the folder; the checks below settle
    // whether it will do.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(error, "cannot make " + path + ": " + std::strerror(errno));
    struct stat st {};
    // lstat does not follow a link, so a link fails S_ISDIR even when it leads to a real folder.
    // Mask 077 covers the group and other bits: mode 0700 passes, 0750 does not.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return Fail(error, path + " is not a folder of this user's alone");
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, so the loop goes on from where it stopped.
        // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end
        // the process.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Whether a socket file has a listener: a connection is taken, or would be once the listener
// takes the ones before it.
bool SocketListens(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Doubtful cases answer true, because the caller deletes the file on false: a path too long to
    // try, or no socket to try it with.
    if (path.size() >= sizeof(address.sun_path)) return true;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so a listener with a full backlog fails the connect at once instead of holding
    // us; that error is not a refusal and counts as listening.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
                         (errno == ECONNREFUSED || errno == ENOENT);
    close(fd);
    return !refused;
}

// The process number a socket's name carries ("RevAruzParent.<pid>.sock"); 0 for any other name.
pid_t PidOfSocketName(const std::string& name) {
    const std::string head = "RevAruzParent.", tail = ".sock";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    // The length test above leaves at least one digit, so digits[0] exists. Nine digits at most
    // fit a 32-bit number.
    if (digits.size() > 9 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
}

}  // namespace

// Message at byte 0, flags at 4, wparam at 8, lparam at 16: 24 bytes in all. DecodeMessageRequest
// reads the same offsets, so the two change together.
void EncodeMessageRequest(const MessageRequest& request, uint8_t out[kMessageRequestBytes]) {
    PutLe(out, request.message, 4);
    PutLe(out + 4, request.flags, 4);
    PutLe(out + 8, static_cast<uint64_t>(request.wparam), 8);
    PutLe(out + 16, static_cast<uint64_t>(request.lparam), 8);
}

MessageRequest DecodeMessageRequest(const uint8_t in[kMessageRequestBytes]) {
    MessageRequest request;
    request.message = static_cast<uint32_t>(GetLe(in, 4));
    request.flags = static_cast<uint32_t>(GetLe(in + 4, 4));
    request.wparam = static_cast<int64_t>(GetLe(in + 8, 8));
    request.lparam = static_cast<int64_t>(GetLe(in + 16, 8));
    return request;
}

void EncodeMessageReply(int64_t result, uint8_t out[kMessageReplyBytes]) { PutLe(out, static_cast<uint64_t>(result), 8); }

int64_t DecodeMessageReply(const uint8_t in[kMessageReplyBytes]) { return static_cast<int64_t>(GetLe(in, 8)); }

std::string MessageSocketFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = std::string(runtime) + "/revaruz";
        // No reason is reported for this try, as the folder under /tmp may still do.
        if (OwnPrivateFolder(folder, nullptr)) return folder;
    }
    std::string folder = "/tmp/revaruz-" + std::to_string(getuid());
    if (OwnPrivateFolder(folder, error)) return folder;
    return {};
}

std::string MessageSocketPath(const std::string& folder, int32_t pid) {
    // PidOfSocketName gives 0 for the name without a number, so RemoveStaleMessageSockets leaves
    // that socket alone.
    if (pid <= 0) return folder + "/RevAruzParent.sock";
    return folder + "/RevAruzParent." + std::to_string(pid) + ".sock";
}

void RemoveStaleMessageSockets(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const pid_t pid = PidOfSocketName(name);
        // A process that exists may be the program still, or one with its number now: its socket stays.
        if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid()) continue;
        if (!SocketListens(path)) unlink(path.c_str());
    }
    closedir(dir);
}

MessageConnection::~MessageConnection() {
    if (fd_ >= 0) close(fd_);
}

bool MessageConnection::Open(const std::string& path, std::string* error) {
    // Opening again drops the earlier connection. Each failure below leaves fd_ at -1, so Send
    // then answers "not connected".
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return Fail(error, "socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // The text is made before close, which may change errno.
        const std::string why = "cannot connect to " + path + ": " + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return Fail(error, why);
    }
    return true;
}

bool MessageConnection::Send(const MessageRequest& request, int64_t* result, int32_t timeoutms, std::string* error) {
    if (fd_ < 0) return Fail(error, "not connected");
    uint8_t frame[kMessageRequestBytes];
    EncodeMessageRequest(request, frame);
    if (!WriteAll(fd_, frame, sizeof(frame))) return Fail(error, "the program closed the connection");
    // A posted request gets no reply: success means only that the frame was written.
    if (request.flags & kMessagePosted) {
        if (result) *result = 0;
        return true;
    }
    uint8_t reply[kMessageReplyBytes];
    size_t got = 0;
    // The reply may come in pieces. The time limit holds for each wait, not for the whole reply,
    // and a negative one waits without end.
    while (got < sizeof(reply)) {
        pollfd p{fd_, POLLIN, 0};
        int ready = poll(&p, 1, timeoutms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Fail(error, "no reply within the time limit");
        ssize_t n = recv(fd_, reply + got, sizeof(reply) - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(error, "the program closed the connection without a reply");
        got += static_cast<size_t>(n);
    }
    if (result) *result = DecodeMessageReply(reply);
    return true;
}

bool SendSocketMessage(const std::string& path, const MessageRequest& request, int64_t* result, int32_t timeoutms,
                       std::string* error) {
    MessageConnection connection;
    return connection.Open(path, error) && connection.Send(request, result, timeoutms, error);
}

bool PeerIsSameUser(intptr_t descriptor) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel supplies these ids, not the peer's own data. A failed query counts as another
    // user.
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == getuid();
}

}  // namespace plat
