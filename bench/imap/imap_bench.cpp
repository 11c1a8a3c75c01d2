// Reading a folder: how close our session and our window come to the wire limit.
//
//   bl_imap_bench [--n 5000] [--rtt "0 20"] [--depth D] [--runs 1]
//
// Starts the test Dovecot, fills INBOX with N generated messages, and for each round trip (through a
// delaying proxy on loopback) times, each in a fresh child process so that peak memory is its own:
//   wire     one FETCH 1:N (BODY.PEEK[]) read and discarded
//   depth1   our session, read-ahead off (one round trip per message)
//   session  our session with read-ahead, events and error log
//   window   "Get All Emails" through the main window, offscreen, until the list holds N rows
#include "Corpus.h"
#include "DovecotServer.h"
#include "MessageBoxes.h"
#include "Platform.h"
#include "app/Form1.h"
#include "clsChilkatIMAP.h"
#include "list/EmailCollection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

struct Target {
    QString host;
    quint16 port = 0;
    QString caFile, user, password;
    int n = 0;
    int depth = 0;
};

long PeakRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

long CurrentRssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Measures the longest stretch without a turn of the event loop: a zero timer fires at every turn.
class TurnWatch : public QObject {
public:
    TurnWatch() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0)
                maxGapNs_ = std::max(maxGapNs_, now - last_);
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = -1;
        maxGapNs_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double maxGapMs() const { return maxGapNs_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 maxGapNs_ = 0;
};

// One bulk FETCH over raw TLS, answers read in big chunks and thrown away.
QJsonObject RunWire(const Target& t) {
    QSslSocket socket;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    auto cas = conf.caCertificates();
    cas += QSslCertificate::fromPath(t.caFile);
    conf.setCaCertificates(cas);
    socket.setSslConfiguration(conf);
    QElapsedTimer timer;
    timer.start();
    socket.connectToHostEncrypted(t.host, t.port, QStringLiteral("localhost"));
    if (!socket.waitForEncrypted(30000))
        return {{"error", socket.errorString()}};
    QByteArray tail;
    qint64 bytes = 0;
    auto waitFor = [&](const QByteArray& tagged) {
        tail.clear();
        while (true) {
            if (!socket.waitForReadyRead(60000))
                return false;
            const QByteArray chunk = socket.readAll();
            bytes += chunk.size();
            tail = (tail + chunk).right(4096);
            if (tail.contains("\r\n" + tagged) || tail.startsWith(tagged))
                return true;
        }
    };
    auto quoted = [](QString s) { return '"' + s.replace('\\', "\\\\").replace('"', "\\\"").toUtf8() + '"'; };
    waitFor("* OK");
    socket.write("w1 LOGIN " + quoted(t.user) + ' ' + quoted(t.password) + "\r\n");
    if (!waitFor("w1 OK"))
        return {{"error", "login"}};
    socket.write("w2 SELECT INBOX\r\n");
    waitFor("w2 OK");
    socket.write("w3 FETCH 1:" + QByteArray::number(t.n) + " (BODY.PEEK[])\r\n");
    if (!waitFor("w3 OK"))
        return {{"error", "fetch"}};
    const double secs = timer.nsecsElapsed() / 1e9;
    socket.write("w4 LOGOUT\r\n");
    socket.waitForBytesWritten(1000);
    return {{"seconds", secs}, {"messages", t.n}, {"bytes", double(bytes)}};
}

std::shared_ptr<clsChilkatIMAP> NewSession(const Target& t, const std::shared_ptr<ImapComponent>& component) {
    auto s = std::make_shared<clsChilkatIMAP>();
    s->setChilkatIMAPObject(component);
    s->setSSL(true);
    s->setPORT(t.port);
    s->setIMAPServer(t.host);
    s->setUsername(t.user);
    s->setPassword(t.password);
    return s;
}

