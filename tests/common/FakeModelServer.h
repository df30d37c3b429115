/*
 * Incoming bytes gather per connection until one whole HTTP request is in. It is then logged, a
 * reply is chosen by the handler or else from the queue, and the connection is closed once that
 * reply is written. Sockets and connection records are touched on the server's thread, while the
 * script, the log and the counters pass between threads under one mutex. A condition variable
 * wakes tests waiting for a request or an early close. Replies must be scripted before the request
 * that needs them arrives.
 */
#pragma once

// A scripted language-model server on 127.0.0.1 (a port of its own), for the tests of what talks
// to one. It answers on a thread of its own, so a test may call the blocking client directly. It
// logs every request, how many were open at once, and how many connections the client closed
// while their request was still unanswered (a stopped request).

#include "platform/LanguageModelService.h"
#include "platform/Settings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>
#include <map>

namespace zintu::testing {

class FakeModelServer {
public:
    // A request as it came over the wire. json() gives an empty object when the body is not valid
    // JSON or its top level is not an object.
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    };
    struct Reply {
        // answer sends status and body, hang sends nothing and leaves the connection open until
        // the client closes it, and flood streams floodBytes spaces.
        enum class Mode { answer, hang, flood };
        Mode mode = Mode::answer;
        int status = 200;
        QByteArray body;
        qint64 floodBytes = 0;

