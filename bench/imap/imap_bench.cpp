// Reading a folder: how close our session and our window come to the wire limit.
//
//   bl_imap_bench [--n 5000] [--rtt "0 20"] [--depth "D ..."] [--ahead-bytes B] [--runs R] [--modes "..."]
//                 [--display :N]
//   bl_imap_bench --n 2000 --rtt 0 --serve     (server only, to profile one mode by hand)
//
// Starts the test Dovecot, fills INBOX with N generated messages, and for each round trip (through a
// delaying proxy on loopback) times, each in a fresh child process so that peak memory is its own:
//   wire     one FETCH 1:N (BODY.PEEK[]) read and discarded (only literal lengths are parsed)
//   depth1   our session, read-ahead off (one round trip per message)
//   session  our session with read-ahead, events and error log (once per --depth value)
//   window   "Get All Emails" through the main window, offscreen, until the list holds N rows
//   xcb      the same on a real X display (--display, default $DISPLAY; scripts/bench starts an Xvfb),
//            drawn by that X server; a default mode only when a display is given
//   stop     "Get All Emails", then its Stop click once a quarter of the rows are listed
// Every clock runs from before the connection to the last message. Each child checks what it read
// (messages, order, log entries, body bytes) and the driver flags any run that read less. The notes
// of each row also give the CPU time the others spent during that child's run (Dovecot with all its
// processes, the delay proxy, the X server), since on a small machine they share the cores with us.
#include "Corpus.h"
#include "DovecotServer.h"
#include "MessageBoxes.h"
#include "Platform.h"
#include "Form1.h"
#include "clsChilkatIMAP.h"
#include "EmailCollection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Target {
    QString host;
    quint16 port = 0;
    QString caFile, user, password;
    int n = 0;
    int depth = 0;          // 0: the component's own
    qint64 aheadBytes = -1; // read-ahead byte bound; -1: the component's own
};

// Peak resident size of this process image. (getrusage's ru_maxrss would also count the driver's
// size at fork, which execve keeps; VmHWM starts afresh with the new image.)
long PeakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

long CurrentRssKb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// CPU seconds used so far by this process's threads of the given name (the decoding thread).
double ThreadCpuSeconds(const QByteArray& name) {
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the parenthesised name: state is field 3, utime 14 and stime 15.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            total += (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// CPU time of this process alone (all threads): steadier than the clock on a busy machine.
double ProcessCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Pages the kernel had to supply this process, by a fault or populated on request. Text kept for the
// list can only come from new pages, and on a virtual machine each is dear.
double NewPages() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_minflt);
}

