// The installed service's log against clients and a modem that mean harm:
// line breaks, control characters, quotes and backslashes in every field of
// every request and in a modem's answer neither forge an entry nor make the
// log binary; refused logins from a thousand addresses and a malformed
// request repeated ten thousand times do not write the start-up entry away.
#include "programfolder.h"
#include "testdatabases.h"
#include "text.h"

#include "platform/codepage.h"
#include "protocol/protocol.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace {

const QString Digest = S(u"0123456789ABCDEF0123456789ABCDEF");
const QString StartUpEntry = S(u"Service attempted to start with the following settings:");

// Text a client can put into a field: CR LF followed by a forged entry, NUL,
// ESC, DEL, the C1 control that byte 0x81 stands for, quotes and a
// backslash. The wire and the modem's line carry single bytes of the code
// page, so U+0085 and U+2028 cannot reach the service through either.
QString Hostile()
{
    return S(u"a\r\nRefused login from 6.6.6.6 for user \"x\"") + QChar(0) + S(u"\x1b[31m\x7f") + QChar(0x81)
        + S(u"\"\\z");
}

// A client reduced to the wire, with blocking waits: the service runs in
// its own process.
class Wire {
public:
    Wire(quint16 port, const QString &from = QString())
    {
        if (!from.isEmpty())
            m_socket.bind(QHostAddress(from));
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
    }
    void Send(qint16 code, const QString &data)
    {
        m_socket.write(protocol::PrepareDataToSend(code, data).toLatin1());
        m_socket.flush();
    }
    // The next message of `code`; nothing when the connection ends first.
    std::optional<protocol::Message> Next(qint16 code, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            while (const auto message = m_buffer.NextMessage())
                if (const auto decoded = protocol::DecodeMessage(*message); decoded && decoded->code == code)
                    return decoded;
            if (deadline.hasExpired() || m_socket.state() != QAbstractSocket::ConnectedState
                || !m_socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return std::nullopt;
            m_buffer.Append(platform::codepage::fromAnsi(m_socket.readAll()));
        }
    }
    bool WaitForClose(int timeoutMs = 10000)
    {
        return m_socket.state() == QAbstractSocket::UnconnectedState || m_socket.waitForDisconnected(timeoutMs);
    }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    protocol::ReceiveBuffer m_buffer;
};

class HostileLog : public ::testing::Test {
protected:
    ProgramFolder folder;
    ServiceOnModem system{folder};

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        Writer users(folder.filePath(S(u"db/application.db")));
        const QString add = S(u"INSERT INTO Users (UserName, UserPassword, ModeratorAccess, ManualNumberPermission) VALUES (?, ?, 0, ?)");
        users.Run(add, {S(u"bob"), Digest, 1});
        users.Run(add, {S(u"ann"), Digest, 0});
        // A user name as hostile as any: accounts are made by people.
        users.Run(add, {Hostile(), Digest, 0});
        Writer phonebook(folder.filePath(S(u"db/phonebook.db")));
        phonebook.Run(S(u"INSERT INTO Contact (FirstName, LastName, Company, Phonenumber) VALUES ('Ann', 'Smith', 'Acme', '+901')"));
        ASSERT_TRUE(system.start({{S(u"sms_check_interval"), S(u"60")}}));
    }
    void TearDown() override { EXPECT_TRUE(system.stop()); }

    QString Log() const { return QString::fromUtf8(folder.readFile(S(u"TalvinorSMSSvc.log"))); }

    bool LogIn(Wire &wire, const QString &user)
    {
        wire.Send(protocol::CMD_LOGIN, user + QLatin1Char('^') + Digest);
        return wire.Next(protocol::CMD_LOGIN_REPLY).has_value();
    }

    // The request has run once a search sent after it is answered.
    static void Settle(Wire &wire)
    {
        wire.Send(protocol::CMD_PHONEBOOK_SEARCH, S(u"zzzz"));
        ASSERT_TRUE(wire.Next(protocol::CMD_PHONEBOOK_RESULT, 120000));
    }

    // Every line of the log file is the head of an entry (a time stamp, its
    // number and text), a line the service itself writes under it, or, in
    // the start-up entry, its settings; none holds a character that does not
    // print, and none is an entry that a client forged.
    void ExpectEveryLineSafe() const
    {
        const QByteArray bytes = folder.readFile(S(u"TalvinorSMSSvc.log"));
        const QString text = QString::fromUtf8(bytes);
        EXPECT_EQ(text.toUtf8(), bytes) << "not UTF-8";
        static const QRegularExpression head(S(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(0\\) (.*)$"));
        static const QRegularExpression own(S(u"^(Procedure: \\w+|Version:\\d+\\.\\d+\\.\\d+|INI File: .*|)$"));
        int entries = 0;
        for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            for (const QChar c : line)
                EXPECT_TRUE(c.isPrint() && c != QChar(0x2028) && c != QChar(0x2029))
                    << "U+" << QString::number(c.unicode(), 16).toStdString() << " in " << line.toStdString();
            const auto match = head.match(line);
            if (match.hasMatch()) {
                ++entries;
                EXPECT_FALSE(match.captured(1).startsWith(S(u"Refused login from 6.6.6.6"))) << line.toStdString();
            } else {
                EXPECT_TRUE(own.match(line).hasMatch()) << "not a line of the service's own: " << line.toStdString();
            }
        }
        EXPECT_GT(entries, 1);
    }
};

