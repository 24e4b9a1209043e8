// The message socket's server over Qt's local sockets, served from the GUI thread's event loop.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "platform/msgsocket.h"

namespace plat {

namespace {

constexpr int32_t kMaxClients = 16;
// A client that sends nothing for this long is let go, so idle connections cannot pile up.
constexpr int32_t kIdleMs = 10000;
// Requests waiting beyond this are a client sending faster than anything could be served.
constexpr qsizetype kMaxPendingBytes = 64 * 1024;

bool ServerAnswers(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    bool live = probe.waitForConnected(200);
    probe.abort();
    return live;
}

}  // namespace

struct MessageSocket {
    QLocalServer server;
    MessageServe serve = nullptr;
    std::string path;
    int32_t clients = 0;
};

namespace {

void ServePending(MessageSocket& owner, QLocalSocket* client, QByteArray& pending, bool& serving) {
    // A served message can run an event loop of its own (a dialog); the bytes that arrive meanwhile
    // wait for the outer call instead of being served inside it.
    if (serving) return;
    serving = true;
    while (pending.size() >= static_cast<qsizetype>(kMessageRequestBytes) && client->state() == QLocalSocket::ConnectedState) {
        MessageRequest request = DecodeMessageRequest(reinterpret_cast<const uint8_t*>(pending.constData()));
        pending.remove(0, static_cast<qsizetype>(kMessageRequestBytes));
        const int64_t result = owner.serve(request.message, request.wparam, request.lparam);
        if (!(request.flags & kMessagePosted)) {
            uint8_t reply[kMessageReplyBytes];
            EncodeMessageReply(result, reply);
            client->write(reinterpret_cast<const char*>(reply), static_cast<qint64>(sizeof(reply)));
        }
    }
    serving = false;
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
        auto pending = std::make_shared<QByteArray>();
        auto serving = std::make_shared<bool>(false);
        QObject::connect(idle, &QTimer::timeout, client, [client] { client->abort(); });
        QObject::connect(client, &QLocalSocket::readyRead, client, [&owner, client, idle, pending, serving] {
            idle->start(kIdleMs);
            pending->append(client->readAll());
            if (pending->size() > kMaxPendingBytes) {
                client->abort();
                return;
            }
            ServePending(owner, client, *pending, *serving);
        });
        QObject::connect(client, &QLocalSocket::disconnected, client, [&owner, client] {
            --owner.clients;
            client->deleteLater();
        });
    }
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

MessageSocketHandle OpenMessageSocket(MessageServe serve) {
    std::string error;
    const std::string folder = MessageSocketFolder(&error);
    if (folder.empty()) {
        std::fprintf(stderr, "revaruz: no message socket: %s\n", error.c_str());
        return nullptr;
    }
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
    return socket;
}

std::string MessageSocketPathOf(const MessageSocket& socket) { return socket.path; }

}  // namespace plat
