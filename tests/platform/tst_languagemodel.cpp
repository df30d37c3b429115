#include "FakeModelServer.h"
#include "platform/LanguageModelService.h"

#include <QFile>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace zintu;
using zintu::testing::FakeModelServer;
using Reply = FakeModelServer::Reply;
using Kind = LanguageModelError::Kind;

namespace {

LanguageModelSettings settingsFor(const FakeModelServer& server,
                                  const QString& model = QStringLiteral("tiny")) {
    LanguageModelSettings settings;
    settings.endpoint = server.endpoint();
    settings.model = model;
    return settings;
}

const AnswerProperty kName{QStringLiteral("ProposedFilename"), QStringLiteral("name"),
                           AnswerProperty::Type::string, QStringLiteral("a concise, descriptive filename")};
const AnswerProperty kTags{QStringLiteral("DocumentTags"), QStringLiteral("tags"),
                           AnswerProperty::Type::stringArray,
                           QStringLiteral("3 to 6 short lowercase topic keywords")};

qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

}  // namespace

class LanguageModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Nothing is sent to a host off this computer unless the settings allow it, and nothing that
    // could carry the request elsewhere (another scheme, user info) passes.
    void hostCheck_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("pinned");
        QTest::newRow("loopback v4") << "http://127.0.0.1:8080/v1" << false << true << "127.0.0.1";
        QTest::newRow("loopback /8") << "http://127.3.4.5:1/v1" << false << true << "127.3.4.5";
        QTest::newRow("loopback v6") << "http://[::1]:8080/v1" << false << true << "::1";
        QTest::newRow("localhost") << "http://localhost:8080/v1" << false << true << "127.0.0.1";
        QTest::newRow("private") << "http://10.0.0.1:8080/v1" << false << false << "";
        QTest::newRow("private allowed") << "http://10.0.0.1:8080/v1" << true << true << "10.0.0.1";
        QTest::newRow("lookalike name") << "http://127.0.0.1.example/v1" << false << false << "";
        QTest::newRow("name with a far address") << "http://mixed.test/v1" << false << false << "";
        QTest::newRow("unknown name") << "http://nowhere.test/v1" << true << false << "";
        QTest::newRow("user info") << "http://user:secret@127.0.0.1:8080/v1" << false << false << "";
        QTest::newRow("user info allowed") << "http://user@10.0.0.1/v1" << true << false << "";
        QTest::newRow("any address") << "http://0.0.0.0:8080/v1" << false << false << "";
        QTest::newRow("https") << "https://127.0.0.1/v1" << false << false << "";
        QTest::newRow("file") << "file:///etc/passwd" << false << false << "";
        QTest::newRow("no host") << "http:///v1" << false << false << "";
    }
    void hostCheck() {
        QFETCH(QString, endpoint);
        QFETCH(bool, allowed);
        QFETCH(bool, passes);
        QFETCH(QString, pinned);
        // Names resolve from this table alone: the check itself opens no connection.
        const HostResolver resolve = [](const QString& host) -> QList<QHostAddress> {
            if (host == "localhost") return {QHostAddress("127.0.0.1"), QHostAddress("::1")};
            if (host == "127.0.0.1.example") return {QHostAddress("93.184.216.34")};
            if (host == "mixed.test") return {QHostAddress("127.0.0.1"), QHostAddress("192.168.1.9")};
            return {};
        };
        const EndpointCheck check = checkEndpoint(endpoint, allowed, resolve);
        QCOMPARE(check.endpoint.has_value(), passes);
        if (passes) {
            QCOMPARE(check.endpoint->address, QHostAddress(pinned));
            QVERIFY(check.refusal.isEmpty());
        } else {
            QVERIFY(!check.refusal.isEmpty());
        }
    }

    // "%1" in a message stands for the server's endpoint.
    void availability_data() {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("message");
        QTest::newRow("no endpoint")
            << "none"
            << "No on-device language model is set up on this computer. The rest of Zintu works normally.";
        QTest::newRow("stopped server") << "closed"
                                        << "Start the local language-model server to use Zintu's AI tools.";
        QTest::newRow("loading") << "503"
                                 << "The on-device AI model is still loading. Try again shortly.";
        QTest::newRow("not listed") << "other-model"
                                    << "The server at %1 has no model named tiny-other-model.";
        QTest::newRow("server error")
            << "500"
            << "On-device AI isn't available right now. The server at %1 answered with HTTP status 500.";
        QTest::newRow("redirect")
            << "302"
            << "On-device AI isn't available right now. The server at %1 answered with a "
               "redirect (HTTP 302), which isn't followed.";
        QTest::newRow("garbage") << "garbage"
                                 << "On-device AI isn't available right now. Its answer isn't valid JSON.";
        QTest::newRow("available") << "listed"
                                   << "";
    }
    void availability() {
        QFETCH(QString, scene);
        QFETCH(QString, message);
        FakeModelServer server;
        // A model of the scene's own, so that an answer kept for an earlier server on the same
        // port can't stand in for this one.
        const QString model = "tiny-" + scene;
        LanguageModelSettings settings = settingsFor(server, model);
        if (scene == "none") settings.endpoint.clear();
        if (scene == "closed") {
            // A port that was just free: nothing listens there any more.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            settings.endpoint = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
            closed.close();
        }
        if (scene == "503") server.queue(Reply::json("{}", 503));
        if (scene == "other-model") server.queue(Reply::models({"big"}));
        if (scene == "500") server.queue(Reply::json("{}", 500));
        if (scene == "302") server.queue(Reply::json("{}", 302));
        if (scene == "garbage") server.queue(Reply::json("[[["));
        if (scene == "listed") server.queue(Reply::models({"big", model}));
        const ModelAvailability availability = LanguageModelService(settings).availability();
        QCOMPARE(availability.message, message.contains("%1") ? message.arg(server.endpoint()) : message);
        QCOMPARE(availability.isAvailable(), message.isEmpty());
        if (scene == "listed") {
            QCOMPARE(server.requests().size(), 1);
            QCOMPARE(server.requests()[0].method, QByteArray("GET"));
            QCOMPARE(server.requests()[0].path, QByteArray("/v1/models"));
            // The answer is kept for a while: asking again sends nothing.
            QVERIFY(LanguageModelService(settings).availability().isAvailable());
            QCOMPARE(server.requests().size(), 1);
        }
    }

    // What goes to the server, byte for byte where the wording matters.
    void requestBodies() {
        FakeModelServer server;
        server.queue(Reply::chat("A short answer."));
        server.queue(Reply::chat("```json\n{\"name\": \"Q3 Report\"}\n```"));
        LanguageModelSettings settings = settingsFor(server);
        settings.maxTokens = 77;
        const LanguageModelService service(settings);
        QCOMPARE(service.generateText("Say it.", "Be brief."), QString("A short answer."));
        QCOMPARE(service.generateString("Name this:\n\ntext", "You name files.", kName),
                 QString("Q3 Report"));

        const QList<FakeModelServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].path, QByteArray("/v1/chat/completions"));
        QCOMPARE(requests[0].body,
                 QByteArray(R"({"max_tokens":77,"messages":[{"content":"Be brief.","role":"system"},)"
                            R"({"content":"Say it.","role":"user"}],"model":"tiny","stream":false})"));
        const QJsonObject structured = requests[1].json();
        const QString schema =
            R"({"additionalProperties":false,"properties":{"name":{"description":"a concise, descriptive filename",)"
            R"("type":"string"}},"required":["name"],"type":"object"})";
        QCOMPARE(structured["messages"].toArray()[1].toObject()["content"].toString(),
                 "Name this:\n\ntext\n\nRespond with only a JSON object that follows this JSON schema:\n" +
                     schema);
        const QJsonObject format = structured["response_format"].toObject();
        QCOMPARE(format["type"].toString(), QString("json_schema"));
        QCOMPARE(format["json_schema"].toObject()["name"].toString(), QString("ProposedFilename"));
        QCOMPARE(format["json_schema"].toObject()["strict"].toBool(), true);
        QCOMPARE(QJsonDocument(format["json_schema"].toObject()["schema"].toObject())
                     .toJson(QJsonDocument::Compact),
                 schema.toUtf8());
        QVERIFY(!structured.contains("temperature"));
    }

    // Every answer that does not hold the asked property with its type fails the request with the
    // generic text followed by what was wrong with it; the reasons the server names get their own.
    // A `raw` reply is the body as sent, not a chat answer; "%1" stands for the server's endpoint.
    void failedAnswers_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const int failed = int(Kind::failed);
        const QString generic = "The on-device model couldn't complete this request. ";
        QTest::newRow("missing property") << QByteArray(R"({"title": ["a"]})") << 200 << "stop" << false
                                          << failed << generic + "Its answer lacks the “tags” asked for.";
        QTest::newRow("wrong type") << QByteArray(R"({"tags": "a, b"})") << 200 << "stop" << false << failed
                                    << generic + "Its answer's “tags” isn't of the type asked for.";
        QTest::newRow("wrong item type")
            << QByteArray(R"({"tags": ["a", 2]})") << 200 << "stop" << false << failed
            << generic + "Its answer's “tags” isn't of the type asked for.";
        QTest::newRow("malformed") << QByteArray(R"({"tags": ["a")") << 200 << "stop" << false << failed
                                   << generic + "Its answer isn't valid JSON.";
        QTest::newRow("not an object") << QByteArray(R"(["a"])") << 200 << "stop" << false << failed
                                       << generic + "Its answer lacks the “tags” asked for.";
        QTest::newRow("deep") << QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') << 200 << "stop"
                              << false << failed << generic + "Its answer nests deeper than 64 levels.";
        QTest::newRow("deep reply") << QByteArray(100, '[') + QByteArray(100, ']') << 200 << "" << true
                                    << failed << generic + "Its answer nests deeper than 64 levels.";
        QTest::newRow("not UTF-8") << QByteArray("{\"choices\": [\"\xff\xfe\"]}") << 200 << "" << true
                                   << failed << generic + "Its answer isn't valid UTF-8 text.";
        QTest::newRow("context") << QByteArray() << 400 << "" << false << int(Kind::contextTooLong)
                                 << "This document is too long for one pass — try a shorter selection.";
        QTest::newRow("content filter")
            << QByteArray(R"({"tags": []})") << 200 << "content_filter" << false << int(Kind::guardrail)
            << "The on-device model declined this content (safety guardrails).";
        QTest::newRow("server error") << QByteArray() << 500 << "" << false << failed
                                      << generic + "The server at %1 answered with HTTP status 500.";
        QTest::newRow("redirect") << QByteArray() << 302 << "" << false << failed
                                  << generic +
                                         "The server at %1 answered with a redirect (HTTP 302), which "
                                         "isn't followed.";
    }
    void failedAnswers() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, finish);
        QFETCH(bool, raw);
        QFETCH(int, kind);
        QFETCH(QString, message);
        FakeModelServer server;
        if (raw)
            server.queue(Reply::json(content, status));
        else if (status == 200)
            server.queue(Reply::chat(QString::fromUtf8(content), finish));
        else
            server.queue(Reply::json(
                R"({"error":{"message":"the request exceeds the available context size"}})", status));
        const LanguageModelService service(settingsFor(server));
        try {
            service.generateStringList("Tag this.", "You tag.", kTags);
            QFAIL("the answer was taken");
        } catch (const LanguageModelError& error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.message(), message.contains("%1") ? message.arg(server.endpoint()) : message);
        }
    }

    // A server that stopped between the check and the request.
    void refusedConnectionSaysSo() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        LanguageModelSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
        closed.close();
        try {
            LanguageModelService(settings).generateText("x", "y");
            QFAIL("a request to a closed port returned");
        } catch (const LanguageModelError& error) {
            QCOMPARE(error.message(), "The on-device model couldn't complete this request. The server at " +
                                          settings.endpoint + " refused the connection.");
        }
    }

    void refusalIsGuardrail() {
        FakeModelServer server;
        server.queue(Reply::json(
            R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"No."},"finish_reason":"stop"}]})"));
        try {
            LanguageModelService(settingsFor(server)).generateText("x", "y");
            QFAIL("a refusal was taken as an answer");
        } catch (const LanguageModelError& error) {
            QCOMPARE(error.kind(), Kind::guardrail);
        }
    }

    // A server that never answers holds a request no longer than the timeout.
    void hangEndsAtTimeout() {
        FakeModelServer server;
        server.queue(Reply::hang());
        LanguageModelSettings settings = settingsFor(server);
        settings.timeoutSeconds = 2;
        QElapsedTimer clock;
        clock.start();
        try {
            LanguageModelService(settings).generateText("x", "y");
            QFAIL("a hung request returned");
        } catch (const LanguageModelError& error) {
            QCOMPARE(error.kind(), Kind::timedOut);
            QCOMPARE(error.message(), QString("The on-device model couldn't complete this request. It didn't "
                                              "answer within 2 seconds."));
        }
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY(server.waitForClosedUnanswered(1));
    }

    // An endless answer is cut at the cap: memory stays near the cap, not the answer's size.
    void floodIsCut() {
        FakeModelServer server;
        server.queue(Reply::flood(100'000'000));
        const qint64 before = peakResidentKiB();
        try {
            LanguageModelService(settingsFor(server)).generateText("x", "y");
            QFAIL("a 100 MB answer was read");
        } catch (const LanguageModelError& error) {
            QCOMPARE(error.kind(), Kind::failed);
            QCOMPARE(error.message(),
                     QString("The on-device model couldn't complete this request. Its answer "
                             "was larger than 8 MiB."));
        }
        const qint64 grown = peakResidentKiB() - before;
        QVERIFY2(before > 0 && grown < 100 * 1024, qPrintable(QString::number(grown)));
        QVERIFY(server.waitForClosedUnanswered(1));
    }

    // Stopping a run closes the connection of its request at once.
    void cancelClosesTheSocket() {
        FakeModelServer server;
        server.queue(Reply::hang());
        std::atomic_bool stop = false;
        std::atomic_int kind = -1;
        std::thread request([&] {
            try {
                LanguageModelService(settingsFor(server)).generateText("x", "y", [&] { return stop.load(); });
            } catch (const LanguageModelError& error) {
                kind = int(error.kind());
            }
        });
        QVERIFY(server.waitForRequests(1));
        stop = true;
        QVERIFY(server.waitForClosedUnanswered(1));
        request.join();
        QCOMPARE(kind.load(), int(Kind::cancelled));
    }

    // Requests beyond the setting's number wait their turn instead of reaching the server.
    void parallelRequestsQueue() {
        FakeModelServer server;
        std::atomic_bool stop = false;
        server.setHandler([](const FakeModelServer::Request& request) {
            return request.body.contains("first") ? Reply::hang() : Reply::chat("done");
        });
        const LanguageModelService service(settingsFor(server));
        std::thread first([&] {
            try {
                service.generateText("first", "", [&] { return stop.load(); });
            } catch (const LanguageModelError&) {
            }
        });
        QVERIFY(server.waitForRequests(1));
        QString second;
        std::thread other([&] { second = service.generateText("second", ""); });
        // The second request cannot reach the server while the first holds the only turn.
        stop = true;
        QVERIFY(server.waitForRequests(2));
        other.join();
        first.join();
        QCOMPARE(second, QString("done"));
        QCOMPARE(server.mostOpenAtOnce(), 1);
    }

    void embeddingsInBatches() {
        FakeModelServer server;
        server.setHandler([](const FakeModelServer::Request& request) {
            const QJsonArray input = request.json()["input"].toArray();
            QJsonArray data;
            // In reverse, so that the order comes from the indexes.
            for (int i = int(input.size()) - 1; i >= 0; --i)
                data.append(QJsonObject{{"index", i},
                                        {"embedding", QJsonArray{double(input[i].toString().size()), 1}}});
            return Reply::json(QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
        });
        LanguageModelSettings settings = settingsFor(server);
        settings.embeddingModel = "embed";
        QStringList texts;
        for (int i = 0; i < 70; ++i) texts.append(QString(i, u'x'));
        const QList<QList<float>> vectors = LanguageModelService(settings).embeddings(texts);
        QCOMPARE(vectors.size(), 70);
        for (int i = 0; i < 70; ++i) QCOMPARE(vectors[i], (QList<float>{float(i), 1}));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests()[0].json()["input"].toArray().size(), 64);
        QCOMPARE(server.requests()[0].json()["model"].toString(), QString("embed"));
    }

    // Warming asks for one token only when a model is set up and listed; otherwise it sends at
    // most the availability check, and it never throws, whatever the server says.
    void prewarm_data() {
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<int>("modelsStatus");
        QTest::addColumn<int>("chatStatus");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("available") << true << 200 << 200
                                   << QStringList{"GET /v1/models", "POST /v1/chat/completions"};
        QTest::newRow("warming fails")
            << true << 200 << 500 << QStringList{"GET /v1/models", "POST /v1/chat/completions"};
        QTest::newRow("loading") << true << 503 << 200 << QStringList{"GET /v1/models"};
        QTest::newRow("not set up") << false << 200 << 200 << QStringList{};
    }
    void prewarm() {
        QFETCH(bool, setUp);
        QFETCH(int, modelsStatus);
        QFETCH(int, chatStatus);
        QFETCH(QStringList, sent);
        FakeModelServer server;
        server.setHandler([=](const FakeModelServer::Request& request) {
            if (request.method == "GET")
                return modelsStatus == 200 ? Reply::models({"tiny"}) : Reply::json("{}", modelsStatus);
            return chatStatus == 200 ? Reply::chat("Hi") : Reply::json("{}", chatStatus);
        });
        LanguageModelSettings settings = settingsFor(server);
        if (!setUp) settings.endpoint.clear();
        LanguageModelService(settings).prewarm();
        QStringList requests;
        for (const auto& request : server.requests())
            requests.append(QString::fromUtf8(request.method + ' ' + request.path));
        QCOMPARE(requests, sent);
        if (sent.size() == 2) QCOMPARE(server.requests()[1].json()["max_tokens"].toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(LanguageModelTest)
#include "tst_languagemodel.moc"
