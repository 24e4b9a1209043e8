// The message socket's server over Qt's local sockets, served from the GUI thread's event loop.
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <utility>
#include <unistd.h>

#include "platform/msgsocket.h"
#include "platform/qt_bridge.h"

namespace plat {

namespace {

constexpr int32_t kMaxClients = 16;
// A client that sends nothing for this long is let go, so idle connections cannot pile up. The
// time its requests take to serve does not count: a dialog may wait on the user for minutes.
constexpr int32_t kIdleMs = 10000;
// Requests waiting beyond this are a client sending faster than anything could be served.
constexpr qsizetype kMaxPendingBytes = 64 * 1024;
// Replies waiting beyond this, over what the system holds for the client, are a client that
// sends and does not read what it asked for.
constexpr qint64 kMaxUnreadReplyBytes = 64 * 1024;

bool ServerAnswers(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    bool live = probe.waitForConnected(200);
    probe.abort();
    return live;
}

// The GUI loop may be waiting on the physics rather than in the event loop, which alone sees the
// socket. So a thread of the socket's own waits on the listening and the clients' descriptors and
// calls `wake` when one has something. Each descriptor is reported once, then armed again by the
// GUI thread when it has read what came; a descriptor the toolkit closes leaves the set by itself.
class Watch {
public:
    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            if (write(stop_, &one, sizeof one) == sizeof one) thread_.join();
            else thread_.detach();
        }
        if (stop_ >= 0) close(stop_);
        if (epoll_ >= 0) close(epoll_);
    }
    // False when the descriptors cannot be had: the loop then finds the requests on its own.
    bool Start(void (*wake)()) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = stop_;
        if (epoll_ < 0 || stop_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &e) != 0) {
            if (stop_ >= 0) close(stop_);
            if (epoll_ >= 0) close(epoll_);
            epoll_ = stop_ = -1;
            return false;
        }
        try {
            thread_ = std::thread([this, wake] { Run(wake); });
        } catch (const std::system_error&) {
            // No room for another thread: the loop finds the requests on its own.
            close(stop_);
            close(epoll_);
            epoll_ = stop_ = -1;
            return false;
        }
        return true;
    }
    // Reports the descriptor's next input once; `first` for a descriptor not yet in the set.
    void Arm(intptr_t descriptor, bool first) {
        if (epoll_ < 0 || descriptor < 0) return;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLONESHOT;
        e.data.fd = static_cast<int>(descriptor);
        epoll_ctl(epoll_, first ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, static_cast<int>(descriptor), &e);
    }

private:
    void Run(void (*wake)()) {
        for (;;) {
            epoll_event events[8];
            const int n = epoll_wait(epoll_, events, 8, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            for (int i = 0; i < n; ++i)
                if (events[i].data.fd == stop_) return;
            if (n > 0) wake();
        }
    }

    int epoll_ = -1, stop_ = -1;
    std::thread thread_;
};

}  // namespace

struct MessageSocket {
    QLocalServer server;
    MessageServe serve = nullptr;
    std::string path;
    int32_t clients = 0;
    Watch watch;  // last member: it stops first
};

