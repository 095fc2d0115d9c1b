// bench_messagestore [received sent]: fills a user's store with that many
// message files (50,000 and 10,000 by default, and a tenth of that for
// comparison), then times the window against a scripted service: login
// until the inbox list is filled, a second visit of the inbox, a push
// stored and listed; and reports the resident memory. Beside the login it
// times a bare read of the same files, one after another in one thread:
// the floor that the login is measured against.
#include "frmmain.h"
#include "pages.h"
#include "text.h"

#include "common/boxes.h"
#include "platform/inifile.h"
#include "protocol/protocol.h"
#include "sealkit/clscipherbase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

namespace {

// Returns the VmRSS figure in KiB, or -1 if /proc/self/status cannot be opened or has no VmRSS
// line. On a line such as "VmRSS:   81234 kB", mid(6) drops the tag, trimmed leaves "81234 kB",
// and the first word is the number.
long ResidentKiB()
{
    QFile status(S(u"/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

QString Line(const char *who, int i)
{
    // Date fields cycle through 28 days, 12 months and 6 years. For i = 400: day 1 + 8 = 9, month
    // 1 + 14 % 12 = 3, year 20 + 1 = 21. The hour is 16, the minute 40 and the second 2800 % 60 =
    // 40, giving "21/03/09 16:40:40" and number +905551000400.
    const int day = 1 + i % 28;
    const int month = 1 + (i / 28) % 12;
    const int year = 20 + (i / 336) % 6;
    return S(u"%1,+90555%2,%3/%4/%5 %6:%7:%8,Message number %9, with a few words of text like a real one")
        .arg(QLatin1String(who)).arg(1000000 + i).arg(year, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0')).arg(i % 24, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg((i * 7) % 60, 2, 10, QLatin1Char('0')).arg(i);
}

// Writes one file per index from `from` to from + count - 1. Each file holds one encrypted line
// ended by CRLF. Names are the index padded to 8 digits, so name order matches index order, for
// example 00000042.sms.
void Fill(const QString &folder, const char *who, int from, int count)
{
    QDir().mkpath(folder);
    const sealkit::clsCipherBase cipher;
    for (int i = from; i < from + count; ++i) {
        QFile f(folder + S(u"/%1.sms").arg(i, 8, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(cipher.Encrypt(Line(who, i), true).toLatin1() + "\r\n");
    }
}

// Opens and reads every file of the user's three folders.
qint64 BareRead(const QString &user)
{
    qint64 bytes = 0;
    // Visits the same three folders that Run fills, so both the bare read and the login cover the
    // same files. A total of 0 means nothing was read.
    for (const char *name : {"sent", "unread", "inbox"}) {
        const QDir folder(user + QLatin1Char('/') + QLatin1String(name));
        for (const QString &file : folder.entryList(QDir::Files, QDir::Name)) {
            QFile f(folder.filePath(file));
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll().size();
        }
    }
    return bytes;
}

struct Figures {
    double bareReadMs = 0;
    double loginMs = 0;
    double revisitMs = 0;
    double pushMs = 0;
    long residentKiB = 0;
};

Figures Run(int received, int sent)
{
    QTemporaryDir dir;
    QTcpServer server;
    // Port 0 lets the system choose a free port, which is then written into the ini so the window
    // connects here.
    server.listen(QHostAddress::LocalHost, 0);
    QDir(dir.path()).mkpath(S(u"lang"));
    QFile::copy(S(u"" CLIENT_LANG_DIR "/en.ini"), dir.filePath(S(u"lang/en.ini")));
    platform::IniFile ini;
    ini.setIniPath(dir.filePath(S(u"TalvinorSMSClient.ini")));
    ini.WriteValue(S(u"SMSClient"), S(u"Language"), S(u"en"));
    ini.WriteValue(S(u"SMSClient"), S(u"ServerIP"), S(u"127.0.0.1"));
    ini.WriteValue(S(u"SMSClient"), S(u"ServerPort"), QString::number(server.serverPort()));
    ini.WriteValue(S(u"SMSClient"), S(u"Sound"), S(u"0"));
    const QString user = dir.filePath(S(u"users/bob"));
    // Indices do not overlap between folders. With received 5000 and sent 1000, unread gets
    // 0..499, inbox 500..4999 and sent 5000..5999.
    Fill(user + S(u"/unread"), "bob", 0, received / 10);
    Fill(user + S(u"/inbox"), "bob", received / 10, received - received / 10);
    Fill(user + S(u"/sent"), "bob", received, sent);

    Figures figures;
    auto window = std::make_unique<frmMain>(dir.path());
    window->Form_Load();
    window->findChild<PageLogin *>()->txtUsername->setText(S(u"bob"));
    window->findChild<PageLogin *>()->txtPassword->setText(S(u"pw"));

    // The bare read uses the same clock as the login, just before it, so the login/read ratio
    // compares like with like.
    QElapsedTimer clock;
    clock.start();
    if (BareRead(user) == 0)
        std::fprintf(stderr, "the bare read found nothing\n");
    figures.bareReadMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    clock.restart();
    // The login time spans the connection, waiting for LoginPending, the scripted encrypted reply,
    // waiting for LoggedIn and showing the inbox. qWaitFor results are ignored, so a timeout still
    // yields a figure.
    window->findChild<PageLogin *>()->Login();
    server.waitForNewConnection(10000);
    QTcpSocket *socket = server.nextPendingConnection();
    (void)QTest::qWaitFor([&] { return window->connection().LoginPending; }, 10000);
    socket->write(protocol::PrepareDataToSend(protocol::CMD_LOGIN_REPLY,
                                              sealkit::clsCipherBase().Encrypt(S(u"(Connected)|1"), true)).toLatin1());
    socket->flush();
    (void)QTest::qWaitFor([&] { return window->connection().LoggedIn; }, 60000);
    window->ShowPage(Page::Inbox);
    figures.loginMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    // Leaving for the menu is not timed; only the return to the inbox is.
    window->ShowPage(Page::Menu);
    clock.restart();
    window->ShowPage(Page::Inbox);
    figures.revisitMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;

    const QString push = sealkit::clsCipherBase().Encrypt(S(u"bob,+905551234567,23/06/15 12:00:00,pushed"), true);
    // The row count is taken before the push so the check after it can expect exactly one more
    // row.
    const int rows = window->findChild<PageInbox *>()->lvInbox->topLevelItemCount();
    clock.restart();
    window->findChild<PageInbox *>()->NewSMSArrived(push);
    figures.pushMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (window->findChild<PageInbox *>()->lvInbox->topLevelItemCount() != rows + 1)
        std::fprintf(stderr, "the push was not listed\n");
    figures.residentKiB = ResidentKiB();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every box is printed and answered with Ok, so no dialog waits for a user during the run.
    common::SetBoxHandler([](const common::Box &box) {
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        return QMessageBox::Ok;
    });
    // Both arguments must be given; with only one, both defaults are used.
    const int received = argc > 2 ? QString::fromLocal8Bit(argv[1]).toInt() : 50000;
    const int sent = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    std::printf("%10s %8s %12s %12s %8s %12s %10s %12s\n", "received", "sent", "bare read ms", "login ms", "login/read",
                "revisit ms", "push ms", "RSS MiB");
    // The tenth-size run comes first, then the full one. Each run uses a fresh temporary folder
    // and window.
    for (const int scale : {10, 1}) {
        const Figures f = Run(received / scale, sent / scale);
        // RSS is converted from KiB to MiB by dividing by 1024.
        std::printf("%10d %8d %12.1f %12.1f %8.2fx %12.1f %10.2f %12.1f\n", received / scale, sent / scale, f.bareReadMs,
                    f.loginMs, f.loginMs / f.bareReadMs, f.revisitMs, f.pushMs, static_cast<double>(f.residentKiB) / 1024.0);
    }
    std::printf("goals at 50,000 / 10,000: login within 1.5x of the bare read and under 1000 ms, revisit under 300 ms, "
                "push under 50 ms, RSS under 150 MiB\n");
    return 0;
}