TEST_F(HostileLog, ControlCharactersInEveryFieldNeitherForgeAnEntryNorMakeTheLogBinary)
{
    const QString h = Hostile();
    int from = 10;
    const auto address = [&from] { return S(u"127.0.0.%1").arg(++from); };
    // Logins: the user name, the password, the field count.
    for (const QString &data : {h + QLatin1Char('^') + h, S(u"bob^") + h, h, h + S(u"^x^") + h}) {
        Wire wire(system.port(), address());
        wire.Send(protocol::CMD_LOGIN, data);
        EXPECT_TRUE(wire.WaitForClose());
    }
    // Requests before a login.
    {
        Wire wire(system.port(), address());
        wire.Send(protocol::CMD_PHONEBOOK_SEARCH, h);
        wire.Send(protocol::CMD_SEND_SMS, h + QLatin1Char('^') + h + QLatin1Char('^') + h);
        Wire second(system.port(), address());
        ASSERT_TRUE(LogIn(second, S(u"bob")));
        Settle(second);
    }
    // Searches and sends of users with and without the right to type
    // numbers, one of them with the hostile name: the typed number, the
    // entry ids and kinds, the text.
    for (const QString &user : {h, S(u"bob"), S(u"ann")}) {
        // A queue file holding control characters is set aside unread, so
        // the number the queue names holds only quotes and a backslash.
        const QStringList sends = {h + S(u"^^") + h, S(u"0\"532\\1^^x"), S(u"^") + h + S(u"|0^x"),
                                   S(u"^1|") + h + S(u"^x"), S(u"^") + h + S(u"^x")};
        for (const QString &send : sends) {
            Wire wire(system.port(), address());
            ASSERT_TRUE(LogIn(wire, user)) << user.toStdString();
            wire.Send(protocol::CMD_PHONEBOOK_SEARCH, h);
            ASSERT_TRUE(wire.Next(protocol::CMD_PHONEBOOK_RESULT));
            wire.Send(protocol::CMD_SEND_SMS, send);
            Settle(wire);
        }
    }
    // The typed number reaches the queue, which refuses it by name.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Log().contains(S(u"\"0\\\"532\\\\1\" is not a phone number")); }, 40000))
        << Log().toStdString();
    const QString log = Log();
    EXPECT_TRUE(log.contains(S(u"Refused login from 127.0.0.11 for user \"a??Refused login from 6.6.6.6 for user \\\"x\\\"??[31m??\\\"\\\\z\"")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(S(u"Type mismatch: \"a??Refused login"))) << log.toStdString();
    EXPECT_TRUE(log.contains(S(u"Typed numbers from user \"a??Refused login"))) << log.toStdString();
    ExpectEveryLineSafe();
}

// The modem's answer is the modem's, not the service's: quoted, and made
// printable, whatever bytes it holds.
TEST_F(HostileLog, AModemsAnswerWithControlCharactersIsQuotedAndPrintable)
{
    // "+CMS ERROR: 5", NUL, ESC, DEL, the C1 control of byte 0x81, "\" and
    // `"`, then CR LF and a forged entry.
    ASSERT_TRUE(system.modem().fault(S(u"refuse-bytes 35001B7F815C220D0A52656675736564206C6F67696E2066726F6D20362E362E362E36")));
    {
        Wire wire(system.port());
        ASSERT_TRUE(LogIn(wire, S(u"bob")));
        wire.Send(protocol::CMD_SEND_SMS, S(u"05321234567^^hi"));
        Settle(wire);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Log().contains(S(u"the modem refused it")); }, 40000)) << Log().toStdString();
    EXPECT_TRUE(QRegularExpression(S(u"the modem refused it: \"\\+CMS ERROR: 5\\?+\\\\\\\\\\\\\"\"")).match(Log()).hasMatch())
        << Log().toStdString();
    ExpectEveryLineSafe();
}

