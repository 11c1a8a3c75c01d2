/*
 * Runs real commands through GetCommandOutput and SplitCommandLine, and drives CheckOnline with
 * the installed ping or small shell scripts that print fixed output. Captured standard output is
 * compared exactly. Anything left behind is found by counting entries in /proc/self/fd and by
 * polling waitpid. OnlineCheck keeps its host, ping program and time limit as settings that
 * outlive each test function, so init clears them before every case. A MessageBoxRecorder collects
 * the warning box CheckOnline shows.
 */
#include "MessageBoxRecorder.h"
#include "EnvironmentChecks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <sys/wait.h>

// The output capture with real commands, and the online check against loopback, a name that cannot
// be resolved without asking any server, a missing ping and pings of our own that misbehave.
class EnvironmentChecksTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

    // Counts this process's open descriptors. Taking the count before and after a run of commands
    // shows whether any pipe they used was left open.
    static int openDescriptors() {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
            .size();
    }

    // True when no child of ours is left, running or unreaped.
    static bool noChildLeft() {
        // With WNOHANG, waitpid on -1 gives -1 with ECHILD only when the process has no children
        // at all. 0 means one is still running, and a pid means an unreaped one was found, and it
        // is reaped here.
        int status = 0;
        return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    }

    // Writes an executable shell script and returns its path, or an empty string when the file
    // cannot be created. The body follows a #!/bin/sh line and gets a closing newline.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        // Set after closing, so the script ends up readable, writable and runnable by the owner
        // only.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private Q_SLOTS:
    // An empty host falls back to BRACKENLOOM_PING_HOST and then kDefaultHost, as the ping command
    // line test shows. Clearing all three stops one case's fake ping or short limit from reaching
    // the next.
    void init() {
        OnlineCheck::SetHost({});
        OnlineCheck::SetPingProgram({});
        OnlineCheck::SetTimeLimitMs(-1);
    }

    void outputLongerThanOneReadComesBackWholeAndInOrder() {
        // 'a' then 1500 two-byte characters: the 1024-byte reads split a character, which must survive.
        const QString text = QStringLiteral("a") + QString(1500, QChar(0xE9)) + QStringLiteral("\nend\n");
        // Byte 1024 falls inside the 512th two-byte character: 'a' plus 511 characters fill bytes
        // 0 to 1022, and the next character spans bytes 1023 and 1024.
        const QString file = dir_.filePath("long.txt");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        QCOMPARE(GetCommandOutput("cat " + file), text);

        // seq prints 18893 bytes here (18 + 270 + 3600 + 15005), many reads' worth, so lines must
        // come back in order across every read boundary.
        QString numbers;
        for (int i = 1; i <= 4000; ++i)
            numbers += QString::number(i) + '\n';
        QCOMPARE(GetCommandOutput("sh -c \"seq 1 4000\""), numbers);
    }

    void commandLinesSplitAsAShellWould_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("words"); // {"<unclosed>"} when the line must be refused
        QTest::newRow("blanks") << "  ping  -c 1\thost " << QStringList{"ping", "-c", "1", "host"};
        // Inside double quotes a backslash escapes a quote, but a backslash before n stays as
        // written. Single quotes keep $, double quotes and backslashes literal. Quoted and bare
        // pieces that touch join into one word, and '' alone still yields an empty word.
        QTest::newRow("double quotes") << "\"/opt/my tools/ping\" \"a \\\"b\\\" \\n\""
                                       << QStringList{"/opt/my tools/ping", "a \"b\" \\n"};
        QTest::newRow("single quotes keep all")
            << "sh -c 'echo \"$x\" \\'" << QStringList{"sh", "-c", "echo \"$x\" \\"};
        QTest::newRow("backslash and joined parts") << "a\\ b'c'\"d\" ''" << QStringList{"a bcd", ""};
        QTest::newRow("unclosed single") << "sh -c 'echo" << QStringList{"<unclosed>"};
        QTest::newRow("unclosed double") << "ping \"host" << QStringList{"<unclosed>"};
    }
    void commandLinesSplitAsAShellWould() {
        QFETCH(QString, line);
        QFETCH(QStringList, words);
        bool ok = false;
        const QStringList got = SplitCommandLine(line, &ok);
        // A line that SplitCommandLine refuses must not run at all: the capture gives
        // kCaptureFailureText instead of starting a partly split command.
        if (words == QStringList{"<unclosed>"}) {
            QVERIFY(!ok);
            QCOMPARE(GetCommandOutput(line), kCaptureFailureText);
        } else {
            QVERIFY(ok);
            QCOMPARE(got, words);
        }
    }

    void onlyStandardOutputIsCaptured() {
        QCOMPARE(GetCommandOutput("sh -c 'echo out; echo err 1>&2; echo more'"),
                 QStringLiteral("out\nmore\n"));
        // A command that prints nothing gives an empty string, not the failure text.
        QCOMPARE(GetCommandOutput("true"), QString());
    }

    void windowEventsAreHandledWhileTheCommandRuns() {
        bool fired = false;
        // This timer fires only if GetCommandOutput runs the event loop while the 0.6 s command
        // runs. A blocking wait would return with fired still false.
        QTimer::singleShot(100, [&] { fired = true; });
        QCOMPARE(GetCommandOutput("sh -c 'sleep 0.6; echo done'"), QStringLiteral("done\n"));
        QVERIFY(fired);
    }

    void aCommandThatCannotStartGivesTheFailureText() {
        QCOMPARE(GetCommandOutput(dir_.filePath("no-such-program") + " -x"), kCaptureFailureText);
        QCOMPARE(GetCommandOutput(""), kCaptureFailureText);
        // A missing file, a line with no words and a folder each fail to start, and all three give
        // the same failure text.
        QCOMPARE(GetCommandOutput(dir_.path()), kCaptureFailureText); // a folder is no program
    }

    void nothingIsLeftBehind() {
        // The count is taken before any of the five runs (normal, missing file, unknown command,
        // timed out, endless writer), so a pipe left open by any of them shows at the end.
        const int before = openDescriptors();
        GetCommandOutput("sh -c 'seq 1 2000'");
        GetCommandOutput(dir_.filePath("missing"));
        GetCommandOutput("no-such-command-anywhere");
        QElapsedTimer t;
        t.start();
        // The time limit stops a command that never ends, and whatever it started in its group.
        QCOMPARE(GetCommandOutput("sh -c 'echo started; sleep 30 & sleep 30'", {500, {}}),
                 QStringLiteral("started\n"));
        // Well under the commands' 30 s, which is all this tells apart: a loaded machine may be slow.
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
        // Also a command that never stops writing.
        t.restart();
        // The second argument pairs a time limit in milliseconds with environment additions.
        // Output written before the 300 ms limit is kept.
        QVERIFY(GetCommandOutput("sh -c 'while :; do echo x; done'", {300, {}}).startsWith("x\nx\n"));
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed()))); // it never ends by itself
        QCOMPARE(openDescriptors(), before);
        // Stopped commands must also be reaped, including the background sleep the first shell
        // started in its group.
        QVERIFY(noChildLeft());
    }

    void environmentAdditionsReachTheCommand() {
        // Additions are NAME=value strings that the started command sees in its environment.
        QCOMPARE(GetCommandOutput("sh -c 'echo $BL_PROBE'", {-1, {"BL_PROBE=seen"}}),
                 QStringLiteral("seen\n"));
    }

    void pingCommandLineNamesOneRequestToTheHost() {
        OnlineCheck::SetHost("192.0.2.1");
        // One echo request (-c 1), a 3 s wait for the reply (-W 3), and the host last.
        QCOMPARE(OnlineCheck::PingCommandLine(), QStringLiteral("ping -c 1 -W 3 192.0.2.1"));
        OnlineCheck::SetHost({});
        qputenv("BRACKENLOOM_PING_HOST", "127.0.0.9");
        QCOMPARE(OnlineCheck::Host(), QStringLiteral("127.0.0.9"));
        qunsetenv("BRACKENLOOM_PING_HOST");
        QCOMPARE(OnlineCheck::Host(), OnlineCheck::kDefaultHost);
        // Put back so later cases that leave the host empty ping loopback.
        qputenv("BRACKENLOOM_PING_HOST", "127.0.0.1"); // as the test environment had it
    }

    void onlineCheckWithTheRealPing_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("warned");
        QTest::newRow("loopback answers") << "127.0.0.1"
                                          << "ping" << false;
        // A label over 63 characters fails in the resolver library itself: no query leaves the machine.
        QTest::newRow("name that cannot resolve") << QString(70, 'x') + ".invalid"
                                                  << "ping" << true;
        // A ping program that cannot start counts as offline, like a ping that gets no reply.
        QTest::newRow("ping missing") << "127.0.0.1" << dir_.filePath("no-ping-here") << true;
    }
    void onlineCheckWithTheRealPing() {
        QFETCH(QString, host);
        QFETCH(QString, program);
        QFETCH(bool, warned);
        if (QStandardPaths::findExecutable("ping").isEmpty())
            QSKIP("the ping command is not installed (package iputils-ping)");
        OnlineCheck::SetHost(host);
        OnlineCheck::SetPingProgram(program);
        MessageBoxRecorder boxes;
        CheckOnline();
        if (!warned) {
            QCOMPARE(boxes.boxes.size(), 0);
            return;
        }
        // Exactly one warning: style 0, the program's name as title, and the fixed text.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("You must be online to use this software accurately."));
        QCOMPARE(boxes.boxes[0].style, 0);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Brackenloom"));
    }

    // Both quiet rows hold "bytes from" in either letter case. Neither the header, the statistics
    // nor the unreachable line holds it, and empty output warns as well.
    void onlineCheckReadsTheReplyLine_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("warned");
        QTest::newRow("reply")
            << QByteArray("PING h (127.0.0.1) 56(84) bytes of data.\n64 bytes from h: icmp_seq=1\n") << false;
        QTest::newRow("reply in capitals") << QByteArray("64 BYTES FROM H: ICMP_SEQ=1\n") << false;
        QTest::newRow("no reply, header only")
            << QByteArray("PING h (10.0.0.1) 56(84) bytes of data.\n\n--- h ping statistics ---\n"
                          "1 packets transmitted, 0 received, 100% packet loss\n")
            << true;
        QTest::newRow("unreachable") << QByteArray(
                                            "From 10.0.0.254 icmp_seq=1 Destination Host Unreachable\n")
                                     << true;
        QTest::newRow("nothing printed") << QByteArray() << true;
    }
    void onlineCheckReadsTheReplyLine() {
        QFETCH(QByteArray, output);
        QFETCH(bool, warned);
        QFile out(dir_.filePath("out.txt"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(output);
        out.close();
        // The fake ping cats the file, so CheckOnline reads exactly these bytes. Single quotes
        // keep a temporary path with spaces as one word.
        OnlineCheck::SetPingProgram(script("fake-ping", "cat '" + out.fileName().toUtf8() + "'"));
        MessageBoxRecorder boxes;
        CheckOnline();
        QCOMPARE(boxes.boxes.size(), warned ? 1 : 0);
    }

    void aPingThatHangsIsStoppedInTime() {
        // exec makes the sleep replace the shell, so the process the check started is the one that
        // hangs.
        OnlineCheck::SetPingProgram(
            script("hanging-ping", "echo 'PING h 56(84) bytes of data.'\nexec sleep 30"));
        OnlineCheck::SetTimeLimitMs(700);
        MessageBoxRecorder boxes;
        QElapsedTimer t;
        t.start();
        CheckOnline();
        // Stopped by the 700 ms limit, it must give the offline message and leave no child behind.
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed()))); // not the ping's 30 s
        QCOMPARE(boxes.texts(), QStringList{kOfflineMessage});
        QVERIFY(noChildLeft());
    }
};

// Creates the application object and runs each private slot in order, with init before each one.
QTEST_MAIN(EnvironmentChecksTest)
#include "test_environment_checks.moc"