// What this machine charges in CPU for a page new to a process, first written by a fault. It varies a
// great deal between machines, and the window needs a page for every 4 KB of text it keeps.
double NewPageMicroseconds() {
    const std::size_t bytes = 64u << 20, page = std::size_t(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return 0;
    const double before = ProcessCpuSeconds();
    for (std::size_t k = 0; k < bytes; k += page)
        static_cast<volatile char*>(p)[k] = 1;
    const double micros = (ProcessCpuSeconds() - before) * 1e6 / double(bytes / page);
    munmap(p, bytes);
    return micros;
}

// Idle size: after start-up, with free heap pages handed back, so growth is what reading adds.
long IdleRssKb() {
    malloc_trim(0);
    return CurrentRssKb();
}

// The longest stretch without a turn of the event loop. A 2 ms timer is due at every turn that comes
// at least 2 ms after the last; a turn that is late shows as a long gap. (A zero timer would keep the
// loop from ever sleeping and slow down what we measure.) On a busy machine a gap can also be time
// the process was not scheduled at all, so the CPU time this thread used inside each gap is kept too:
// the longest "busy" gap is what our own code held the loop for.
class TurnWatch : public QObject {
public:
    TurnWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { mark(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        lastCpu_ = ThreadCpuNs();
        maxGapNs_ = maxBusyNs_ = 0;
        timer_.start();
    }
    void stop() {
        mark();
        timer_.stop();
    }
    double maxGapMs() const { return maxGapNs_ / 1e6; }
    double maxGapAtS() const { return maxGapAtNs_ / 1e9; }
    double maxBusyMs() const { return maxBusyNs_ / 1e6; }
    double maxBusyAtS() const { return maxBusyAtNs_ / 1e9; }

private:
    static qint64 ThreadCpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void mark() {
        const qint64 now = clock_.nsecsElapsed(), cpu = ThreadCpuNs();
        if (now - last_ > maxGapNs_) {
            maxGapNs_ = now - last_;
            maxGapAtNs_ = now;
        }
        if (cpu - lastCpu_ > maxBusyNs_) {
            maxBusyNs_ = cpu - lastCpu_;
            maxBusyAtNs_ = now;
        }
        last_ = now;
        lastCpu_ = cpu;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, lastCpu_ = 0;
    qint64 maxGapNs_ = 0, maxGapAtNs_ = 0;
    qint64 maxBusyNs_ = 0, maxBusyAtNs_ = 0;
};

// Counts the paint events the widgets get: how often the window redraws while it reads.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Reads IMAP answers as they stream by: whole lines are looked at, literals are counted and skipped.
class AnswerScanner {
public:
    // Feeds received bytes; true once the tagged line of `tag` has arrived.
    bool feed(const char* p, qsizetype n, const QByteArray& tag) {
        while (n > 0) {
            if (skip_ > 0) {
                const qsizetype take = std::min<qint64>(skip_, n);
                skip_ -= take;
                p += take;
                n -= take;
                continue;
            }
            const char* eol = static_cast<const char*>(memchr(p, '\n', size_t(n)));
            if (!eol) {
                line_.append(p, n);
                return false;
            }
            line_.append(p, eol - p + 1);
            n -= eol - p + 1;
            p = eol + 1;
            const QByteArray line = line_.trimmed();
            line_.clear();
            if (line.endsWith('}')) {
                const qsizetype open = line.lastIndexOf('{');
                skip_ = line.mid(open + 1, line.size() - open - 2).toLongLong();
                if (line.startsWith("* ") && line.contains(" FETCH ")) {
                    ++literals;
                    literalBytes += skip_;
                }
            } else if (line.startsWith(tag + ' ')) {
                tagged = line;
                return true;
            }
        }
        return false;
    }
    int literals = 0;
    qint64 literalBytes = 0;
    QByteArray tagged;

private:
    QByteArray line_;
    qint64 skip_ = 0;
};

// One bulk FETCH over raw TLS, answers read in big chunks and thrown away.
QJsonObject RunWire(const Target& t) {
    QSslSocket socket;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromPath(t.caFile));
    socket.setSslConfiguration(conf);
    socket.setReadBufferSize(4 << 20); // read as it comes, not the whole folder into memory
    std::vector<char> buf(1 << 20);
    qint64 bytes = 0;
    AnswerScanner scan;
    QElapsedTimer timer;
    double first = -1; // seconds to the first message's first bytes
    int literalsBefore = 0;
    auto waitFor = [&](const QByteArray& tag) {
        scan.tagged.clear();
        while (true) {
            while (socket.bytesAvailable() > 0) {
                const qint64 got = socket.read(buf.data(), qint64(buf.size()));
                if (got <= 0)
                    break;
                bytes += got;
                const bool done = scan.feed(buf.data(), got, tag);
                if (first < 0 && tag == "w3" && scan.literals > literalsBefore)
                    first = timer.nsecsElapsed() / 1e9;
                if (done)
                    return scan.tagged.startsWith(tag + " OK");
            }
            if (!socket.waitForReadyRead(60000))
                return false;
        }
    };
    auto quoted = [](QString s) { return '"' + s.replace('\\', "\\\\").replace('"', "\\\"").toUtf8() + '"'; };

    timer.start();
    const double cpuAtStart = ProcessCpuSeconds();
    socket.connectToHostEncrypted(t.host, t.port, QStringLiteral("localhost"));
    if (!socket.waitForEncrypted(30000))
        return {{"error", socket.errorString()}};
    socket.write("w1 LOGIN " + quoted(t.user) + ' ' + quoted(t.password) + "\r\n");
    if (!waitFor("w1"))
        return {{"error", "login"}};
    socket.write("w2 SELECT INBOX\r\n");
    if (!waitFor("w2"))
        return {{"error", "select"}};
    const int before = literalsBefore = scan.literals;
    const qint64 bodyBefore = scan.literalBytes;
    socket.write("w3 FETCH 1:" + QByteArray::number(t.n) + " (BODY.PEEK[])\r\n");
    if (!waitFor("w3"))
        return {{"error", "fetch: " + QString::fromUtf8(scan.tagged)}};
    const double secs = timer.nsecsElapsed() / 1e9;
    const double clockCpu = ProcessCpuSeconds() - cpuAtStart;
    socket.write("w4 LOGOUT\r\n");
    socket.waitForBytesWritten(1000);
    return {{"seconds", secs},
            {"first_s", first},
            {"clock_cpu_s", clockCpu},
            {"messages", scan.literals - before},
            {"body_bytes", double(scan.literalBytes - bodyBefore)},
            {"bytes", double(bytes)}};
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

// Error-log entries written so far (each ends with a rule of asterisks).
int LogEntries() {
    QFile f(ProgramPath(QStringLiteral("errorlog.txt")));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count(QByteArray(52, '*') + "\r\n"));
}

// The session as the window drives it (connect, count, read), without the window.
QJsonObject RunSession(const Target& t, int depth) {
    auto component = std::make_shared<ImapComponent>();
    if (depth > 0)
        component->tuning().depth = depth;
    if (t.aheadBytes >= 0)
        component->tuning().bufferLimit = t.aheadBytes;
    auto session = NewSession(t, component);
    int events = 0;
    bool inOrder = true;
    qint64 textUnits = 0;
    QElapsedTimer timer;
    double first = -1; // seconds to the first message listed
    QObject::connect(session.get(), &clsChilkatIMAP::MailExtractListing, session.get(),
                     [&](const QString& a, const QString& b, const QString& c, const QString& d,
                         const QString& e, const QString& f, const QString& g, int uID) {
                         if (++events == 1)
                             first = timer.nsecsElapsed() / 1e9;
                         inOrder = inOrder && uID == events;
                         textUnits +=
                             a.size() + b.size() + c.size() + d.size() + e.size() + f.size() + g.size();
                         DoEvents();
                     });
    const long idle = IdleRssKb();
    TurnWatch watch;
    double secs = 0;
    double decodeCpu = 0;
    double clockCpu = 0;
    QString error;
    QTimer::singleShot(0, [&] {
        watch.start();
        timer.start();
        clockCpu = ProcessCpuSeconds();
        try {
            if (!session->Connect()) {
                error = QStringLiteral("connect");
            } else {
                const int total = session->GetTotalMessage(QStringLiteral("Inbox"));
                session->setCurrentLocation(1);
                session->setMaxRecord(total);
                session->StartMailExtraction(QStringLiteral("Inbox"));
            }
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("reading failed");
        }
        secs = timer.nsecsElapsed() / 1e9;
        decodeCpu = ThreadCpuSeconds("mail-decode");
        clockCpu = ProcessCpuSeconds() - clockCpu;
        watch.stop();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QJsonObject out{{"seconds", secs},
                    {"first_s", first},
                    {"decode_cpu_s", decodeCpu},
                    {"clock_cpu_s", clockCpu},
                    {"messages", events},
                    {"in_order", inOrder},
                    {"log_entries", LogEntries()},
                    {"idle_kb", double(idle)},
                    {"text_bytes", double(textUnits * 2)},
                    {"depth", component->tuning().depth},
                    {"fetches_sent", component->tuning().stats.fetchesSent},
                    {"peak_buffered", double(component->tuning().stats.peakBuffered)},
                    {"max_gap_ms", watch.maxGapMs()},
                    {"max_gap_at_s", watch.maxGapAtS()},
                    {"max_busy_ms", watch.maxBusyMs()},
                    {"max_busy_at_s", watch.maxBusyAtS()}};
    if (!error.isEmpty())
        out.insert("error", error);
    return out;
}

// Shows the window and waits until the platform has mapped and exposed it: on a real X server that
// takes round trips to the server, and a click before it would time a window that draws nothing.
bool ShowExposed(QWidget& window, int timeoutMs) {
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        DoEvents();
        QThread::msleep(2);
    }
    DoEvents(); // its first paint
    return true;
}

// "Get All Emails" through the window, on the platform the process was started with (offscreen, or
// xcb on a real display); with stopAt > 0 its Stop is clicked at the first yield after that many rows
// are listed.
QJsonObject RunWindow(const Target& t, int stopAt) {
    qputenv("BRACKENLOOM_IMAP_SERVER", QStringLiteral("%1:%2").arg(t.host).arg(t.port).toUtf8());
    QStringList boxes;
    setMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return 1;
    });
    Platform::SetWait([](double) {}); // no start-screen pause
    Form1 form;
    form.Form_Load();
    if (!ShowExposed(form, 20000))
        return {{"error", "the window was not exposed within 20 s on " + QGuiApplication::platformName()}};
    form.Text1->setText(t.user);
    form.Text2->setText(t.password);
    if (t.depth > 0)
        form.ChilkatImap1->tuning().depth = t.depth;
    if (t.aheadBytes >= 0)
        form.ChilkatImap1->tuning().bufferLimit = t.aheadBytes;
    DoEvents();
    boxes.clear(); // start-up's notices (no spreadsheet program here) are not the reading's
    const long idle = IdleRssKb();
    TurnWatch watch;
    QElapsedTimer timer;
    double secs = 0;
    double decodeCpu = 0;
    double clockCpu = 0;
    qint64 stopClickNs = -1;
    int rowsAtStop = 0;
    PaintCounter paintCounter;
    qApp->installEventFilter(&paintCounter);
    double first = -1; // seconds from the click to the first row
    QObject::connect(form.ListView1->model(), &QAbstractItemModel::rowsInserted, &form, [&] {
        if (first < 0)
            first = timer.nsecsElapsed() / 1e9;
    });
    if (stopAt > 0) {
        QObject::connect(form.ListView1->model(), &QAbstractItemModel::rowsInserted, &form, [&] {
            if (stopClickNs < 0 && form.ListView1->Count() >= stopAt) {
                stopClickNs = 0;
                QTimer::singleShot(0, &form, [&] { // arrives at the next yield, like a click
                    stopClickNs = timer.nsecsElapsed();
                    rowsAtStop = form.ListView1->Count();
                    form.PushButton10_Click();
                });
            }
        });
    }
    QTimer::singleShot(0, &form, [&] {
        watch.start();
        timer.start();
        clockCpu = ProcessCpuSeconds();
        form.PushButton10_Click();
        secs = timer.nsecsElapsed() / 1e9;
        decodeCpu = ThreadCpuSeconds("mail-decode");
        clockCpu = ProcessCpuSeconds() - clockCpu;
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
    QJsonObject out{{"seconds", secs},
                    {"first_s", first},
                    {"decode_cpu_s", decodeCpu},
                    {"clock_cpu_s", clockCpu},
                    {"messages", form.ListView1->Count()},
                    {"log_entries", LogEntries()},
                    {"idle_kb", double(idle)},
                    {"text_bytes", double(textUnits * 2)},
                    {"depth", form.ChilkatImap1->tuning().depth},
                    {"max_gap_ms", watch.maxGapMs()},
                    {"max_gap_at_s", watch.maxGapAtS()},
                    {"max_busy_ms", watch.maxBusyMs()},
                    {"max_busy_at_s", watch.maxBusyAtS()},
                    {"paints", paintCounter.paints},
                    {"platform", QGuiApplication::platformName()}};
    if (stopAt > 0) {
        out.insert("stop_s", stopClickNs > 0 ? secs - stopClickNs / 1e9 : -1.0);
        out.insert("rows_after_stop", form.ListView1->Count() - rowsAtStop);
    }
    if (!boxes.isEmpty())
        out.insert("boxes", boxes.join(QStringLiteral(" | ")));
    return out;
}

int Child(const QString& mode, const Target& t) {
    QTemporaryDir programFolder; // the error log goes here
    QTemporaryDir config;        // and the window's saved settings here
    Platform::SetProgramFolder(programFolder.path());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("BRACKENLOOM_CA_FILE", t.caFile.toUtf8()); // the throw-away CA of the test server
    QStringList boxes;
    setMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes << r.text;
        return 1;
    });
    QJsonObject r;
    if (mode == "wire")
        r = RunWire(t);
    else if (mode == "depth1")
        r = RunSession(t, 1);
    else if (mode == "session")
        r = RunSession(t, t.depth);
    else if (mode == "window")
        r = RunWindow(t, 0);
    else if (mode == "xcb" && QGuiApplication::platformName() != "xcb")
        r = {{"error", "xcb mode on the " + QGuiApplication::platformName() + " platform"}};
    else if (mode == "xcb")
        r = RunWindow(t, 0);
    else if (mode == "stop")
        r = RunWindow(t, std::max(1, t.n / 4));
    else
        r = {{"error", "unknown mode " + mode}};
    if (!boxes.isEmpty() && !r.contains("boxes"))
        r.insert("boxes", boxes.join(QStringLiteral(" | ")));
    r.insert("peak_kb", double(PeakRssKb()));
    r.insert("cpu_s", ProcessCpuSeconds()); // start-up included
    r.insert("new_pages", NewPages());
    std::printf("%s\n", QJsonDocument(r).toJson(QJsonDocument::Compact).constData());
    return r.contains("error") ? 1 : 0;
}

struct DelayProxy {
    QProcess process;
    quint16 port = 0;
    bool start(quint16 target, double oneWayMs) {
        stop();
        QTcpServer probe; // a free port for the proxy
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(BL_BENCH_DIR "/delay_proxy.py"), QString::number(port),
                       QString::number(target), QString::number(oneWayMs, 'f', 3)});
        return process.waitForReadyRead(10000) && process.readAll().contains("ready");
    }
    void stop() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    ~DelayProxy() { stop(); }
};