// Refused logins from a thousand addresses, ten each: a few lines and a
// summary, not two thousand lines; the start-up entry stays in the log.
TEST_F(HostileLog, RefusedLoginsFromAThousandAddressesKeepTheStartUpEntry)
{
    constexpr int Addresses = 1000;
    constexpr int InFlight = 64;
    std::deque<std::unique_ptr<Wire>> open;
    int refused = 0;
    const auto settle = [&](size_t keep) {
        while (open.size() > keep) {
            if (open.front()->WaitForClose())
                ++refused;
            open.pop_front();
        }
    };
    for (int round = 0; round < 10; ++round) {
        for (int a = 0; a < Addresses; ++a) {
            open.push_back(std::make_unique<Wire>(system.port(), S(u"127.0.%1.%2").arg(1 + a / 250).arg(1 + a % 250)));
            open.back()->Send(protocol::CMD_LOGIN, S(u"admin^x"));
            settle(InFlight);
        }
    }
    settle(0);
    EXPECT_EQ(refused, 10 * Addresses);
    const QString log = Log();
    EXPECT_TRUE(log.contains(StartUpEntry)) << log.right(3000).toStdString();
    EXPECT_FALSE(QFile::exists(folder.filePath(S(u"TalvinorSMSSvc.1.log"))));
    EXPECT_LE(log.count(S(u"Refused login from ")) + log.count(S(u"Blocked logins from ")), 20) << log.toStdString();
}

// One logged-in user repeating a malformed send ten thousand times: one
// line for the connection, the rest counted.
TEST_F(HostileLog, AMalformedSendRepeatedTenThousandTimesKeepsTheStartUpEntry)
{
    Wire wire(system.port());
    ASSERT_TRUE(LogIn(wire, S(u"bob")));
    const QByteArray malformed = protocol::PrepareDataToSend(protocol::CMD_SEND_SMS, S(u"^1\r\nx|0^hi")).toLatin1();
    for (int i = 0; i < 10000; ++i)
        wire.socket().write(malformed);
    Settle(wire);
    const QString log = Log();
    EXPECT_TRUE(log.contains(StartUpEntry)) << log.right(3000).toStdString();
    EXPECT_EQ(log.count(S(u"Type mismatch: \"1??x\"")), 1) << log.toStdString();
    EXPECT_LE(log.count(S(u"Procedure: ")), 3) << log.toStdString();
}

} // namespace
