// Received messages: addressing, Incoming files, pushes to online clients
// over real sockets, archiving to Backup.
#include "delivery.h"
#include "programfolder.h"
#include "servicepartstest.h"
#include "testdatabases.h"

#include "protocol/protocol.h"
#include "textkit/clsstring.h"

#include <QDir>
#include <QSet>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QString Phone = QStringLiteral("+905551112233");
const QString ModemStamp = QStringLiteral("26121009300012");

// Fixture that fills the user table, opens the service parts and builds a Delivery over them. The
// folder, databases, connections, cipher, log and server members it uses come from
// ServicePartsTest. Each client socket opened by LogIn has a receive buffer at the same position
// in buffers.
class DeliveryTest : public ServicePartsTest<ProgramFolder> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // mod1 and mod2 get ModeratorAccess 1; bob and ann get 0. So only mod1 and mod2 are
        // reached by messages that fall to the moderators.
        struct User { const char *name; int moderator; } users[] = {{"bob", 0}, {"ann", 0}, {"mod1", 1}, {"mod2", 1}};
        Writer writer(folder.filePath(QStringLiteral("db/application.db")));
        for (const User &u : users)
            writer.Run(QStringLiteral("INSERT INTO Users (UserName, UserPassword, ModeratorAccess, ManualNumberPermission) "
                                      "VALUES (?, 'X', ?, 0)"),
                       {QString::fromLatin1(u.name), u.moderator});
        // The service parts are opened only after the four users have been written.
        ASSERT_NO_FATAL_FAILURE(OpenServiceParts());
    }

    // A client logged in as `user`; its socket index is returned.
    size_t LogIn(const QString &user)
    {
        // Connection indices taken before connecting; the one new index found afterwards is this
        // client's connection.
        const QList<qint16> before = connections.Indices();
        clients.push_back(std::make_unique<QTcpSocket>());
        buffers.emplace_back();
        clients.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
        // Waits up to 5 s for the server to register the connection. If it never does, the loop
        // below finds no new index and tags nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return connections.Indices().size() == before.size() + 1; }, 5000));
        for (qint16 index : connections.Indices())
            if (!before.contains(index)) {
                // Setting the tag and adding the online user marks the connection as logged in as
                // `user` without any login exchange.
                connections.SetTag(index, user);
                connections.AddOnlineUser(index, user);
            }
        // The returned position indexes both clients and buffers.
        return clients.size() - 1;
    }

    // The pushed lines that client `n` has received within `waitMs`.
    QStringList Pushed(size_t n, int waitMs = 2000)
    {
        QStringList lines;
        QTcpSocket &socket = *clients.at(n);
        (void)QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, waitMs); // nothing may come
        buffers[n].Append(QString::fromLatin1(socket.readAll()));
        // Each complete message must decode as CMD_NEW_SMS. Its hex data is turned back into a
        // string and decrypted into the line that was pushed.
        while (const auto message = buffers[n].NextMessage()) {
            const auto decoded = protocol::DecodeMessage(*message);
            EXPECT_TRUE(decoded && decoded->code == protocol::CMD_NEW_SMS);
            lines << cipher.Decrypt(textkit::clsString::CHex2Str(decoded->data), false);
        }
        return lines;
    }

    // Hands one message to Delivery as the modem's received-message event. Delivery sets `stored`,
    // which starts as true; false means it could not keep the message.
    void Receive(const QString &message, bool expectStored = true)
    {
        bool stored = true;
        // Every call uses the same sender and modem stamp. So each stored line reads
        // "<addressee>,+905551112233,26/12/10 09:30:00,<text>".
        delivery.oVorbex_SMSReceived(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("25\r"), ModemStamp, Phone,
                                     message, stored);
        EXPECT_EQ(stored, expectStored) << qPrintable(message);
    }

    // Names of the regular files in a folder below the program folder, sorted by name.
    QStringList Files(const char *sub) const
    {
        return QDir(folder.filePath(QString::fromLatin1(sub))).entryList(QDir::Files, QDir::Name);
    }

    // Puts a file straight into Incoming. This lets ReadIncomingFile be tested with chosen names,
    // contents and order.
    void WriteIncoming(const QString &name, const QByteArray &content) const
    {
        QFile f(folder.filePath(QStringLiteral("Incoming/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QByteArray Log() const { return folder.readFile(QStringLiteral("TalvinorSMSSvc.log")); }

    // The base class members are built before this one, so Delivery gets live references.
    Delivery delivery{folder.path(), log, databases, connections, cipher};
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<protocol::ReceiveBuffer> buffers;
};

} // namespace

// Online users as "user|index" entries; "*" after the index: the
// connection is not open.
struct Online {
    // Each entry gives a user name and a connection index.
    QList<Connections::OnlineUser> users;
    // Indices whose entry ended in "*"; the is-open test below reports these as not open.
    QSet<qint16> closed;
    // The entries as written, used only in failure messages.
    QString shown;
};

// For example, "bob|1*" adds user bob with index 1 and marks index 1 as closed.
Online OnlineOf(std::initializer_list<const char *> entries)
{
    Online online;
    for (const char *entry : entries) {
        online.shown += QString::fromLatin1(entry) + QLatin1Char(' ');
        const QStringList parts = QString::fromLatin1(entry).split(QLatin1Char('|'));
        QString index = parts[1];
        const bool closed = index.endsWith(QLatin1Char('*'));
        if (closed)
            index.chop(1);
        online.users.append({parts[0], index.toShort()});
        if (closed)
            online.closed.insert(index.toShort());
    }
    return online;
}

TEST(PushTargets, TheAddresseesConnectionsOrTheOnlineModerators)
{
    // bob is also in the moderator set. His own messages must still go only to his connections,
    // because the moderator look-up is asked only for "Moderator".
    const QSet<QString> moderators{QStringLiteral("mod1"), QStringLiteral("mod2"), QStringLiteral("bob")};
    const struct {
        const char *whose;
        Online online;
        QList<qint16> targets;
    } cases[] = {
        {"bob", OnlineOf({"bob|1", "ann|2", "bob|3"}), {1, 3}},
        {"BOB", OnlineOf({"bob|1", "ann|2", "Bob|3"}), {1, 3}},
        {"bob", OnlineOf({"bob|1*", "bob|3"}), {3}},
        {"bob", OnlineOf({"ann|2", "mod1|4"}), {}},
        {"", OnlineOf({"bob|1", "mod1|4"}), {}},
        // a message to the moderators reaches every open one
        {"Moderator", OnlineOf({"ann|2", "mod1|4", "mod2|5"}), {4, 5}},
        {"Moderator", OnlineOf({"mod1|4*", "mod2|5"}), {5}},
        {"Moderator", OnlineOf({"ann|2"}), {}},
        // a user called "Moderator" takes it as its own, and the moderators
        // after that user get nothing
        {"Moderator", OnlineOf({"mod1|4", "moderator|6", "mod2|5"}), {4, 6}},
        {"Moderator", OnlineOf({"mod1|4", "MODERATOR|6*", "mod2|5"}), {4, 5}},
        // only "Moderator" as written goes to the moderators
        {"moderator", OnlineOf({"mod1|4", "moderator|6"}), {6}},
    };
    for (const auto &c : cases) {
        clsSMS record;
        record.setWhose(QString::fromLatin1(c.whose));
        QStringList asked;
        // PushTargets gets the record, the online users, an is-open test by index and an
        // is-moderator test by user name. It returns the indices to push to, in list order.
        const QList<qint16> targets = PushTargets(
            record, c.online.users, [&](qint16 index) { return !c.online.closed.contains(index); },
            [&](const QString &user) {
                asked << user;
                return moderators.contains(user);
            });
        EXPECT_EQ(targets, c.targets) << c.whose << " to " << qPrintable(c.online.shown);
        // For any addressee other than "Moderator" exactly as written, the moderator test must
        // never be called.
        if (record.Whose() != QLatin1String("Moderator")) {
            EXPECT_TRUE(asked.isEmpty()) << c.whose;
        }
    }
}

TEST_F(DeliveryTest, FirstWordNamesTheAddresseeOrTheModeratorsTakeItWhole)
{
    // The first word is kept as written ("Bob" stays "Bob"). A leading blank, no blank, an unknown
    // name or a quoted word sends the whole text, blanks included, to "Moderator".
    struct Case { const char *message; const char *line; } cases[] = {
        {"bob hello there", "bob,+905551112233,26/12/10 09:30:00,hello there"},
        {"Bob hi, you", "Bob,+905551112233,26/12/10 09:30:00,hi, you"},
        {" bob hello", "Moderator,+905551112233,26/12/10 09:30:00, bob hello"},
        {"bobhello", "Moderator,+905551112233,26/12/10 09:30:00,bobhello"},
        {"carol hi", "Moderator,+905551112233,26/12/10 09:30:00,carol hi"},
        {"x' OR '1'='1 hi", "Moderator,+905551112233,26/12/10 09:30:00,x' OR '1'='1 hi"},
    };
    for (const Case &c : cases) {
        // Incoming is emptied before each case, so the single file left belongs to that case.
        for (const QString &name : Files("Incoming"))
            QFile::remove(folder.filePath(QStringLiteral("Incoming/") + name));
        Receive(QString::fromUtf8(c.message));
        const QStringList files = Files("Incoming");
        ASSERT_EQ(files.size(), 1) << c.message;
        EXPECT_TRUE(files[0].startsWith(QStringLiteral("inc_")) && files[0].endsWith(QStringLiteral(".dat")));
        EXPECT_EQ(folder.readFile(QStringLiteral("Incoming/") + files[0]), QByteArray(c.line)) << c.message;
    }
}

TEST_F(DeliveryTest, MessagesOfTheSameSecondEachGetAFreeName)
{
    // Names an archived message already holds in Backup are not taken either.
    const QDateTime now = QDateTime::currentDateTime();
    // Backup files are created for the names of now, now+1 and now+2 seconds. File names follow
    // the clock, not the modem stamp, so the five messages below must step past these names and
    // each other.
    for (int s = 0; s < 3; ++s)
        QFile(folder.filePath(QStringLiteral("Backup/") + IncomingFileName(FileStamp(now.addSecs(s)))))
            .open(QIODevice::WriteOnly);
    for (int i = 0; i < 5; ++i)
        Receive(QStringLiteral("bob message %1").arg(i));
    const QStringList files = Files("Incoming");
    ASSERT_EQ(files.size(), 5);
    for (const QString &name : files) {
        EXPECT_TRUE(name.startsWith(QStringLiteral("inc_")) && name.endsWith(QStringLiteral(".dat"))) << qPrintable(name);
        // Any free name found must still fit in clsSMS::MaxFfname characters.
        EXPECT_LE(name.size(), clsSMS::MaxFfname) << qPrintable(name);
        EXPECT_FALSE(Files("Backup").contains(name)) << qPrintable(name);
    }
}

TEST_F(DeliveryTest, AMessageThatCannotBeStoredStaysInTheModem)
{
    // With Incoming gone, the write fails. Delivery reports the message as not stored and logs it
    // under oVorbex_SMSReceived.
    ASSERT_TRUE(QDir(folder.filePath(QStringLiteral("Incoming"))).removeRecursively());
    Receive(QStringLiteral("bob hello"), false);
    EXPECT_TRUE(Log().contains("\r\nProcedure: oVorbex_SMSReceived")) << Log().constData();
}

TEST_F(DeliveryTest, AUserOnTwoConnectionsGetsItOnBoth)
{
    const size_t first = LogIn(QStringLiteral("bob"));
    const size_t second = LogIn(QStringLiteral("bob"));
    const size_t other = LogIn(QStringLiteral("ann"));
    // "BOB" matches bob's connections regardless of case, and the line keeps "BOB" as written.
    Receive(QStringLiteral("BOB see you"));
    delivery.ReadIncomingFile();
    const QStringList expected{QStringLiteral("BOB,+905551112233,26/12/10 09:30:00,see you")};
    EXPECT_EQ(Pushed(first), expected);
    EXPECT_EQ(Pushed(second), expected);
    // The short wait here only shows that nothing arrives for ann.
    EXPECT_TRUE(Pushed(other, 200).isEmpty());
    EXPECT_TRUE(Files("Incoming").isEmpty());
    // After the push, the file is moved out of Incoming into Backup.
    EXPECT_EQ(Files("Backup").size(), 1);
}

TEST_F(DeliveryTest, TwoModeratorsAreServedInOneTickAndTheFileMovesOnce)
{
    const size_t user = LogIn(QStringLiteral("ann"));
    const size_t mod1 = LogIn(QStringLiteral("mod1"));
    const size_t mod2 = LogIn(QStringLiteral("mod2"));
    Receive(QStringLiteral("nobody knows me"));
    // One ReadIncomingFile call pushes to both online moderators. ann, who is not a moderator,
    // gets nothing.
    delivery.ReadIncomingFile();
    const QStringList expected{QStringLiteral("Moderator,+905551112233,26/12/10 09:30:00,nobody knows me")};
    EXPECT_EQ(Pushed(mod1), expected);
    EXPECT_EQ(Pushed(mod2), expected);
    EXPECT_TRUE(Pushed(user, 200).isEmpty());
    EXPECT_TRUE(Files("Incoming").isEmpty());
    // The file is archived once, not once per moderator.
    EXPECT_EQ(Files("Backup").size(), 1);
}

TEST_F(DeliveryTest, AMessageWaitsForItsAddresseeWhileLaterOnesGo)
{
    WriteIncoming(QStringLiteral("inc_261210090000.dat"), "ann,+905550000001,26/12/10 09:00:00,for ann");
    WriteIncoming(QStringLiteral("inc_261210090001.dat"), "bob,+905550000002,26/12/10 09:00:01,first for bob");
    WriteIncoming(QStringLiteral("inc_261210090002.dat"), "bob,+905550000003,26/12/10 09:00:02,second for bob");
    const size_t bob = LogIn(QStringLiteral("bob"));

    // ann is offline, so her oldest file is passed over. Each call pushes the next deliverable
    // file in name order: 090001 first, then 090002.
    delivery.ReadIncomingFile();
    EXPECT_EQ(Pushed(bob), QStringList{QStringLiteral("bob,+905550000002,26/12/10 09:00:01,first for bob")});
    delivery.ReadIncomingFile();
    EXPECT_EQ(Pushed(bob), QStringList{QStringLiteral("bob,+905550000003,26/12/10 09:00:02,second for bob")});
    // Nothing is deliverable now, and ann's file stays where it is.
    delivery.ReadIncomingFile();
    EXPECT_EQ(Files("Incoming"), QStringList{QStringLiteral("inc_261210090000.dat")});

    const size_t ann = LogIn(QStringLiteral("ann"));
    // Once ann is online, her waiting file goes out and all three end in Backup.
    delivery.ReadIncomingFile();
    EXPECT_EQ(Pushed(ann), QStringList{QStringLiteral("ann,+905550000001,26/12/10 09:00:00,for ann")});
    EXPECT_TRUE(Files("Incoming").isEmpty());
    EXPECT_EQ(Files("Backup").size(), 3);
}

TEST_F(DeliveryTest, AnUnreadableFileIsSetAsideOnceAndTheNextOneGoes)
{
    // An empty file cannot be read as a message.
    WriteIncoming(QStringLiteral("inc_261210090000.dat"), "");
    WriteIncoming(QStringLiteral("inc_261210090001.dat"), "bob,+905550000002,26/12/10 09:00:01,hello");
    const size_t bob = LogIn(QStringLiteral("bob"));
    delivery.ReadIncomingFile();
    EXPECT_EQ(Pushed(bob).size(), 1);
    // In the same call, the unreadable file is renamed with ".unreadable" and bob's file after it
    // is still delivered.
    EXPECT_EQ(Files("Incoming"), QStringList{QStringLiteral("inc_261210090000.dat.unreadable")});
    delivery.ReadIncomingFile();
    // The second call skips the renamed file, so the failure is logged only once.
    EXPECT_EQ(Log().count("Procedure: ReadIncomingFile"), 1) << Log().constData();
    EXPECT_TRUE(Log().contains("inc_261210090000.dat.unreadable"));
}

// A file whose first line is no message neither waits in Incoming for ever
// nor holds up the files after it; a CR inside a line is a line break.
TEST_F(DeliveryTest, FilesThatAreNoMessagesAreSetAsideAndSaidSo)
{
    const struct {
        const char *name;
        QByteArray content;
        const char *reason;
    } files[] = {
        {"inc_261210090000.dat", "\r\nbob,+905550000001,26/12/10 09:00:00,hi", "its first line is blank"},
        {"inc_261210090001.dat", "bob,+905550000001", "its first line has fewer than four fields"},
        {"inc_261210090002.dat", ",+905550000001,26/12/10 09:00:02,hi", "its first line names no sender"},
    };
    for (const auto &f : files)
        WriteIncoming(QString::fromLatin1(f.name), f.content);
    // The trailing CR adds no empty segment: the pushed text is "one|two".
    WriteIncoming(QStringLiteral("inc_261210090003.dat"), "bob,+905550000002,26/12/10 09:00:03,one\rtwo\r");
    const size_t bob = LogIn(QStringLiteral("bob"));

    delivery.ReadIncomingFile();
    EXPECT_EQ(Pushed(bob), QStringList{QStringLiteral("bob,+905550000002,26/12/10 09:00:03,one|two")});
    QStringList setAside;
    for (const auto &f : files) {
        setAside << QString::fromLatin1(f.name) + QStringLiteral(".unreadable");
        // Each set-aside file is logged with its name and the reason found in its first line.
        EXPECT_TRUE(Log().contains(QByteArray(f.name) + " is not a message: " + f.reason)) << Log().constData();
    }
    EXPECT_EQ(Files("Incoming"), setAside);
    delivery.ReadIncomingFile();
    // Still three entries after a second call: one per bad file, none repeated.
    EXPECT_EQ(Log().count("Procedure: ReadIncomingFile"), 3) << Log().constData();
}

TEST_F(DeliveryTest, AClosedConnectionIsNotPushedTo)
{
    const size_t bob = LogIn(QStringLiteral("bob"));
    clients[bob]->disconnectFromHost();
    // The server drops the user from the online list when the client disconnects.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connections.OnlineUsers().isEmpty(); }, 5000));
    Receive(QStringLiteral("bob are you there"));
    delivery.ReadIncomingFile();
    // With no open connection for bob, the file waits in Incoming and no push is attempted.
    EXPECT_EQ(Files("Incoming").size(), 1);
    EXPECT_FALSE(Log().contains("Procedure: SendReceivedMsg")) << Log().constData();
}

// The user look-up fails (the databases are closed under it): the message
// is not stored, so the modem keeps it for the next poll, rather than going
// to the moderators.
TEST_F(DeliveryTest, AFailedLookUpLeavesTheMessageInTheModem)
{
    // With the connections closed, the addressee cannot be looked up.
    databases.CloseConnections();
    Receive(QStringLiteral("bob private"), false);
    EXPECT_TRUE(Files("Incoming").isEmpty());
    EXPECT_TRUE(Log().contains("\r\nProcedure: oVorbex_SMSReceived")) << Log().constData();

    // After the databases reopen, the same text is stored for bob, not for the moderators.
    databases.OpenConnections(folder.path());
    Receive(QStringLiteral("bob private"));
    ASSERT_EQ(Files("Incoming").size(), 1);
    EXPECT_EQ(folder.readFile(QStringLiteral("Incoming/") + Files("Incoming").first()),
              QByteArray("bob,+905551112233,26/12/10 09:30:00,private"));
}

// Pushed, but the move to Backup fails: the message is not pushed again on
// later ticks, only the move is tried, and the failure is logged once.
TEST_F(DeliveryTest, AMessageWhoseMoveFailedIsNotPushedAgain)
{
    const size_t bob = LogIn(QStringLiteral("bob"));
    Receive(QStringLiteral("bob only once"));
    // Backup is removed only after the message was stored in Incoming.
    ASSERT_TRUE(QDir(folder.filePath(QStringLiteral("Backup"))).removeRecursively());

    delivery.ReadIncomingFile();
    EXPECT_EQ(Pushed(bob), QStringList{QStringLiteral("bob,+905551112233,26/12/10 09:30:00,only once")});
    delivery.ReadIncomingFile();
    delivery.ReadIncomingFile();
    // The two extra calls push nothing more.
    EXPECT_TRUE(Pushed(bob, 300).isEmpty());
    EXPECT_EQ(Log().count("cannot be moved to Backup"), 1) << Log().constData();
    EXPECT_EQ(Files("Incoming").size(), 1);

    // Once Backup exists again, the next call only moves the file and pushes nothing.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Backup")));
    delivery.ReadIncomingFile();
    EXPECT_TRUE(Files("Incoming").isEmpty());
    EXPECT_EQ(Files("Backup").size(), 1);
    EXPECT_TRUE(Pushed(bob, 300).isEmpty());
}