// Round trip of one IMAP NOOP through the given port, best of a few, in ms.
double MeasureRtt(const Target& t) {
    QSslSocket s;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromPath(t.caFile));
    s.setSslConfiguration(conf);
    s.connectToHostEncrypted(t.host, t.port, QStringLiteral("localhost"));
    if (!s.waitForEncrypted(10000) || !s.waitForReadyRead(10000))
        return -1;
    s.readAll();
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        s.write("p" + QByteArray::number(i) + " NOOP\r\n");
        QByteArray got;
        while (!got.contains("p" + QByteArray::number(i) + " ")) {
            if (!s.waitForReadyRead(5000))
                return -1;
            got += s.readAll();
        }
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// CPU seconds (user + system) used so far by a process and all its descendants, or -1 if it is not
// running. Live processes are read from /proc; ended ones are in the totals of reaped children that
// each live parent keeps, so a Dovecot imap process that came and went still counts.
double TreeCpuSeconds(qint64 root) {
    if (root <= 0)
        return -1;
    QMap<qint64, QList<qint64>> children; // by parent
    QMap<qint64, double> ticks;           // own and reaped children's
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        QFile stat(proc.filePath(name + QStringLiteral("/stat")));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After the parenthesised name: ppid, then utime, stime, cutime, cstime (fields 14-17).
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 15)
            continue;
        children[f[1].toLongLong()].append(pid);
        ticks[pid] = f[11].toDouble() + f[12].toDouble() + f[13].toDouble() + f[14].toDouble();
    }
    if (!ticks.contains(root))
        return -1;
    double total = 0;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        total += ticks.value(pid);
        todo.append(children.value(pid));
    }
    return total / double(sysconf(_SC_CLK_TCK));
}