QJsonObject RunSession(const Target& t, int depth) {
    auto component = std::make_shared<ImapComponent>();
    component->setReadAheadDepth(depth);
    auto session = NewSession(t, component);
    int events = 0;
    qint64 textUnits = 0;
    QObject::connect(session.get(), &clsChilkatIMAP::MailExtractListing, session.get(),
                     [&](const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
                         const QString& f, const QString& g, int) {
                         ++events;
                         textUnits += a.size() + b.size() + c.size() + d.size() + e.size() + f.size() + g.size();
                         DoEvents();
                     });
    const long idle = CurrentRssKb();
    QElapsedTimer timer;
    timer.start();
    if (!session->Connect())
        return {{"error", "connect"}};
    const int total = session->GetTotalMessage(QStringLiteral("Inbox"));
    session->setCurrentLocation(1);
    session->setMaxRecord(total);
    session->StartMailExtraction(QStringLiteral("Inbox"));
    const double secs = timer.nsecsElapsed() / 1e9;
    return {{"seconds", secs}, {"messages", events}, {"idle_kb", double(idle)},
            {"text_bytes", double(textUnits * 2)}, {"depth", component->readAheadDepth()}};
}

QJsonObject RunWindow(const Target& t) {
    qputenv("BRACKENLOOM_IMAP_SERVER", QStringLiteral("%1:%2").arg(t.host).arg(t.port).toUtf8());
    qputenv("BRACKENLOOM_CA_FILE", t.caFile.toUtf8());
    QStringList boxes;
    setMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return 1;
    });
    Form1 form;
    form.Form_Load();
    form.show();
    form.Text1->setText(t.user);
    form.Text2->setText(t.password);
    DoEvents();
    const long idle = CurrentRssKb();
    TurnWatch watch;
    QElapsedTimer timer;
    double secs = 0;
    QTimer::singleShot(0, &form, [&] {
        watch.start();
        timer.start();
        form.PushButton10_Click();
        secs = timer.nsecsElapsed() / 1e9;
        watch.stop();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    qint64 textUnits = 0;
    for (int i = 1; i <= form.ListView1->Count() && EmailCollection.Has(i); ++i) {
        const EmailRecord& r = EmailCollection(i);
        textUnits += r.s_From.size() + r.s_FromName.size() + r.s_FromAddress.size() + r.s_Subject.size() +
                     r.s_ReceivedDate.size() + r.s_PlainText.size() + r.s_HTMLText.size();
    }
    QJsonObject out{{"seconds", secs},          {"messages", form.ListView1->Count()},
                    {"idle_kb", double(idle)},  {"text_bytes", double(textUnits * 2)},
                    {"max_gap_ms", watch.maxGapMs()}};
    if (!boxes.isEmpty())
        out.insert("boxes", boxes.join(" | "));
    return out;
}

int Child(const QString& mode, const Target& t) {
    QTemporaryDir programFolder; // the error log goes here
    Platform::SetProgramFolder(programFolder.path());
    QJsonObject r;
    if (mode == "wire")
        r = RunWire(t);
    else if (mode == "depth1")
        r = RunSession(t, 1);
    else if (mode == "session")
        r = RunSession(t, t.depth > 0 ? t.depth : -1);
    else if (mode == "window")
        r = RunWindow(t);
    r.insert("peak_kb", double(PeakRssKb()));
    std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
    return r.contains("error") ? 1 : 0;
}

struct DelayProxy {
    QProcess process;
    quint16 port = 0;
    bool start(quint16 target, int rttMs) {
        QTcpServer probe; // a free port for the proxy
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(BL_BENCH_DIR "/delay_proxy.py"), QString::number(port), QString::number(target),
                       QString::number(rttMs / 2.0)});
        return process.waitForReadyRead(10000) && process.readAll().contains("ready");
    }
    ~DelayProxy() {
        process.kill();
        process.waitForFinished(3000);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("BRACKENLOOM_PING_HOST", "127.0.0.1"); // never a public host from a benchmark
    Platform::SetDraw([] { return 1; });          // and no web page
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({{"n", "messages", "N", "5000"},
                  {"rtt", "round trips in ms", "list", "0 20"},
                  {"depth", "read-ahead depth (default: the component's own)", "D", "0"},
                  {"modes", "what to time", "list", "wire depth1 session window"},
                  {"child", "internal", "mode"},
                  {"host", "internal", "h"},
                  {"port", "internal", "p"},
                  {"ca", "internal", "f"},
                  {"user", "internal", "u"},
                  {"password", "internal", "p"}});
    p.process(app);
    Target t;
    t.n = p.value("n").toInt();
    t.depth = p.value("depth").toInt();
    if (p.isSet("child")) {
        t.host = p.value("host");
        t.port = p.value("port").toUShort();
        t.caFile = p.value("ca");
        t.user = p.value("user");
        t.password = p.value("password");
        return Child(p.value("child"), t);
    }

    DovecotServer server;
    QString error;
    std::fprintf(stderr, "starting Dovecot and filling INBOX with %d messages...\n", t.n);
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start Dovecot: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer fill;
    fill.start();
    if (!server.append(QStringLiteral("INBOX"), Corpus::GeneratedRange(1, t.n), &error)) {
        std::fprintf(stderr, "cannot fill INBOX: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "filled in %.1f s\n", fill.elapsed() / 1000.0);
    t.host = server.host();
    t.caFile = server.caFile();
    t.user = server.user();
    t.password = server.password();

    std::printf("%6s %4s %-8s %9s %9s %8s %9s %9s %10s  %s\n", "N", "RTT", "client", "seconds", "msg/s", "x wire",
                "peak MB", "idle MB", "text MB", "longest loop gap / notes");
    const QStringList modes = p.value("modes").split(' ', Qt::SkipEmptyParts);
    for (const QString& rttText : p.value("rtt").split(' ', Qt::SkipEmptyParts)) {
        const int rtt = rttText.toInt();
        DelayProxy proxy;
        t.port = server.port();
        if (rtt > 0) {
            if (!proxy.start(server.port(), rtt)) {
                std::fprintf(stderr, "cannot start the delay proxy\n");
                return 1;
            }
            t.port = proxy.port;
        }
        double wireSeconds = 0;
        for (const QString& mode : modes) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--child", mode, "--n", QString::number(t.n), "--depth", QString::number(t.depth), "--host",
                         t.host, "--port", QString::number(t.port), "--ca", t.caFile, "--user", t.user,
                         "--password", t.password});
            child.waitForFinished(-1);
            const QJsonObject r = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
            const double secs = r.value("seconds").toDouble();
            if (mode == "wire")
                wireSeconds = secs;
            QString notes = r.value("error").toString();
            if (r.contains("max_gap_ms"))
                notes += QStringLiteral("%1 ms").arg(r.value("max_gap_ms").toDouble(), 0, 'f', 1);
            if (r.contains("depth"))
                notes += QStringLiteral("depth %1").arg(r.value("depth").toInt());
            if (r.contains("boxes"))
                notes += QStringLiteral(" boxes: ") + r.value("boxes").toString();
            if (r.value("messages").toInt() != t.n)
                notes += QStringLiteral(" (%1 messages!)").arg(r.value("messages").toInt());
            std::printf("%6d %4d %-8s %9.2f %9.0f %8.2f %9.1f %9.1f %10.1f  %s\n", t.n, rtt, qPrintable(mode), secs,
                        secs > 0 ? t.n / secs : 0.0, wireSeconds > 0 ? secs / wireSeconds : 0.0,
                        r.value("peak_kb").toDouble() / 1024.0, r.value("idle_kb").toDouble() / 1024.0,
                        r.value("text_bytes").toDouble() / 1e6, qPrintable(notes));
            std::fflush(stdout);
        }
    }
    return 0;
}
