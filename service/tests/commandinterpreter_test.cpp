// The command interpreter between real clients on real sockets and real
// SQLite files made by the install step's schema: login, phone-book search,
// send requests and what each of them does when it goes wrong.
#include "commandinterpreter.h"
#include "files.h"
#include "queuefiles.h"
#include "servicepartstest.h"
#include "testdatabases.h"
#include "text.h"

#include "platform/codepage.h"
#include "protocol/protocol.h"
#include "sealkit/clscipherbase.h"
#include "textkit/clsstring.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using protocol::Message;

// The digests are stored as the users' passwords; a login sends them after the user name and "^".
const QString BobDigest = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString AnnDigest = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");
// An invalid QVariant, which the inserts below bind as SQL NULL.
const QVariant Null;

QString L(const char *text)
{
    return QString::fromLatin1(text);
}

// A desktop client reduced to the wire: frames out, decoded messages in.
class Client {
public:
    // From `from`, one of the loopback addresses, when given.
    explicit Client(quint16 port, const QHostAddress &from = QHostAddress())
    {
        // Binding before connecting sets the source address, so the service sees each client as
        // its own 127.0.0.x peer; reporting and blocking per address depend on this.
        if (!from.isNull())
            m_socket.bind(from);
        // Bytes are decoded with the ANSI code page and fed to the frame buffer; each complete
        // frame that decodes is queued, and one that does not decode is skipped.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            m_buffer.Append(platform::codepage::fromAnsi(m_socket.readAll()));
            while (const auto message = m_buffer.NextMessage())
                if (const auto decoded = protocol::DecodeMessage(*message))
                    m_messages.push_back(*decoded);
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // The frame is built as text and sent as Latin-1 bytes.
    void Send(qint16 code, const QString &data) { SendRaw(protocol::PrepareDataToSend(code, data).toLatin1()); }
    void SendRaw(const QByteArray &bytes) { m_socket.write(bytes); }
    // The next message; nothing when the connection ends first or none comes.
    std::optional<Message> Next()
    {
        // Waits up to 10 s for a message or for the socket to close; messages that came in before
        // a close are still handed out first.
        const bool settled = QTest::qWaitFor(
            [this] { return !m_messages.empty() || m_socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
        // A timeout and a close with nothing queued both give nullopt; callers cannot tell them
        // apart.
        if (!settled || m_messages.empty())
            return std::nullopt;
        Message m = m_messages.front();
        m_messages.pop_front();
        return m;
    }
    bool WaitForClose()
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 10000);
    }
    bool HasMessages() const { return !m_messages.empty(); }
    // Closes its end after what it has written.
    void Close() { m_socket.disconnectFromHost(); }

private:
    QTcpSocket m_socket;
    protocol::ReceiveBuffer m_buffer;
    std::deque<Message> m_messages;
};

QString Deciphered(const Message &m)
{
    // Login replies travel hex-encoded and enciphered; this undoes both to give the plain text,
    // such as "(Connected)|1".
    return sealkit::clsCipherBase().Decrypt(textkit::clsString::CHex2Str(m.data), false);
}

class CommandInterpreterTest : public ServicePartsTest<QTemporaryDir> {
protected:
    void SetUp() override
    {
        // Databases live under db and queued messages under Unsent, both in the temporary folder
        // that is removed after the test.
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("db")));
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Unsent")));
        // A non-empty result is the reason the template databases could not be copied.
        const QString failure = CopyTemplateDatabases(folder.filePath(QStringLiteral("db")));
        ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
        // Writers open the same files the service reads, so rows added here show up in its
        // queries.
        users.emplace(folder.filePath(QStringLiteral("db/application.db")));
        phonebook.emplace(folder.filePath(QStringLiteral("db/phonebook.db")));
        // bob may type numbers (permission 1); ann may not (0).
        AddUser(QStringLiteral("bob"), BobDigest, 1);
        AddUser(QStringLiteral("ann"), AnnDigest, 0);
        // A fatal failure while opening the service parts stops SetUp instead of letting the test
        // run half-built.
        ASSERT_NO_FATAL_FAILURE(OpenServiceParts());
        // Every frame a connection receives goes straight to the interpreter, together with that
        // connection's slot index.
        connections.SetCommandHandler(
            [this](const QString &message, qint16 index) { interpreter.ExecuteCommand(message, index); });
    }

    void AddUser(const QString &name, const QString &digest, const QVariant &permission)
    {
        // The first name repeats the user name, and ModeratorAccess is 0 for everyone added here.
        users->Run(QStringLiteral("INSERT INTO Users (UserName, UserPassword, FirstName, LastName, ModeratorAccess, "
                                  "ManualNumberPermission) VALUES (?, ?, ?, '', 0, ?)"),
                   {name, digest, name, permission});
    }

    void AddContact(const QVariant &first, const QVariant &last, const QVariant &company, const QVariant &number)
    {
        phonebook->Run(QStringLiteral("INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES (?, ?, ?, ?)"),
                       {first, last, company, number});
    }

    // Contacts 1-6 and groups 1-4; group 2 links contacts 2, 1 and 5 in that
    // order, group 3 a contact that is gone, group 4 one without a number.
    void FillPhonebook()
    {
        AddContact(L("Ann"), L("Smith"), L("Acme"), L("+901"));
        AddContact(L("Joanna"), L("Berg"), L("  Nordic  "), L(" +902 "));
        AddContact(L("Bob"), L("Hanna"), Null, L("+903"));
        AddContact(L("Carl"), L("Jones"), L("Mannheim AG"), Null);
        AddContact(L("Dora"), Null, Null, L("123"));
        AddContact(L("O'Brien"), L("Pat"), L("X"), L("+906"));
        for (const char *group : {"Annual meeting", "Sales", "Former staff", "No numbers"})
            phonebook->Run(QStringLiteral("INSERT INTO Groups (GroupName) VALUES (?)"), {L(group)});
        // Pairs of GroupID and ContactID; contact 99 does not exist, and contact 4 has a Null
        // number.
        const int links[][2] = {{2, 2}, {2, 1}, {2, 5}, {3, 1}, {3, 99}, {4, 4}};
        for (const auto &link : links)
            phonebook->Run(QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (?, ?)"),
                           {link[0], link[1]});
    }

    // A connected client, kept open by the fixture, and the index of its
    // slot.
    std::pair<Client *, qint16> Connect(const QHostAddress &from = QHostAddress())
    {
        // The new slot is found by comparing the indices before and after it appears; if none
        // appears within 5 s the test fails and index 0 is returned.
        const QList<qint16> before = connections.Indices();
        // Clients stay in the fixture, so their sockets remain open until the test ends.
        clients.push_back(std::make_unique<Client>(server.serverPort(), from));
        EXPECT_TRUE(QTest::qWaitFor([&] { return connections.Indices().size() > before.size(); }, 5000));
        for (qint16 index : connections.Indices())
            if (!before.contains(index))
                return {clients.back().get(), index};
        return {clients.back().get(), 0};
    }

    // A client logged in as bob, who may type numbers.
    std::pair<Client *, qint16> LoggedIn(const QString &user = QStringLiteral("bob"), const QString &digest = BobDigest)
    {
        const auto [client, index] = Connect();
        // Login data is the user name and the digest separated by "^".
        client->Send(protocol::CMD_LOGIN, user + QLatin1Char('^') + digest);
        const auto reply = client->Next();
        EXPECT_TRUE(reply && reply->code == protocol::CMD_LOGIN_REPLY);
        return {client, index};
    }

    std::optional<Message> Search(Client &client, const QString &text)
    {
        client.Send(protocol::CMD_PHONEBOOK_SEARCH, text);
        return client.Next();
    }

    // Sends and waits until the service has handled the request: a search
    // sent behind it is answered only after it.
    void SendAndSettle(Client &client, const QString &data)
    {
        client.Send(protocol::CMD_SEND_SMS, data);
        // Requests on one connection are answered in order, so the search's answer proves the send
        // before it has been handled.
        const auto barrier = Search(client, QStringLiteral("zzzz"));
        ASSERT_TRUE(barrier && barrier->code == protocol::CMD_PHONEBOOK_RESULT);
    }

    // Read afresh on each call; tests keep the size from before a step and compare only what came
    // after it.
    QString LogText() const { return QString::fromUtf8(ReadAll(logFile.logPath())); }

    // The contents of the Unsent files, sorted; the files are removed.
    QStringList TakeUnsentFiles() const
    {
        QStringList contents;
        QDir unsent(folder.filePath(QStringLiteral("Unsent")));
        // Contents are sorted, since the files' order tells nothing about queue order; `queued`
        // keeps that.
        for (const QString &name : unsent.entryList(QDir::Files)) {
            QFile f(unsent.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            contents << platform::codepage::fromAnsi(f.readAll());
            // Each file is removed, so Unsent is empty for the next case.
            f.remove();
        }
        contents.sort();
        return contents;
    }

    // A fixed seed, so whatever CreateUnsentFile draws from it is the same on every run.
    QRandomGenerator random{7};
    // The lines in the order they were queued; the files cannot tell it.
    QStringList queued;
    // The interpreter's queue callback both records the line and writes its Unsent file, so tests
    // can check the order and the files.
    CommandInterpreter interpreter{connections, databases, log, cipher, [this](const QString &line) {
                                       queued << line;
                                       WriteUnsentFile(folder.path(), random, log, line);
                                   }};
    std::optional<Writer> users;
    std::optional<Writer> phonebook;
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace

TEST_F(CommandInterpreterTest, LoginAnswersWithTheFreeNumbersPermission)
{
    // Only 1 grants the permission; 0, 2, -1 and Null all answer 0, and only Null is logged as a
    // failure.
    struct Case { const char *user; QVariant permission; const char *reply; } cases[] = {
        {"p1", 1, "(Connected)|1"},
        {"p0", 0, "(Connected)|0"},
        {"p2", 2, "(Connected)|0"},
        {"pminus", -1, "(Connected)|0"},
        {"pnull", Null, "(Connected)|0"},
    };
    for (const Case &c : cases)
        AddUser(L(c.user), BobDigest, c.permission);
    for (const Case &c : cases) {
        const auto [client, index] = Connect();
        client->Send(protocol::CMD_LOGIN, L(c.user) + QLatin1Char('^') + BobDigest);
        const auto reply = client->Next();
        ASSERT_TRUE(reply) << c.user;
        EXPECT_EQ(reply->code, protocol::CMD_LOGIN_REPLY);
        EXPECT_EQ(Deciphered(*reply), L(c.reply)) << c.user;
        // After login the slot's tag is the user name.
        EXPECT_EQ(connections.Tag(index), L(c.user));
        EXPECT_TRUE(OnlineEntries(connections).contains(L(c.user) + QLatin1Char('|') + QString::number(index)));
    }
    // Only the Null permission is a failure, logged where it is read.
    EXPECT_EQ(LogText().count(QStringLiteral("Procedure: UserManualNumberPermissionCheck")), 1) << qPrintable(LogText());
}

TEST_F(CommandInterpreterTest, ARefusedLoginClosesTheConnectionWithoutAFrameAndIsLogged)
{
    // A wrong digest, an extra field, no digest, empty data, an unknown user, a name that tries to
    // forge a second entry, and a 100-character name that the log cuts to 64 characters and "...".
    struct Case { QString data; const char *logged; } cases[] = {
        {L("bob^FEDCBA9876543210FEDCBA9876543210"), "user \"bob\""},
        {L("bob^0123456789ABCDEF0123456789ABCDEF^x"), "user \"bob\""},
        {L("bob"), "user \"bob\""},
        {L(""), "user \"\""},
        {L("nobody^0123456789ABCDEF0123456789ABCDEF"), "user \"nobody\""},
        // A name chosen to forge a second entry or to fill the log is cut
        // short and made printable.
        {L("x\" from 10.9.9.9\r\nRefused login from 10.9.9.9^x"), "user \"x\\\" from 10.9.9.9??Refused login from 10.9.9.9\""},
        {QString(100, QLatin1Char('a')) + QLatin1Char('^'), nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each from an address of its own: only an address's first refusal
        // is reported in full.
        const QString address = QStringLiteral("127.0.0.%1").arg(++n);
        const auto [client, index] = Connect(QHostAddress(address));
        // The log's size before sending, so only this login's entry is examined.
        const qsizetype logged = LogText().size();
        client->Send(protocol::CMD_LOGIN, c.data);
        EXPECT_TRUE(client->WaitForClose()) << qPrintable(c.data);
        // A refused login gets no reply frame; the connection just closes.
        EXPECT_FALSE(client->HasMessages()) << qPrintable(c.data);
        EXPECT_FALSE(connections.Exists(index)) << qPrintable(c.data);
        const QString entry = LogText().mid(logged);
        // For the long name the expected text is built here: 64 "a" and "..." inside the quotes.
        const QString expected = c.logged ? L(c.logged) : QStringLiteral("user \"") + QString(64, QLatin1Char('a')) + QStringLiteral("...\"");
        EXPECT_TRUE(entry.contains(QStringLiteral("Refused login from ") + address + QStringLiteral(" for ") + expected + QStringLiteral("\r\nProcedure: ExecuteCommand")))
            << qPrintable(entry);
        // Exactly one entry per refusal: the CR LF inside the forged name did not start a second
        // one.
        EXPECT_EQ(entry.count(QStringLiteral("Procedure: ")), 1) << qPrintable(entry);
    }
    EXPECT_TRUE(connections.OnlineUsers().isEmpty());
}

// Refused logins from rotating addresses cannot write the log away: at most
// ten lines an interval name an address's first refusal or its block; the
// rest are counted into one summary an interval, with the addresses and
// user names most refused. Nothing is lost on the way.
TEST_F(CommandInterpreterTest, RefusalsPastTheBudgetAreCountedIntoOneSummaryAnInterval)
{
    constexpr int IntervalMs = 1500;
    // A short interval lets several summaries come within the test's few seconds.
    interpreter.SetRefusalReportInterval(IntervalMs);
    constexpr int Addresses = 12;
    QElapsedTimer spent;
    spent.start();
    // All at once, so that most come within one interval.
    std::vector<std::unique_ptr<Client>> burst;
    // Every one of the 12 addresses is refused MaxRefusals times, enough to block each; the user
    // names alternate between admin and root.
    for (int round = 0; round < LoginGuard::MaxRefusals; ++round) {
        for (int a = 1; a <= Addresses; ++a) {
            burst.push_back(std::make_unique<Client>(server.serverPort(), QHostAddress(QStringLiteral("127.0.0.%1").arg(a))));
            burst.back()->Send(protocol::CMD_LOGIN, round % 2 ? QStringLiteral("root^x") : QStringLiteral("admin^x"));
        }
    }
    for (const auto &client : burst)
        ASSERT_TRUE(client->WaitForClose());
    // Either part of a summary may be missing; a 1500 ms interval prints as "1.5 s".
    const QRegularExpression summary(QStringLiteral("Past the 10 lines that clients may cause in 1.5 s, counted only: "
                                                    "(?:(\\d+) refused login\\(s\\) from \\d+ address\\(es\\), the most "
                                                    "from ([^;]*); the user names most refused: ([^;]*))?(?:; )?"
                                                    "(?:(\\d+) address\\(es\\) newly blocked)?\r\n"));
    int refusals = 0;
    int blocked = 0;
    int summaries = 0;
    QString names;
    QStringList mostFrom;
    // Adds the lines written in full to the counts in every summary; the totals must reach every
    // refusal and every block, which shows nothing was lost.
    const auto settled = [&] {
        refusals = static_cast<int>(LogText().count(QStringLiteral("Refused login from ")));
        blocked = static_cast<int>(LogText().count(QStringLiteral("Blocked logins from ")));
        summaries = 0;
        names.clear();
        for (auto it = summary.globalMatch(LogText()); it.hasNext();) {
            const auto match = it.next();
            refusals += match.captured(1).toInt();
            mostFrom << match.captured(2);
            names += match.captured(3);
            blocked += match.captured(4).toInt();
            ++summaries;
        }
        return refusals == Addresses * LoginGuard::MaxRefusals && blocked == Addresses;
    };
    EXPECT_TRUE(QTest::qWaitFor(settled, 4 * IntervalMs)) << refusals << " " << blocked << qPrintable(LogText());
    // The intervals that can have ended while the test ran, plus one; each brings at most one
    // summary.
    const qint64 intervals = 1 + spent.elapsed() / IntervalMs;
    EXPECT_LE(summaries, intervals) << qPrintable(LogText());
    // At most ten lines in full plus one summary per interval: 11 entries an interval.
    EXPECT_LE(LogText().count(QStringLiteral("Procedure: ")), intervals * 11) << qPrintable(LogText());
    EXPECT_GE(summaries, 1);
    EXPECT_TRUE(names.contains(QStringLiteral("\"admin\" (")) && names.contains(QStringLiteral("\"root\" ("))) << qPrintable(names);
    // Most shows five entries, so the first summary's list of addresses names five loopback
    // addresses.
    EXPECT_EQ(mostFrom.value(0).count(QStringLiteral("127.0.0.")), 5) << qPrintable(mostFrom.value(0));
}

// A logged-in client that sends many searches in one write and closes gets
// them dropped without a line each: one line at its close gives the count.
// Its sends still run.
TEST_F(CommandInterpreterTest, AnswersToAPeerThatClosedAreDroppedWithOneLine)
{
    const auto [client, index] = LoggedIn();
    const qsizetype logged = LogText().size();
    QByteArray burst;
    // 500 searches and then one send in a single write, after which the client closes at once.
    for (int i = 0; i < 500; ++i)
        burst += protocol::PrepareDataToSend(protocol::CMD_PHONEBOOK_SEARCH, QStringLiteral("ann")).toLatin1();
    burst += protocol::PrepareDataToSend(protocol::CMD_SEND_SMS, QStringLiteral("123^^still goes")).toLatin1();
    client->SendRaw(burst);
    client->Close();
    // Up to 20 s, because the slot goes only after the service has dealt with the whole burst.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connections.Exists(index); }, 20000));
    const QString entry = LogText().mid(logged);
    // One line for the whole connection, not one per dropped search, and no protocol error.
    EXPECT_EQ(entry.count(QStringLiteral("Procedure: ")), 1) << qPrintable(entry);
    EXPECT_TRUE(entry.contains(QStringLiteral("(user \"bob\") closed by its peer before "))) << qPrintable(entry);
    EXPECT_FALSE(entry.contains(QStringLiteral("Wrong protocol"))) << qPrintable(entry);
    // The send at the end of the burst still ran although its peer had gone.
    EXPECT_EQ(queued.size(), 1);
    EXPECT_TRUE(queued.value(0).endsWith(QStringLiteral(",still goes")));
}

// Whoever closes a connection that dropped requests, its close says so.
TEST_F(CommandInterpreterTest, TheCloseOfAConnectionThatDroppedRequestsSaysWhoClosedIt)
{
    ConnectionLimits limits;
    // One login per user, so the second login of bob below replaces the first connection.
    limits.maxLoggedInPerUser = 1;
    connections.SetLimits(limits);
    QByteArray burst;
    // 2000 searches, so that some are still waiting when their connection is closed.
    for (int i = 0; i < 2000; ++i)
        burst += protocol::PrepareDataToSend(protocol::CMD_PHONEBOOK_SEARCH, QStringLiteral("ann")).toLatin1();

    // Not logged in, closed by its peer.
    const auto [stranger, strangerIndex] = Connect();
    stranger->SendRaw(burst);
    stranger->Close();
    ASSERT_TRUE(QTest::qWaitFor([&, i = strangerIndex] { return !connections.Exists(i); }, 20000));
    const QRegularExpression byPeer(QStringLiteral("Connection %1 from 127.0.0.1 \\(not logged in\\) closed by its peer "
                                                   "before \\d+ request\\(s\\) that wanted an answer could run; they "
                                                   "were dropped\r\nProcedure: wsckTcpServer_Close")
                                        .arg(strangerIndex));
    EXPECT_TRUE(byPeer.match(LogText()).hasMatch()) << qPrintable(LogText());

    // Logged in, its peer gone, replaced by a newer login of its user
    // before its backlog has run.
    const auto [first, firstIndex] = LoggedIn();
    first->SendRaw(burst);
    first->Close();
    // Waits until the service has seen the peer close but still holds the slot with its backlog.
    ASSERT_TRUE(QTest::qWaitFor([&, i = firstIndex] { return connections.Exists(i) && connections.PeerGone(i); }, 20000));
    // A new login as bob replaces the first connection while its requests are still waiting, so
    // the service closes it.
    LoggedIn();
    EXPECT_FALSE(connections.IsLoggedIn(firstIndex));
    const QRegularExpression byService(
        QStringLiteral("Connection %1 from 127.0.0.1 \\(user \"bob\"\\) closed by the service \\(replaced by a newer "
                       "login of the same user\\) before \\d+ request\\(s\\) that wanted an answer could run")
            .arg(firstIndex));
    EXPECT_TRUE(byService.match(LogText()).hasMatch()) << qPrintable(LogText());
}

// A client's request that fails, or that is refused, is written the first
// time on each connection; the same again on that connection is counted
// into the summary.
TEST_F(CommandInterpreterTest, ALineARequestCausesIsWrittenOncePerConnectionThenCounted)
{
    // Half a second, so the summaries come soon.
    interpreter.SetRefusalReportInterval(500);
    for (int connection = 0; connection < 2; ++connection) {
        const auto [client, index] = LoggedIn(QStringLiteral("ann"), AnnDigest);
        for (int i = 0; i < 5; ++i) {
            // ann may not type numbers: "^x|0^hi" fails on the entry with a type mismatch, and
            // "555^^hi" has its typed number dropped; neither queues anything.
            SendAndSettle(*client, QStringLiteral("^x|0^hi"));
            SendAndSettle(*client, QStringLiteral("555^^hi"));
        }
    }
    const QRegularExpression summary(QStringLiteral("counted only: (?:(\\d+) failed request\\(s\\))?(?:; )?(?:(\\d+) send "
                                                    "request\\(s\\) whose typed numbers were dropped)?\r\n"));
    const auto counted = [&] {
        int failed = 0;
        int typed = 0;
        for (auto it = summary.globalMatch(LogText()); it.hasNext();) {
            const auto match = it.next();
            failed += match.captured(1).toInt();
            typed += match.captured(2).toInt();
        }
        // Two connections, five of each kind: the first of each kind per connection is written,
        // the other four are counted, 8 in all per kind.
        return failed == 8 && typed == 8;
    };
    EXPECT_TRUE(QTest::qWaitFor(counted, 5000)) << qPrintable(LogText());
    EXPECT_EQ(LogText().count(QStringLiteral("Type mismatch: \"x\"\r\nProcedure: ExecuteCommand")), 2) << qPrintable(LogText());
    EXPECT_EQ(LogText().count(QStringLiteral("Typed numbers from user \"ann\" dropped")), 2) << qPrintable(LogText());
    EXPECT_TRUE(queued.isEmpty());
}

// Ten refusals within ten minutes block the address for ten minutes: even
// the right password is then refused, without a look-up and with one report.
TEST_F(CommandInterpreterTest, RepeatedRefusalsBlockTheAddressForTenMinutes)
{
    // A clock in milliseconds that the test moves, so ten minutes pass at once.
    qint64 now = 1000000;
    interpreter.loginGuard().SetClockForTests([&now] { return now; });
    const auto login = [&](const QString &digest) {
        const auto [client, index] = Connect();
        client->Send(protocol::CMD_LOGIN, QStringLiteral("bob^") + digest);
        const auto reply = client->Next();
        return reply && reply->code == protocol::CMD_LOGIN_REPLY;
    };
    const qint64 minute = 60 * 1000;
    const auto refuse = [&](int times) {
        for (int i = 0; i < times; ++i)
            EXPECT_FALSE(login(AnnDigest));
    };
    refuse(9);
    EXPECT_TRUE(login(BobDigest)) << "nine refusals do not block";
    // Refusals older than ten minutes no longer count.
    now += 10 * minute;
    refuse(9);
    EXPECT_TRUE(login(BobDigest)) << "refusals from ten minutes ago still counted";
    EXPECT_EQ(LogText().count(QStringLiteral("Blocked logins")), 0);

    // The tenth refusal within ten minutes blocks, and says so once.
    refuse(1);
    EXPECT_EQ(LogText().count(QStringLiteral("Blocked logins from 127.0.0.1 for 10 minutes after 10 refused logins\r\n"
                                             "Procedure: ExecuteCommand")),
              1)
        << qPrintable(LogText());
    // With the database closed a look-up would be logged as failing.
    databases.CloseConnections();
    const qsizetype logged = LogText().size();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(login(BobDigest));
    // One millisecond before ten minutes have passed the block still holds; none of the blocked
    // attempts wrote anything.
    now += 10 * minute - 1;
    EXPECT_FALSE(login(BobDigest));
    EXPECT_EQ(LogText().mid(logged), QString());

    // At exactly ten minutes the block ends; the database must be open again for the look-up.
    now += 1;
    databases.OpenConnections(folder.path());
    EXPECT_TRUE(login(BobDigest));
}

TEST_F(CommandInterpreterTest, ALoginOnALoggedInConnectionReplacesItsEntry)
{
    const auto [client, index] = LoggedIn();
    // A second login on a connection already logged in as bob.
    client->Send(protocol::CMD_LOGIN, QStringLiteral("ann^") + AnnDigest);
    const auto reply = client->Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(Deciphered(*reply), QStringLiteral("(Connected)|0"));
    // bob's entry has gone, and ann's takes the same slot.
    EXPECT_EQ(OnlineEntries(connections), QStringList{QStringLiteral("ann|%1").arg(index)});
    EXPECT_EQ(connections.Tag(index), QStringLiteral("ann"));

    // Refused the next time: the connection and its entry both go.
    client->Send(protocol::CMD_LOGIN, QStringLiteral("ann^") + BobDigest);
    EXPECT_TRUE(client->WaitForClose());
    EXPECT_TRUE(connections.OnlineUsers().isEmpty());
}

TEST_F(CommandInterpreterTest, RequestsBeforeLoginAreIgnoredAndLoggedOncePerAddress)
{
    FillPhonebook();
    int n = 0;
    for (const char *from : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
        const bool reported = n++ != 1;
        const auto [client, index] = Connect(QHostAddress(L(from)));
        // 400 requests before login, all ignored and causing at most one line for the address.
        for (int i = 0; i < 200; ++i) {
            client->Send(protocol::CMD_PHONEBOOK_SEARCH, QStringLiteral("ann"));
            client->Send(protocol::CMD_SEND_SMS, QStringLiteral("123^^hi"));
        }
        client->Send(protocol::CMD_LOGIN, QStringLiteral("bob^") + BobDigest);
        const auto first = client->Next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->code, protocol::CMD_LOGIN_REPLY);
        EXPECT_TRUE(queued.isEmpty());
        // No files either: the ignored sends queued nothing.
        EXPECT_TRUE(TakeUnsentFiles().isEmpty());
        // once per address
        EXPECT_EQ(LogText().count(QStringLiteral("from connection %1 (%2) ignored: it has not logged in").arg(index).arg(L(from))), reported ? 1 : 0)
            << qPrintable(LogText());
    }
    // Two lines in all, one per address.
    EXPECT_EQ(LogText().count(QStringLiteral("Procedure: ExecuteCommand")), 2) << qPrintable(LogText());
}

// Our client hides the number box from users without the permission; a
// client that sends typed numbers anyway has them dropped, not its
// contacts and groups.
TEST_F(CommandInterpreterTest, TypedNumbersNeedThePermissionContactsAndGroupsDoNot)
{
    FillPhonebook();
    // In the first case contact 1 gives +901, then group 2's contacts 2, 1 and 5 give +902, a
    // repeated +901 that is skipped, and 123. A typed entry of blanks only is dropped without a
    // line.
    struct Case { const char *data; QStringList numbers; bool logged; } cases[] = {
        {"555,666^1|0|2|1^hi", {L("+901"), L("+902"), L("123")}, true},
        {"555^^hi", {}, true},
        {"  ^1|0^hi", {L("+901")}, false},
    };
    Client *client = nullptr;
    for (const Case &c : cases) {
        // Each on a connection of its own: a connection's first line of a
        // kind is written, later ones are counted.
        client = LoggedIn(QStringLiteral("ann"), AnnDigest).first;
        queued.clear();
        const qsizetype logged = LogText().size();
        SendAndSettle(*client, L(c.data));
        QStringList numbers;
        for (const QString &line : queued)
            numbers << line.section(QLatin1Char(','), 1, 1);
        EXPECT_EQ(numbers, c.numbers) << c.data;
        TakeUnsentFiles();
        EXPECT_EQ(LogText().mid(logged).contains(QStringLiteral("Typed numbers from user \"ann\" dropped: the user may not type numbers")),
                  c.logged)
            << c.data << qPrintable(LogText().mid(logged));
    }
    // The same connection logged in again as bob may type them.
    client->Send(protocol::CMD_LOGIN, QStringLiteral("bob^") + BobDigest);
    ASSERT_TRUE(client->Next());
    queued.clear();
    SendAndSettle(*client, L("555^^hi"));
    ASSERT_EQ(queued.size(), 1);
    EXPECT_TRUE(queued.front().startsWith(QStringLiteral("bob,555,")));
}

TEST_F(CommandInterpreterTest, UnknownCodesAndShortMessagesGetNoAnswer)
{
    const auto [client, index] = LoggedIn();
    // A run of frames the service must neither answer nor log; the search after them shows that
    // they were handled.
    client->SendRaw("0200|020|040000|04000141|810000|850003616263|||");
    const auto first = Search(*client, QStringLiteral("zzzz"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, protocol::CMD_PHONEBOOK_RESULT);
    EXPECT_FALSE(client->HasMessages());
    EXPECT_EQ(LogText(), QString());
}

TEST_F(CommandInterpreterTest, SearchStatementBindsEveryWordForEachColumn)
{
    // Each word is bound once per searched column: three contact columns and the group name give
    // four values for one word.
    const Statement ann = PhonebookSearchStatement(QStringLiteral("ann"));
    EXPECT_EQ(ann.text,
              QStringLiteral("SELECT ID AS F1, 0 AS F2, FirstName AS F3, LastName AS F4, Company AS F5, Phonenumber AS F6 "
                             "FROM Contact WHERE FirstName LIKE '%' || ? || '%' OR LastName LIKE '%' || ? || '%' "
                             "OR Company LIKE '%' || ? || '%' UNION SELECT ID AS F1, 1 AS F2, GroupName AS F3, "
                             "'' AS F4, '' AS F5, '' AS F6 FROM Groups WHERE GroupName LIKE '%' || ? || '%' "
                             "ORDER BY F3 COLLATE turkish, F4 COLLATE turkish, F5 COLLATE turkish, F6 COLLATE turkish, F1"));
    EXPECT_EQ(ann.values, (QVariantList{L("ann"), L("ann"), L("ann"), L("ann")}));

    // With no words each column's test is 1=0, so nothing matches and nothing is bound.
    const Statement empty = PhonebookSearchStatement(QString());
    EXPECT_EQ(empty.text,
              QStringLiteral("SELECT ID AS F1, 0 AS F2, FirstName AS F3, LastName AS F4, Company AS F5, Phonenumber AS F6 "
                             "FROM Contact WHERE 1=0 OR 1=0 OR 1=0 UNION SELECT ID AS F1, 1 AS F2, GroupName AS F3, "
                             "'' AS F4, '' AS F5, '' AS F6 FROM Groups WHERE 1=0 ORDER BY F3 COLLATE turkish, "
                             "F4 COLLATE turkish, F5 COLLATE turkish, F6 COLLATE turkish, F1"));
    EXPECT_TRUE(empty.values.isEmpty());

    // The padding gives an empty word before and after, four words in all. Values are grouped by
    // column, so the first four are the FirstName values, and 4 words times 4 columns give 16.
    const Statement padded = PhonebookSearchStatement(QStringLiteral("  ann    o'x  "));
    EXPECT_EQ(padded.values.mid(0, 4), (QVariantList{QString(), L("ann"), L("o'x"), QString()}));
    EXPECT_EQ(padded.values.size(), 16);
}

TEST_F(CommandInterpreterTest, SearchAnswersMatchingContactsAndGroupsInOrder)
{
    FillPhonebook();
    const auto [client, index] = LoggedIn();
    // Every row, ordered by name under the turkish collation, then by the other columns and the
    // ID.
    const QString everything = QStringLiteral("1^0^Ann^Smith^Acme^+901|1^1^Annual meeting^^^|3^0^Bob^Hanna^^+903|"
                                              "4^0^Carl^Jones^Mannheim AG^|5^0^Dora^^^123|3^1^Former staff^^^|"
                                              "2^0^Joanna^Berg^Nordic^+902|4^1^No numbers^^^|6^0^O'Brien^Pat^X^+906|"
                                              "2^1^Sales^^^");
    struct Case { QString text; QString result; } cases[] = {
        {QStringLiteral("ann"), QStringLiteral("1^0^Ann^Smith^Acme^+901|1^1^Annual meeting^^^|3^0^Bob^Hanna^^+903|"
                                               "4^0^Carl^Jones^Mannheim AG^|2^0^Joanna^Berg^Nordic^+902")},
        {QStringLiteral("SMITH acme"), QStringLiteral("1^0^Ann^Smith^Acme^+901")},
        {QStringLiteral("o'brien"), QStringLiteral("6^0^O'Brien^Pat^X^+906")},
        {QStringLiteral("x'or'1'='1"), QString()},
        {QStringLiteral("zzz"), QString()},
        {QString(), QString()},
        // The blanks around "ann" give two empty words, which match every
        // value that is not Null.
        {QStringLiteral("  ann  "), everything},
    };
    for (const Case &c : cases) {
        const auto answer = Search(*client, c.text);
        ASSERT_TRUE(answer) << qPrintable(c.text);
        EXPECT_EQ(answer->code, protocol::CMD_PHONEBOOK_RESULT);
        EXPECT_EQ(answer->data, c.result) << qPrintable(c.text);
    }
    EXPECT_EQ(LogText(), QString());
}

TEST_F(CommandInterpreterTest, SearchFindsEveryLetterWhateverItsCaseAndAnswersInAlphabeticalOrder)
{
    // Contacts 1-8 and groups 1-4: contact 8 repeats contact 1, and the two
    // İbrahims differ in case alone.
    const char16_t *const contacts[][4] = {
        {u"Çağrı", u"Yıldız", u"IŞIK LOJİSTİK", u"+9011"}, {u"İbrahim", u"Öztürk", u"Şahin Gıda", u"+9012"},
        {u"Irene", u"Smith", u"Acme", u"+9013"},           {u"Işık", u"Çelik", nullptr, u"+9014"},
        {u"Gülşen", u"Ünal", u"ılgaz ticaret", u"+9015"},  {u"ibrahim", u"Aydın", u"Acme", u"+9016"},
        {u"Zeynep", u"Doğan", u"Ilıca", u"+9017"},         {u"Çağrı", u"Yıldız", u"IŞIK LOJİSTİK", u"+9011"},
    };
    for (const auto &c : contacts)
        AddContact(S(c[0]), S(c[1]), c[2] ? QVariant(S(c[2])) : Null, S(c[3]));
    const char16_t *const groups[] = {u"İstanbul ofisi", u"Işık ekibi", u"Şube çalışanları", u"Çağrı merkezi"};
    for (const char16_t *group : groups)
        phonebook->Run(QStringLiteral("INSERT INTO Groups (GroupName) VALUES (?)"), {S(group)});
    // Builds the expected record for a key such as "c3" (contact 3) or "g1" (group 1).
    const auto record = [&](const QString &key) {
        const int id = key.mid(1).toInt();
        if (key.startsWith(QLatin1Char('g')))
            return QStringLiteral("%1^1^%2^^^").arg(id).arg(S(groups[id - 1]));
        const auto &c = contacts[id - 1];
        return QStringList{QString::number(id), QStringLiteral("0"), S(c[0]), S(c[1]), c[2] ? S(c[2]) : QString(), S(c[3])}
            .join(QLatin1Char('^'));
    };
    const auto [client, index] = LoggedIn();
    const struct {
        const char16_t *text;
        const char *keys; // c<contact ID> or g<group ID>, in the order expected
    } cases[] = {
        // Every row: ties on the name go to the next column, full ties to the ID.
        {u" ", "c1 c8 g4 c5 c3 c4 g2 c6 c2 g1 g3 c7"},
        {u"çağ", "c1 c8 g4"},
        {u"ÇAĞ", "c1 c8 g4"},
        {u"ğrı", "c1 c8 g4"},
        {u"ibra", "c6 c2"},
        {u"İBRA", "c6 c2"},
        {u"brah", "c6 c2"},
        {u"ışık", "c1 c8 c4 g2"},
        {u"IŞIK", "c1 c8 c4 g2"},
        {u"işik", "c1 c8 c4 g2"},
        {u"şık", "c1 c8 c4 g2"},
        {u"ISIK", ""},
        {u"irene", "c3"},
        {u"IRENE", "c3"},
        {u"ılgaz", "c5"},
        {u"ILGAZ", "c5"},
        {u"gÜLşEn", "c5"},
        {u"ünal", "c5"},
        {u"ÖZTÜRK", "c2"},
        {u"öztürk", "c2"},
        {u"gıda", "c2"},
        {u"çelik", "c4"},
        {u"ılıca", "c7"},
        {u"DOĞ", "c7"},
        {u"istanbul", "g1"},
        {u"ISTANBUL", "g1"},
        {u"ofis", "g1"},
        {u"ŞUBE ÇALIŞANLARI", "g3"},
        {u"acme zeynep", "c3 c6 c7"},
    };
    for (const auto &c : cases) {
        QStringList expected;
        for (const QString &key : QString::fromLatin1(c.keys).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            expected << record(key);
        const auto answer = Search(*client, S(c.text));
        ASSERT_TRUE(answer) << qPrintable(S(c.text));
        EXPECT_EQ(answer->data, expected.join(QLatin1Char('|'))) << qPrintable(S(c.text));
    }
    EXPECT_EQ(LogText(), QString());
}

TEST_F(CommandInterpreterTest, AFailedSearchIsLoggedAndOnlyItIsDropped)
{
    const auto [client, index] = LoggedIn();
    // Without Groups the union fails; the search is logged and dropped, and the login after it is
    // still answered.
    phonebook->Run(QStringLiteral("DROP TABLE Groups"));
    client->Send(protocol::CMD_PHONEBOOK_SEARCH, QStringLiteral("ann"));
    client->Send(protocol::CMD_LOGIN, QStringLiteral("bob^") + BobDigest);
    const auto next = client->Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->code, protocol::CMD_LOGIN_REPLY);
    EXPECT_TRUE(LogText().contains(QStringLiteral("no such table: Groups\r\nProcedure: ExecuteCommand"))) << qPrintable(LogText());
}

TEST_F(CommandInterpreterTest, SearchTextUpTo16383CharactersIsCarried)
{
    const auto [client, index] = LoggedIn();
    // 16383 characters is the longest search text shown here to travel.
    const auto answer = Search(*client, QString(16383, QLatin1Char('q')));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, protocol::CMD_PHONEBOOK_RESULT);

    // One more character cannot be decoded: logged, and nothing is answered.
    QString tooLong = protocol::PrepareDataToSend(protocol::CMD_PHONEBOOK_SEARCH, QString(16384, QLatin1Char('q')));
    // Removes the frame's trailing "|", giving the form in which ExecuteCommand is called here.
    tooLong.chop(1);
    interpreter.ExecuteCommand(tooLong, index);
    EXPECT_TRUE(LogText().contains(QStringLiteral("Overflow\r\nProcedure: ExecuteCommand"))) << qPrintable(LogText());
    const auto next = Search(*client, QStringLiteral("zzzz"));
    ASSERT_TRUE(next);
    // The overflowing request got no answer: the next answer is that of the empty search.
    EXPECT_EQ(next->data, QString());
}

TEST_F(CommandInterpreterTest, DataTooLongToFrameGivesNoFrameAndIsLogged)
{
    // 32767 characters cannot be framed: an empty string comes back and the overflow is logged.
    EXPECT_EQ(PrepareDataToSend(log, protocol::CMD_PHONEBOOK_RESULT, QString(32767, QLatin1Char('x'))), QString());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Overflow\r\nProcedure: PrepareDataToSend"))) << qPrintable(LogText());
    EXPECT_EQ(PrepareDataToSend(log, protocol::CMD_PHONEBOOK_RESULT, u"abc"), QStringLiteral("820003616263|"));
}

TEST_F(CommandInterpreterTest, SendQueuesEachDistinctNumberOnceInOrder)
{
    FillPhonebook();
    // Typed numbers go as written, blanks kept, so "123" and " 123" are two numbers; entries are
    // ID|type pairs (0 a contact, 1 a group). A failing request, too few fields or too many fields
    // queues nothing at all.
    struct Case { const char *data; QStringList numbers; const char *message; const char *logged; } cases[] = {
        {"123,123^^hi", {L("123")}, "hi", nullptr},
        {"^^hi", {}, "", nullptr},
        {"123^^", {L("123")}, "", nullptr},
        {"123^5|0^hi", {L("123")}, "hi", nullptr},
        {"^5^hi", {}, "", nullptr},
        {"^5|0|7^hi", {}, "", "Subscript out of range\r\nProcedure: ExecuteCommand"},
        {"^3|1^hi", {}, "", "Invalid use of Null\r\nProcedure: ExecuteCommand"},
        {"^4|1^hi", {}, "", "Invalid use of Null\r\nProcedure: ExecuteCommand"},
        {" 456 ,123, 123^2|0|2|1|1|0^x,y|z",
         {L("456 "), L("123"), L(" 123"), L("+902"), L("+901")}, "x,y|z", nullptr},
        {"1,,2^^x", {L("1"), QString(), L("2")}, "x", nullptr},
        // Raw line breaks would end the file's line; they travel as "|".
        {"123^^one\r\ntwo\rthree\nfour", {L("123")}, "one|two|three|four", nullptr},
        {"^4|0|1|0^x", {L("+901")}, "x",
         "1 stored number(s) not queued, being empty or not one phone number for certain: \"\"\r\n"
         "Procedure: ExecuteCommand"},
        {"^99|0^x", {}, "", nullptr},
        {"^1|2^x", {}, "", nullptr},
        {"^x|0^hi", {}, "", "Type mismatch: \"x\"\r\nProcedure: ExecuteCommand"},
        {"^1|0.5.5^hi", {}, "", "Procedure: ExecuteCommand"},
        {"1^2", {}, "", nullptr},
        {"1^2^3^4", {}, "", nullptr},
    };
    // A queued line: user, number, a two-digit date and time, then the message; the message may
    // hold any character.
    const QRegularExpression line(QStringLiteral("^bob,([^,]*),\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d,(.*)$"),
                                  QRegularExpression::DotMatchesEverythingOption);
    for (const Case &c : cases) {
        // Each on a connection of its own: a connection's first failure is
        // written, later ones are counted.
        const auto [client, index] = LoggedIn();
        queued.clear();
        const qsizetype logged = LogText().size();
        SendAndSettle(*client, L(c.data));
        // Closing and waiting until the slot has gone keeps each case's log entries apart.
        client->Close();
        ASSERT_TRUE(QTest::qWaitFor([&, index = index] { return !connections.Exists(index); }, 5000));
        QStringList numbers;
        for (const QString &q : queued) {
            const auto match = line.match(q);
            ASSERT_TRUE(match.hasMatch()) << qPrintable(q);
            numbers << match.captured(1);
            EXPECT_EQ(match.captured(2), L(c.message)) << c.data;
        }
        EXPECT_EQ(numbers, c.numbers) << c.data;
        QStringList files;
        for (const QString &q : queued)
            files << q + QStringLiteral("\r\n");
        files.sort();
        EXPECT_EQ(TakeUnsentFiles(), files) << c.data;
        const QString entry = LogText().mid(logged);
        if (c.logged)
            EXPECT_TRUE(entry.contains(L(c.logged))) << c.data << ": " << qPrintable(entry);
        else
            EXPECT_EQ(entry, QString()) << c.data;
    }
}

// Numbers stored as people write them go out as the numbers they are where
// that is certain; any other, or an empty one, queues nothing and is named
// in one line per request, as stored and made safe for the log. A contact
// that is gone is passed over without a word. Duplicates are found after
// the cleaning.
TEST_F(CommandInterpreterTest, StoredNumbersAreCleanedOnlyWhereThatIsCertain)
{
    // Twelve contacts with numbers as people write them; five become certain numbers, listed in
    // `cleaned`, and six are refused.
    const QVariant stored[] = {
        L("0532 123 00 02"),
        L("(0532) 123-00-03"),
        QStringLiteral("say \"hi\" \\\r\n\x1b[1m"),
        L("0800 FLOWERS"),
        L("05321230002"),
        L("+90 (532) 123 00 05"),
        L(" - "),
        L("+90 (0) 532 123 00 06"),
        L(""),
        L("0532 123 00 07 / 08"),
        QStringLiteral("0532\u00A0123\u202F00\u201308"),
        L("0532 123 00 09 x 12"),
    };
    for (const QVariant &number : stored)
        AddContact(L("Ann"), L("A"), Null, number);
    phonebook->Run(QStringLiteral("INSERT INTO Groups (GroupName) VALUES ('All')"));
    for (int contact = 1; contact <= 12; ++contact)
        phonebook->Run(QStringLiteral("INSERT INTO ContactGroupLink (GroupID, ContactID) VALUES (1, ?)"), {contact});
    const QStringList cleaned{L("05321230002"), L("05321230003"), L("+905321230005"), L("+905321230006"),
                              L("05321230008")};
    // The refused numbers are named as stored, quoted and escaped, with control characters turned
    // to "?"; only the first five are listed, then "...". A contact that is gone is not named.
    const QString refused = QStringLiteral("Send request from user \"bob\": 6 stored number(s) not queued, being empty "
                                           "or not one phone number for certain: \"say \\\"hi\\\" \\\\???" "[1m\", "
                                           "\"0800 FLOWERS\", \" - \", \"\", \"0532 123 00 07 / 08\", ...\r\n"
                                           "Procedure: ExecuteCommand");
    const struct {
        const char *data;
        QStringList numbers;
        bool logged;
    } cases[] = {
        {"^1|0|2|0|3|0|4|0|5|0|6|0|7|0|8|0|9|0|10|0|11|0|99|0|12|0^hi", cleaned, true},
        {"^1|1^hi", cleaned, true},
        {"0532 123 00 02^1|1^hi", QStringList{L("0532 123 00 02")} + cleaned, true},
        {"^99|0|1|0|2|0^hi", cleaned.first(2), false},
    };
    for (const auto &c : cases) {
        Client *client = LoggedIn().first;
        queued.clear();
        const qsizetype logged = LogText().size();
        SendAndSettle(*client, L(c.data));
        QStringList numbers;
        for (const QString &q : queued)
            numbers << ReadSmsRecord(q).Number;
        EXPECT_EQ(numbers, c.numbers) << c.data;
        EXPECT_EQ(TakeUnsentFiles().size(), c.numbers.size()) << c.data;
        const QString entry = LogText().mid(logged);
        EXPECT_EQ(entry.count(QStringLiteral("Procedure:")), c.logged ? 1 : 0) << c.data << ": " << qPrintable(entry);
        if (c.logged) {
            EXPECT_TRUE(entry.contains(refused)) << c.data << ": " << qPrintable(entry);
        }
    }
    // One connection's line is written once, then counted.
    const qsizetype logged = LogText().size();
    Client *client = LoggedIn().first;
    // The same request twice on one connection: both queue all five numbers, and the refusal line
    // is written once.
    SendAndSettle(*client, L(cases[0].data));
    SendAndSettle(*client, L(cases[0].data));
    EXPECT_EQ(TakeUnsentFiles().size(), 2 * cleaned.size());
    EXPECT_EQ(LogText().mid(logged).count(refused), 1) << qPrintable(LogText().mid(logged));
}

// A contact stored without a number is one of the request's empty entries:
// it goes into the one line of refused numbers, never a line of its own per
// request.
TEST_F(CommandInterpreterTest, AContactWithoutANumberIsReportedOnceAsAnEmptyEntry)
{
    FillPhonebook(); // contact 4 has a Null number
    Client *client = LoggedIn().first;
    const qsizetype logged = LogText().size();
    // Three requests naming contact 4 give one refusal line, not three, and no Null error.
    for (int i = 0; i < 3; ++i)
        SendAndSettle(*client, L("^4|0^hi"));
    EXPECT_TRUE(TakeUnsentFiles().isEmpty());
    const QString entry = LogText().mid(logged);
    EXPECT_FALSE(entry.contains(QStringLiteral("Invalid use of Null"))) << qPrintable(entry);
    EXPECT_EQ(entry.count(QStringLiteral("1 stored number(s) not queued")), 1) << qPrintable(entry);
}

// Random messages, and random bytes on the wire, must never bring the
// service down or leave it unable to serve. Most messages are near misses
// of real requests, so that they reach the database and the queue.
TEST_F(CommandInterpreterTest, SurvivesRandomMessagesAndRandomBytes)
{
    FillPhonebook();
    // A fixed seed, so a failure repeats run after run.
    std::mt19937 random(20261210);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const auto text = [&](QStringView alphabet, size_t maxLength) {
        QString t;
        for (size_t i = pick(maxLength + 1); i > 0; --i)
            t += alphabet[static_cast<qsizetype>(pick(static_cast<size_t>(alphabet.size())))];
        return t;
    };
    const auto join = [&](const QStringList &pieces, size_t maxCount, QChar separator) {
        QStringList chosen;
        for (size_t i = pick(maxCount + 1); i > 0; --i)
            chosen << pieces[static_cast<qsizetype>(pick(static_cast<size_t>(pieces.size())))];
        return chosen.join(separator);
    };
    const QStringList numbers = {L("123"), L(" 123"), L(""), L("+905551112233"), L("1,2"), L("'--")};
    // Entries include values that are not plain integers, are negative or are out of range, to
    // reach the conversion failures.
    const QStringList entries = {L("1"), L("2"), L("3"), L("4"), L("5"), L("99"), L("0"), L("1"), L("-1"),
                                 L("x"), L(""), L("1.5"), L("&H2"), L("40000"), L("9999999999")};
    const QString free = QStringLiteral("0123456789|^, aAnN'%_\\-x\u00E7\u011F");
    // Refused logins are many here: each is as if the last was long ago.
    qint64 now = 0;
    // Each reading of the clock moves a whole block period on, so refusals never add up to a
    // block.
    interpreter.loginGuard().SetClockForTests([&now] { return now += LoginGuard::BlockMs; });
    auto session = LoggedIn();
    for (int round = 0; round < 4000; ++round) {
        // A random login can be refused and close the session; a new one then takes its place.
        if (!connections.Exists(session.second))
            session = LoggedIn();
        QString cmd;
        qint16 code = protocol::CMD_SEND_SMS;
        QString data;
        // One case in ten is raw bytes, one a login, two a search, one an unknown code, and the
        // other five near-miss sends.
        switch (pick(10)) {
        case 0: {
            QByteArray bytes(static_cast<qsizetype>(pick(40)), Qt::Uninitialized);
            for (char &b : bytes)
                b = static_cast<char>(pick(256));
            cmd = platform::codepage::fromAnsi(bytes);
            break;
        }
        case 1:
            code = protocol::CMD_LOGIN;
            data = pick(2) ? QStringLiteral("bob^") + BobDigest : text(free, 20);
            break;
        case 2:
        case 3:
            code = protocol::CMD_PHONEBOOK_SEARCH;
            data = text(free, 20);
            break;
        case 9:
            code = static_cast<qint16>(pick(256));
            data = text(free, 20);
            break;
        default:
            data = join(numbers, 3, QLatin1Char(',')) + QLatin1Char('^') + join(entries, 6, QLatin1Char('|'))
                + QLatin1Char('^') + text(free, 20);
            // One send in eight gets an extra "^" at a random place, changing its number of
            // fields.
            if (pick(8) == 0)
                data.insert(static_cast<qsizetype>(pick(static_cast<size_t>(data.size()) + 1)), QLatin1Char('^'));
            break;
        }
        if (cmd.isEmpty()) {
            cmd = protocol::PrepareDataToSend(code, data);
            cmd.chop(1);
            // One frame in ten is cut off at a random length.
            if (pick(10) == 0)
                cmd.truncate(static_cast<qsizetype>(pick(static_cast<size_t>(cmd.size()) + 1)));
        }
        // Called directly with the session's index; processing events afterwards lets timers and
        // socket work run between rounds.
        interpreter.ExecuteCommand(cmd, session.second);
        QCoreApplication::processEvents();
    }
    // Some near misses must have reached the queue, or the test covered too little.
    EXPECT_FALSE(queued.isEmpty());

    const auto [client, index] = LoggedIn();
    // 200000 random bytes on a live connection.
    QByteArray noise(200000, Qt::Uninitialized);
    for (char &b : noise)
        b = static_cast<char>(pick(256));
    client->SendRaw(noise);

    // A fresh client can still log in and search, so the service is still serving.
    const auto [fresh, freshIndex] = LoggedIn();
    const auto answer = Search(*fresh, QStringLiteral("o'brien"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, QStringLiteral("6^0^O'Brien^Pat^X^+906"));
}