qint64 PidFromFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// The number of a display on this machine (":90", ":90.0", "unix:90"), or -1 for one elsewhere.
int LocalDisplayNumber(const QString& display) {
    const qsizetype colon = display.lastIndexOf(':');
    const QString host = display.left(std::max<qsizetype>(colon, 0));
    bool ok = false;
    const int n = display.mid(colon + 1).section('.', 0, 0).toInt(&ok);
    return colon >= 0 && ok && (host.isEmpty() || host == "unix") ? n : -1;
}

// The helpers whose CPU time is shown beside each row, with their process ids (0: not there).
struct Others {
    qint64 server = 0, proxy = 0, x = 0;
    QMap<QString, double> Cpu() const {
        return {{"server_cpu_s", TreeCpuSeconds(server)},
                {"proxy_cpu_s", TreeCpuSeconds(proxy)},
                {"x_cpu_s", TreeCpuSeconds(x)}};
    }
};

// Each run's figures of one row, by the child's JSON keys (and a few the driver adds).
struct Row {
    QString label;
    QJsonObject r; // the last run's answer, with the mode and depth asked for
    QMap<QString, QList<double>> runs;
    double Median(const QString& key) const {
        QList<double> v = runs.value(key);
        if (v.isEmpty())
            return 0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    std::unique_ptr<QTemporaryDir> runtimeDir; // Qt wants one; children inherit it
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", runtimeDir->path().toUtf8());
    }
    // The driver and every mode but xcb draw offscreen, whatever the caller's platform; a child gets
    // its platform from the driver (or from whoever starts one by hand).
    const bool isChild = std::any_of(argv + 1, argv + argc, [](const char* a) {
        return std::strcmp(a, "--child") == 0 || std::strncmp(a, "--child=", 8) == 0;
    });
    if (!isChild || !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    qputenv("BRACKENLOOM_PING_HOST", "127.0.0.1"); // never a public host from a benchmark
    Platform::SetDraw([] { return 1; });           // and no web page
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions(
        {{"n", "Messages in the folder.", "N", "5000"},
         {"rtt", "Round trips in ms, e.g. \"0 20\".", "list", "0 20"},
         {"depth", "Read-ahead depths for session (and depth for window/stop); 0: the component's own.",
          "list", "0"},
         {"modes",
          "What to time; default \"wire depth1 session window stop\", with xcb after window when a display "
          "is given.",
          "list"},
         {"display", "X display for the xcb mode (e.g. :90); default $DISPLAY.", "display",
          qEnvironmentVariable("DISPLAY")},
         {"ahead-bytes", "Read-ahead byte bound for session, window, stop; -1: the component's own.", "B",
          "-1"},
         {"runs", "Runs of each mode (median reported).", "R", "1"},
         {"child", "internal", "mode"},
         {"host", "internal", "h"},
         {"port", "internal", "p"},
         {"ca", "internal", "f"},
         {"user", "internal", "u"},
         {"password", "internal", "p"},
         {"serve", "Start and fill the server (and the proxy of the first --rtt), print how to run a mode "
                   "against it, wait for the end of standard input."}});
    p.process(app);
    Target t;
    t.n = p.value("n").toInt();
    if (p.isSet("child")) {
        t.depth = p.value("depth").toInt();
        t.aheadBytes = p.value("ahead-bytes").toLongLong();
        t.host = p.value("host");
        t.port = p.value("port").toUShort();
        t.caFile = p.value("ca");
        t.user = p.value("user");
        t.password = p.value("password");
        return Child(p.value("child"), t);
    }
    const QStringList depths = p.value("depth").split(' ', Qt::SkipEmptyParts);
    const QString display = p.value("display");
    const QStringList modes =
        (p.isSet("modes")
             ? p.value("modes")
             : QStringLiteral("wire depth1 session window%1 stop").arg(display.isEmpty() ? "" : " xcb"))
            .split(' ', Qt::SkipEmptyParts);
    const int runs = std::max(1, p.value("runs").toInt());
    if (t.n < 1 || depths.isEmpty() || modes.isEmpty()) {
        std::fprintf(stderr, "bad options\n");
        return 2;
    }
    Others others;
    if (modes.contains("xcb")) {
        if (display.isEmpty()) {
            std::fprintf(stderr, "the xcb mode needs an X display: --display :N, or DISPLAY set\n");
            return 2;
        }
        // A local display must have its server up; its lock file names the server's process.
        const int number = LocalDisplayNumber(display);
        if (number >= 0 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
            std::fprintf(stderr, "no X server on display %s\n", qPrintable(display));
            return 2;
        }
        if (number >= 0)
            others.x = PidFromFile(QStringLiteral("/tmp/.X%1-lock").arg(number));
    }

    DovecotServer server;
    QString error;
    std::fprintf(stderr, "starting Dovecot and filling INBOX with %d messages...\n", t.n);
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start Dovecot: %s\n", qPrintable(error));
        return 2;
    }
    QElapsedTimer fill;
    fill.start();
    qint64 corpusBytes = 0;
    {
        const QList<QByteArray> messages = Corpus::GeneratedRange(1, t.n);
        for (const QByteArray& m : messages)
            corpusBytes += m.size();
        if (!server.append(QStringLiteral("INBOX"), messages, &error)) {
            std::fprintf(stderr, "cannot fill INBOX: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (server.count(QStringLiteral("INBOX")) != t.n) {
        std::fprintf(stderr, "INBOX holds %d messages, not %d\n", server.count(QStringLiteral("INBOX")), t.n);
        return 2;
    }
    std::fprintf(stderr, "filled %.1f MB in %.1f s\n", corpusBytes / 1e6, fill.elapsed() / 1000.0);
    t.host = server.host();
    t.caFile = server.caFile();
    t.user = server.user();
    t.password = server.password();
    others.server = PidFromFile(server.dir() + QStringLiteral("/run/master.pid"));
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("N = %d messages, %.1f MB; load average %.1f %.1f %.1f; %d run(s) each%s\n", t.n,
                corpusBytes / 1e6, load[0], load[1], load[2], runs,
                modes.contains("xcb") ? qPrintable("; xcb on display " + display) : "");
    const double pageMicros = NewPageMicroseconds();
    std::printf("A page new to a process costs %.1f us of CPU here, written first by a fault\n", pageMicros);

    bool faulty = false, missed = false;
    QMap<int, QList<Row>> table; // by round trip
    for (const QString& rttText : p.value("rtt").split(' ', Qt::SkipEmptyParts)) {
        const int rtt = rttText.toInt();
        DelayProxy proxy;
        t.port = server.port();
        others.proxy = 0;
        if (rtt > 0) {
            if (!proxy.start(server.port(), rtt / 2.0)) {
                std::fprintf(stderr, "cannot start the delay proxy\n");
                return 2;
            }
            t.port = proxy.port;
            others.proxy = proxy.process.processId();
        }
        if (p.isSet("serve")) { // for profiling one mode by hand
            std::fprintf(
                stderr,
                "serving; run a mode with:\n  %s --child MODE --n %d --depth 0 --host %s --port %d "
                "--ca %s --user %s --password %s\n(for xcb, with QT_QPA_PLATFORM=xcb and DISPLAY set)\n"
                "close stdin (Ctrl-D) to stop\n",
                qPrintable(QCoreApplication::applicationFilePath()), t.n, qPrintable(t.host), t.port,
                qPrintable(t.caFile), qPrintable(t.user), qPrintable(t.password));
            QFile in;
            in.open(stdin, QIODevice::ReadOnly);
            in.readAll();
            return 0;
        }
        // The proxy's timers wake a little late, so the round trip is measured and shown.
        std::printf("\nRTT %d ms (NOOP round trip measured: %.1f ms)\n", rtt, MeasureRtt(t));
        std::printf("%-12s %8s %8s %7s %7s %8s %8s %8s  %s\n", "client", "seconds", "msg/s", "x wire",
                    "CPU s", "peak MB", "grow MB", "text MB", "notes");
        std::fflush(stdout);
        QList<Row>& rows = table[rtt];
        for (const QString& mode : modes)
            for (const QString& d : (mode == "session" ? depths : QStringList{depths.first()}))
                rows.append(
                    {mode == "session" && depths.size() > 1 ? QStringLiteral("session d%1").arg(d) : mode,
                     {{"mode", mode}, {"depth_arg", d}},
                     {}});
        for (int run = 0; run < runs; ++run) {
            for (Row& row : rows) {
                const QString mode = row.r.value("mode").toString();
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                if (mode == "xcb") {
                    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                    env.insert(QStringLiteral("DISPLAY"), display);
                    child.setProcessEnvironment(env);
                }
                Others watched = others; // the X server's time counts against the rows that draw there
                if (mode != "xcb")
                    watched.x = 0;
                const QMap<QString, double> before = watched.Cpu();
                child.start(QCoreApplication::applicationFilePath(),
                            {"--child", mode, "--n", QString::number(t.n), "--depth",
                             row.r.value("depth_arg").toString(), "--ahead-bytes", p.value("ahead-bytes"),
                             "--host", t.host, "--port", QString::number(t.port), "--ca", t.caFile, "--user",
                             t.user, "--password", t.password});
                child.waitForFinished(-1);
                const QMap<QString, double> after = watched.Cpu();
                QJsonObject r = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
                if (r.isEmpty())
                    r = {{"error", QStringLiteral("child ended with status %1").arg(child.exitCode())}};
                for (auto it = before.begin(); it != before.end(); ++it)
                    if (it.value() >= 0 && after.value(it.key()) >= 0)
                        r.insert(it.key(), after.value(it.key()) - it.value());
                if (r.contains("peak_kb") && r.contains("idle_kb"))
                    r.insert("grow_mb",
                             (r.value("peak_kb").toDouble() - r.value("idle_kb").toDouble()) / 1024.0);
                const double secs = r.value("seconds").toDouble();
                // What was read must be all of it, whatever the clock says.
                QStringList notes;
                if (r.contains("error"))
                    notes << "ERROR " + r.value("error").toString();
                const int expected = mode == "stop" ? -1 : t.n;
                if (expected > 0 && r.value("messages").toInt() != expected)
                    notes << QStringLiteral("READ %1 OF %2").arg(r.value("messages").toInt()).arg(t.n);
                if (mode == "wire" && qint64(r.value("body_bytes").toDouble()) != corpusBytes)
                    notes << QStringLiteral("BODY BYTES %1 != %2")
                                 .arg(qint64(r.value("body_bytes").toDouble()))
                                 .arg(corpusBytes);
                if (r.contains("in_order") && !r.value("in_order").toBool())
                    notes << "OUT OF ORDER";
                // One log entry per message read; after a Stop, the fetches it abandons are logged
                // too (counted in the notes, not a fault).
                const int logged = r.value("log_entries").toInt(), listed = r.value("messages").toInt();
                if (r.contains("log_entries") && logged != listed && mode != "stop")
                    notes << QStringLiteral("LOG %1 ENTRIES").arg(logged);
                if (!notes.isEmpty()) {
                    faulty = true;
                    row.r.insert("faulty", true);
                }
                if (mode == "wire")
                    notes << QStringLiteral("%1 MB bodies")
                                 .arg(r.value("body_bytes").toDouble() / 1e6, 0, 'f', 1);
                if (r.value("first_s").toDouble() > 0)
                    notes << QStringLiteral("first message at %1 s")
                                 .arg(r.value("first_s").toDouble(), 0, 'f', 3);
                if (r.contains("depth"))
                    notes << QStringLiteral("depth %1").arg(r.value("depth").toInt());
                if (r.value("decode_cpu_s").toDouble() > 0)
                    notes << QStringLiteral("decoding thread %1 CPU s")
                                 .arg(r.value("decode_cpu_s").toDouble(), 0, 'f', 2);
                QStringList host; // "server 0.85 CPU s, proxy 0.40, X 0.31"
                for (const auto& [key, name] :
                     {std::pair{"server_cpu_s", "server"}, {"proxy_cpu_s", "proxy"}, {"x_cpu_s", "X"}})
                    if (r.contains(key))
                        host << QStringLiteral("%1 %2%3")
                                    .arg(name)
                                    .arg(r.value(key).toDouble(), 0, 'f', 2)
                                    .arg(host.isEmpty() ? " CPU s" : "");
                if (!host.isEmpty())
                    notes << host.join(QStringLiteral(", "));
                if (r.contains("fetches_sent"))
                    notes << QStringLiteral("%1 FETCH, %2 MB ahead at most")
                                 .arg(r.value("fetches_sent").toInt())
                                 .arg(r.value("peak_buffered").toDouble() / 1e6, 0, 'f', 1);
                if (r.contains("max_gap_ms"))
                    notes << QStringLiteral("loop gap %1 ms at %2 s (busy %3 ms at %4 s)")
                                 .arg(r.value("max_gap_ms").toDouble(), 0, 'f', 1)
                                 .arg(r.value("max_gap_at_s").toDouble(), 0, 'f', 2)
                                 .arg(r.value("max_busy_ms").toDouble(), 0, 'f', 1)
                                 .arg(r.value("max_busy_at_s").toDouble(), 0, 'f', 2);
                if (r.contains("stop_s"))
                    notes << QStringLiteral("stop took %1 s, %2 rows after it")
                                 .arg(r.value("stop_s").toDouble(), 0, 'f', 3)
                                 .arg(r.value("rows_after_stop").toInt())
                          << QStringLiteral("%1 rows, %2 log entries").arg(listed).arg(logged);
                if (r.contains("paints"))
                    notes << QStringLiteral("%1 paint events").arg(r.value("paints").toInt());
                if (r.contains("boxes"))
                    notes << "boxes: " + r.value("boxes").toString();
                double wire = 0;
                for (const Row& w : rows)
                    if (w.label == "wire" && !w.runs.value("seconds").isEmpty())
                        wire = w.runs.value("seconds").last();
                std::printf(
                    "%-12s %8.2f %8.0f %7s %7.2f %8.1f %8s %8s  %s\n", qPrintable(row.label), secs,
                    secs > 0 && mode != "stop" ? t.n / secs : 0.0,
                    wire > 0 && mode != "stop" ? qPrintable(QString::number(secs / wire, 'f', 2)) : "-",
                    r.value("cpu_s").toDouble(), r.value("peak_kb").toDouble() / 1024.0,
                    r.contains("grow_mb") ? qPrintable(QString::number(r.value("grow_mb").toDouble(), 'f', 1))
                                          : "-",
                    r.contains("text_bytes")
                        ? qPrintable(QString::number(r.value("text_bytes").toDouble() / 1e6, 'f', 1))
                        : "-",
                    qPrintable(notes.join(QStringLiteral("; "))));
                std::fflush(stdout);
                for (auto it = r.begin(); it != r.end(); ++it) {
                    row.r.insert(it.key(), it.value());
                    if (it.value().isDouble())
                        row.runs[it.key()] << it.value().toDouble();
                }
                if (!r.contains("seconds"))
                    row.runs["seconds"] << 0.0;
            }
        }
    }

    // Targets, from the medians of this run.
    std::printf("\nTargets (medians of %d run(s)):\n", runs);
    auto find = [&](int rtt, const QString& label) -> const Row* {
        for (const Row& r : table[rtt])
            if (r.label == label)
                return &r;
        return nullptr;
    };
    auto verdict = [&](bool ok) {
        missed = missed || !ok;
        return ok ? "met" : "MISSED";
    };
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (auto it = table.begin(); it != table.end(); ++it) {
        const int rtt = it.key();
        const Row* wire = find(rtt, "wire");
        const double w = wire ? wire->Median("seconds") : 0;
        for (const Row& row : it.value()) {
            const QByteArray labelText = row.label.toLocal8Bit();
            const char* label = labelText.constData();
            const double s = row.Median("seconds");
            const QString mode = row.r.value("mode").toString();
            const bool window = mode == "window" || mode == "xcb";
            if (row.r.value("faulty").toBool() || (wire && wire->r.value("faulty").toBool())) {
                std::printf("  RTT %2d %-12s no verdict: a run did not read everything\n", rtt, label);
                missed = true;
                continue;
            }
            if (w > 0 && (mode == "session" || window)) {
                // The offscreen window's target is set at 20 ms only; at 0 ms its ratio is shown.
                const double limit = mode == "window" ? 1.5 : (rtt == 0 ? 1.5 : 1.25);
                if (mode == "window" && rtt == 0)
                    std::printf("  RTT %2d %-12s %.2f x wire (%.2f s / %.2f s)\n", rtt, label, s / w, s, w);
                else
                    std::printf("  RTT %2d %-12s %.2f x wire (%.2f s / %.2f s), target <= %.2f: %s\n", rtt,
                                label, s / w, s, w, limit, verdict(s / w <= limit));
            }
            if (mode == "session" || window) {
                const double cpu = row.Median("cpu_s"), per5000 = cpu * 5000 / t.n;
                const double limit = mode == "session" ? 1.2 : 1.5;
                // The whole child, start-up included; the part inside the clock is shown beside it.
                // New pages: the share of the CPU that is the machine's price for memory (at most, as
                // long texts have their pages populated, which costs less than a fault each).
                const double pages = row.Median("new_pages");
                std::printf(
                    "  RTT %2d %-12s CPU %.2f s per 5,000 messages (%.2f s for %d, %.2f s of it while "
                    "the clock ran; %.0f new pages, at most %.2f s at this machine's price), target <= "
                    "%.1f: %s\n",
                    rtt, label, per5000, cpu, t.n, row.Median("clock_cpu_s"), pages, pages * pageMicros / 1e6,
                    limit, verdict(per5000 <= limit));
            }
            if (window || mode == "stop") {
                const double busy = row.Median("max_busy_ms");
                std::printf(
                    "  RTT %2d %-12s longest CPU time of ours between two loop turns %.1f ms, target <= "
                    "30: %s (longest gap %.1f ms, the machine's stalls included)\n",
                    rtt, label, busy, verdict(busy <= 30), row.Median("max_gap_ms"));
            }
            if (window) {
                const double grow = row.Median("grow_mb") * 1024 * 1024, text = row.Median("text_bytes");
                const double allowed = 100e6 + 2 * text;
                std::printf(
                    "  RTT %2d %-12s peak growth %.1f MB, allowed %.1f MB (100 + 2 x %.1f MB text): %s\n",
                    rtt, label, grow / 1e6, allowed / 1e6, text / 1e6, verdict(grow <= allowed));
            }
            if (mode == "stop") {
                const double stop = row.Median("stop_s");
                std::printf("  RTT %2d %-12s reading ended %.3f s after Stop, target <= 1: %s\n", rtt, label,
                            stop, verdict(stop >= 0 && stop <= 1));
            }
            // Where the cores went: on a small machine the server, the proxy and the X server can set a
            // floor that no client work removes.
            if (mode == "wire" || mode == "session" || window) {
                // Ours inside the clock; the others' over the child's life, in which they work only
                // while it reads.
                QString shares = QStringLiteral("ours %1").arg(row.Median("clock_cpu_s"), 0, 'f', 2);
                double sum = row.Median("clock_cpu_s");
                for (const auto& [key, name] :
                     {std::pair{"server_cpu_s", "server"}, {"proxy_cpu_s", "proxy"}, {"x_cpu_s", "X server"}})
                    if (!row.runs.value(key).isEmpty()) {
                        shares += QStringLiteral(", %1 %2").arg(name).arg(row.Median(key), 0, 'f', 2);
                        sum += row.Median(key);
                    }
                std::printf(
                    "  RTT %2d %-12s CPU s during the run: %s; together %.2f of %ld cores x %.2f s = %.2f\n",
                    rtt, label, qPrintable(shares), sum, cores, s, cores * s);
            }
        }
    }
    if (faulty)
        std::printf(
            "\nSOME RUNS DID NOT READ EVERYTHING (see the notes in capitals): their times do not count.\n");
    return faulty ? 2 : missed ? 1 : 0;
}