namespace {

// What the server keeps of one client between the socket's signals.
struct ClientState {
    QTimer* idle = nullptr; // the idle limit's timer, the client's child
    QByteArray pending;     // requests not served yet
    bool serving = false;   // one of its messages is being served
    bool gone = false;      // it left meanwhile: deleted once that serving returns
};

// One request, answered with 0 when it would have opened a dialog or box inside one that is up.
int64_t Serve(MessageSocket& owner, const MessageRequest& request) {
    const bool refusedbefore = std::exchange(modalturns.refused, false);
    ++modalturns.serving;
    int64_t result = owner.serve(request.message, request.wparam, request.lparam);
    --modalturns.serving;
    if (modalturns.refused) result = 0;
    modalturns.refused = refusedbefore;
    return result;
}

void ServePending(MessageSocket& owner, QLocalSocket* socket, ClientState& state) {
    // A served message can run an event loop of its own (a dialog); the bytes that arrive meanwhile
    // wait for the outer call instead of being served inside it. The client may leave in that loop
    // too: its socket then stays until the outer call is done with it, since the socket's own
    // reading may be below on the stack.
    if (state.serving) return;
    state.serving = true;
    state.idle->stop();
    const QPointer<QLocalSocket> client(socket);
    bool wrote = false;
    while (client && !state.gone && state.pending.size() >= static_cast<qsizetype>(kMessageRequestBytes) &&
           client->state() == QLocalSocket::ConnectedState) {
        MessageRequest request = DecodeMessageRequest(reinterpret_cast<const uint8_t*>(state.pending.constData()));
        state.pending.remove(0, static_cast<qsizetype>(kMessageRequestBytes));
        const int64_t result = Serve(owner, request);
        if (!client || state.gone) break;
        if (!(request.flags & kMessagePosted)) {
            uint8_t reply[kMessageReplyBytes];
            EncodeMessageReply(result, reply);
            client->write(reinterpret_cast<const char*>(reply), static_cast<qint64>(sizeof(reply)));
            wrote = true;
        }
    }
    // Now rather than when the event loop next comes round, which may be after a frame is drawn:
    // the client waits for each reply before it sends the next request.
    if (wrote && client && !state.gone) {
        client->flush();
        if (client->bytesToWrite() > kMaxUnreadReplyBytes) client->abort();
    }
    state.serving = false;
    if (state.gone && client) client->deleteLater();
    else if (client) state.idle->start(kIdleMs);
}

void Accept(MessageSocket& owner) {
    while (QLocalSocket* client = owner.server.nextPendingConnection()) {
        if (owner.clients >= kMaxClients || !PeerIsSameUser(static_cast<intptr_t>(client->socketDescriptor()))) {
            client->abort();
            client->deleteLater();
            continue;
        }
        ++owner.clients;
        auto* idle = new QTimer(client);
        idle->setSingleShot(true);
        idle->start(kIdleMs);
        auto state = std::make_shared<ClientState>();
        state->idle = idle;
        QObject::connect(idle, &QTimer::timeout, client, [client] { client->abort(); });
        owner.watch.Arm(static_cast<intptr_t>(client->socketDescriptor()), true);
        QObject::connect(client, &QLocalSocket::readyRead, client, [&owner, client, idle, state] {
            if (!state->serving) idle->start(kIdleMs);
            state->pending.append(client->readAll());
            owner.watch.Arm(static_cast<intptr_t>(client->socketDescriptor()), false);
            if (state->pending.size() > kMaxPendingBytes) {
                client->abort();
                return;
            }
            ServePending(owner, client, *state);
        });
        QObject::connect(client, &QLocalSocket::disconnected, client, [&owner, client, state] {
            --owner.clients;
            if (state->serving) state->gone = true;
            else client->deleteLater();
        });
        // A client that wrote its request with the connection (revaruz-msg does) is answered now,
        // not in the next pass of the loop, which may come after a frame.
        client->waitForReadyRead(0);
    }
    owner.watch.Arm(static_cast<intptr_t>(owner.server.socketDescriptor()), false);
}

}  // namespace

void MessageSocketDeleter::operator()(MessageSocket* socket) const {
    if (!socket) return;
    socket->server.close();
    // The clients go first, quietly: their handlers refer to the socket.
    for (QLocalSocket* client : socket->server.findChildren<QLocalSocket*>()) {
        QObject::disconnect(client, nullptr, nullptr, nullptr);
        delete client;
    }
    delete socket;
}

MessageSocketHandle OpenMessageSocket(MessageServe serve, void (*wake)()) {
    std::string error;
    const std::string folder = MessageSocketFolder(&error);
    if (folder.empty()) {
        std::fprintf(stderr, "revaruz: no message socket: %s\n", error.c_str());
        return nullptr;
    }
    RemoveStaleMessageSockets(folder);
    MessageSocketHandle socket(new MessageSocket);
    socket->serve = serve;
    socket->path = MessageSocketPath(folder, 0);
    if (ServerAnswers(QString::fromStdString(socket->path))) {
        socket->path = MessageSocketPath(folder, static_cast<int32_t>(getpid()));
        std::fprintf(stderr, "revaruz: another program serves the first message socket; this one listens on %s\n",
                     socket->path.c_str());
    }
    const QString path = QString::fromStdString(socket->path);
    QLocalServer::removeServer(path);  // a socket file left by a program that ended without closing it
    socket->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!socket->server.listen(path)) {
        std::fprintf(stderr, "revaruz: no message socket at %s: %s\n", socket->path.c_str(),
                     socket->server.errorString().toLocal8Bit().constData());
        return nullptr;
    }
    MessageSocket* owner = socket.get();
    QObject::connect(&socket->server, &QLocalServer::newConnection, &socket->server, [owner] { Accept(*owner); });
    if (wake && socket->watch.Start(wake)) socket->watch.Arm(static_cast<intptr_t>(socket->server.socketDescriptor()), true);
    return socket;
}

std::string MessageSocketPathOf(const MessageSocket& socket) { return socket.path; }

}  // namespace plat