        // The braces fill the fields by position, so the order of mode, status, body and
        // floodBytes must match in each of these factories.
        static Reply json(const QByteArray& body, int status = 200) {
            return {Mode::answer, status, body, 0};
        }
        static Reply hang() { return {Mode::hang, 0, {}, 0}; }
        // A 200 whose body never ends before `bytes`.
        static Reply flood(qint64 bytes) { return {Mode::flood, 200, {}, bytes}; }
        // A chat completion whose message is `content`.
        static Reply chat(const QString& content, const QString& finish = QStringLiteral("stop")) {
            const QJsonObject message{{"role", "assistant"}, {"content", content}};
            const QJsonObject choice{{"index", 0}, {"message", message}, {"finish_reason", finish}};
            return json(
                QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact));
        }
        static Reply models(const QStringList& ids) {
            QJsonArray data;
            for (const QString& id : ids) data.append(QJsonObject{{"id", id}, {"object", "model"}});
            return json(QJsonDocument(QJsonObject{{"object", "list"}, {"data", data}})
                            .toJson(QJsonDocument::Compact));
        }
    };
    // Chooses the reply to a request; by default the next queued one (a 500 when none is left).
    using Handler = std::function<Reply(const Request&)>;

    // Blocks until the server listens, so port() and endpoint() need no lock afterwards. The
    // socket server is created inside the call because a QObject belongs to the thread that makes
    // it.
    FakeModelServer() {
        m_host = new QObject;
        m_host->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_host,
            [this] {
                m_server = new QTcpServer(m_host);
                QObject::connect(m_server, &QTcpServer::newConnection, m_host, [this] { accept(); });
                // Port 0 lets the system pick a free port, so servers in parallel tests do not
                // collide.
                m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
                m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeModelServer() {
        // The server and its connections end on their own thread; the host, once that has stopped.
        QMetaObject::invokeMethod(
            m_host,
            [this] {
                // Destroying a connected socket can emit disconnected, whose handler uses the map
                // and the counters, so these signals are cut before anything is deleted.
                for (const auto& entry : m_connections)
                    QObject::disconnect(entry.first, nullptr, m_host, nullptr);
                m_connections.clear();
                qDeleteAll(m_host->children());
            },
            Qt::BlockingQueuedConnection);
        // The thread must have ended before the host is deleted here, since a QObject may not be
        // deleted from another thread while its own may still deliver events to it.
        m_thread.quit();
        m_thread.wait();
        delete m_host;
    }
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    quint16 port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port); }

    void queue(const Reply& reply) {
        QMutexLocker lock(&m_mutex);
        m_queue.push_back(reply);
    }
    // A handler takes precedence and leaves queued replies untouched; an empty one brings the
    // queue back into use. It runs on the server's thread with m_mutex held, so it must not call
    // queue(), requests() or another method that locks, or it deadlocks.
    void setHandler(Handler handler) {
        QMutexLocker lock(&m_mutex);
        m_handler = std::move(handler);
    }
    QList<Request> requests() const {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    int mostOpenAtOnce() const {
        QMutexLocker lock(&m_mutex);
        return m_mostOpen;
    }
    int closedUnanswered() const {
        QMutexLocker lock(&m_mutex);
        return m_closedUnanswered;
    }
    // Waits until `count` requests arrived (false after `ms` milliseconds without).
    bool waitForRequests(int count, int ms = 20000) {
        // The deadline is made anew after each wake-up, so `ms` limits one quiet spell and not the
        // total wait. Closed connections wake this too, hence the loop.
        QMutexLocker lock(&m_mutex);
        while (m_requests.size() < count)
            if (!m_changed.wait(&m_mutex, QDeadlineTimer(ms))) return m_requests.size() >= count;
        return true;
    }
    // Waits until the client closed `count` connections whose request had no answer yet.
    bool waitForClosedUnanswered(int count, int ms = 20000) {
        QMutexLocker lock(&m_mutex);
        while (m_closedUnanswered < count)
            if (!m_changed.wait(&m_mutex, QDeadlineTimer(ms))) return m_closedUnanswered >= count;
        return true;
    }

private:
    struct Connection {
        QByteArray buffer;
        bool open = false;  // a request is in and its answer not complete
        qint64 floodLeft = 0;
    };

    void accept() {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(m_host);
            QObject::connect(socket, &QTcpSocket::readyRead, m_host, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::bytesWritten, m_host,
                             [this, socket] { keepFlooding(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, m_host, [this, socket] {
                // Still open here means the client left during a hang, or before a flood was fully
                // written. A finished answer has cleared the flag already.
                if (m_connections[socket].open) {
                    QMutexLocker lock(&m_mutex);
                    --m_open;
                    ++m_closedUnanswered;
                    m_changed.wakeAll();
                }
                m_connections.erase(socket);
                // The socket is still emitting its signal, so it cannot be deleted on the spot.
                socket->deleteLater();
            });
        }
    }

    // Runs for each piece that arrives and starts again from the whole buffer, so a request may be
    // split anywhere. Bytes that come while a request is open are kept but not parsed.
    void read(QTcpSocket* socket) {
        Connection& connection = m_connections[socket];
        connection.buffer += socket->readAll();
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0 || connection.open) return;
        const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        qint64 length = 0;
        for (const QByteArray& line : lines) {
            // 15 is the length of "content-length:", and trimming drops the space and the carriage
            // return. Without this header the body counts as empty.
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With headerEnd at 120 and a length of 50, parsing
        // waits for 174 bytes.
        if (connection.buffer.size() < headerEnd + 4 + length) return;
        Request request{start.value(0), start.value(1), connection.buffer.mid(headerEnd + 4, length)};
        connection.buffer.clear();
        connection.open = true;
        Reply reply;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
            // The new request is counted before the comparison, so a lone request gives a peak of
            // 1.
            m_mostOpen = std::max(m_mostOpen, ++m_open);
            if (m_handler) {
                reply = m_handler(request);
            } else if (!m_queue.empty()) {
                reply = m_queue.front();
                m_queue.pop_front();
            } else {
                reply = Reply::json("{\"error\":\"nothing scripted\"}", 500);
            }
            m_changed.wakeAll();
        }
        // The connection stays open and counted in m_open until the client closes it.
        if (reply.mode == Reply::Mode::hang) return;
        if (reply.mode == Reply::Mode::flood) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(reply.floodBytes) + "\r\nConnection: close\r\n\r\n");
            connection.floodLeft = reply.floodBytes;
            keepFlooding(socket);
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) +
                      " Scripted\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
        // Must come before the disconnect, or the disconnected handler would count this as closed
        // unanswered. disconnectFromHost() still sends what is waiting to be written.
        answered(connection);
        socket->disconnectFromHost();
    }

    // Called once to start a flood and again whenever the socket has written bytes. Connections
    // without a flood have floodLeft at 0 and return at once.
    void keepFlooding(QTcpSocket* socket) {
        const auto found = m_connections.find(socket);
        if (found == m_connections.end() || found->second.floodLeft <= 0) return;
        static const QByteArray chunk(64 * 1024, ' ');
        // Refills only while under 1 MiB is pending, so a huge flood never sits in memory whole. A
        // flood of 100000 bytes goes out as 65536 and then 34464.
        while (found->second.floodLeft > 0 && socket->bytesToWrite() < 1024 * 1024) {
            const qint64 n = std::min<qint64>(chunk.size(), found->second.floodLeft);
            socket->write(chunk.constData(), n);
            found->second.floodLeft -= n;
        }
        if (found->second.floodLeft <= 0) {
            answered(found->second);
            socket->disconnectFromHost();
        }
    }

    // Wakes nobody, because neither wait depends on m_open.
    void answered(Connection& connection) {
        connection.open = false;
        QMutexLocker lock(&m_mutex);
        --m_open;
    }

    QThread m_thread;
    QObject* m_host = nullptr;
    QTcpServer* m_server = nullptr;                   // lives on m_thread
    // Entries appear when a socket is first read and go when it disconnects.
    std::map<QTcpSocket*, Connection> m_connections;  // m_thread only
    quint16 m_port = 0;

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<Reply> m_queue;
    Handler m_handler;
    QList<Request> m_requests;
    int m_open = 0;
    int m_mostOpen = 0;
    int m_closedUnanswered = 0;
};

// Names `server` in the settings as the model server from now on, with the model "tiny", which it
// lists; its other requests go to `chat`.
inline void useServer(FakeModelServer& server, FakeModelServer::Handler chat) {
    // The settings are not put back here. The handler answers every GET with the model list,
    // whatever its path, and makes the server pass over queued replies; `chat` runs under the
    // server's lock.
    settings::setValue(languagemodel::kEndpointKey, server.endpoint());
    settings::setValue(languagemodel::kModelKey, "tiny");
    server.setHandler([chat](const FakeModelServer::Request& request) {
        return request.method == "GET" ? FakeModelServer::Reply::models({"tiny"}) : chat(request);
    });
}

}  // namespace zintu::testing
