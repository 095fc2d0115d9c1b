// talvinor-talk: logs in to the service, runs the requests given on the
// command line in order, and prints every answer and pushed message.
#include "common/md5.h"
#include "protocol/protocol.h"
#include "sealkit/clscipherbase.h"
#include "textkit/clsstring.h"

#include "platform/error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {

// Flushes after each line so the output appears at once even when stdout is a pipe.
void say(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// The data arrives hex-encoded and is turned back into a string before decryption.
QString Decipher(const QString &data)
{
    return sealkit::clsCipherBase().Decrypt(textkit::clsString::CHex2Str(data), false);
}

// Drives one session: connecting triggers Login, and the login reply triggers Next. Each
// phone-book result triggers Next again until the searches run out, then all sends go at once.
// Pushed messages are counted against m_pushesWanted.
class Talk : public QObject {
public:
    Talk(QString user, QString password, QStringList searches, QStringList sends, int pushes)
        : m_user(std::move(user)), m_password(std::move(password)), m_searches(std::move(searches)),
          m_sends(std::move(sends)), m_pushesWanted(pushes)
    {
        connect(&m_socket, &QTcpSocket::connected, this, &Talk::Login);
        connect(&m_socket, &QTcpSocket::readyRead, this, &Talk::Read);
        // Exit code 1 if the connection closes after a successful login, and 2 if it closes
        // before, which is how a refused login shows.
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            // The service answers a refused login by closing the connection.
            say(m_loggedIn ? QStringLiteral("connection closed by the service")
                           : QStringLiteral("login refused: the service closed the connection (wrong user name or password, "
                                            "or this address is blocked for 10 minutes)"));
            QCoreApplication::exit(m_loggedIn ? 1 : 2);
        });
        // Any other socket error ends the program with exit code 3.
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // A close by the service is no fault of the network: the
            // disconnection says what it means.
            if (error == QAbstractSocket::RemoteHostClosedError)
                return;
            say(QStringLiteral("connection failed: ") + m_socket.errorString());
            QCoreApplication::exit(3);
        });
    }

    // Cuts the socket's signals before the member socket is destroyed, so that nothing it emits
    // while torn down reaches handlers of a half-destroyed Talk.
    ~Talk() override { disconnect(&m_socket, nullptr, this, nullptr); }

    void Start(const QString &host, quint16 port) { m_socket.connectToHost(host, port); }

private:
    void Send(protocol::CommandCode code, const QString &data)
    {
        m_socket.write(protocol::PrepareDataToSend(code, data).toLatin1());
    }

    void Login()
    {
        say(QStringLiteral("connected; logging in as ") + m_user);
        // The login payload is the user name and the password digest joined by "^".
        Send(protocol::CMD_LOGIN, m_user + QLatin1Char('^') + common::PasswordDigest(m_password));
    }

    void Read()
    {
        // Bytes accumulate in m_buffer because a message may arrive split over several reads, or
        // several messages in one read. The loop takes only complete messages.
        m_buffer.Append(QString::fromLatin1(m_socket.readAll()));
        while (const auto message = m_buffer.NextMessage()) {
            try {
                // A message that decodes to nothing is skipped. A decoding error is reported and
                // the loop carries on with the next message.
                if (const auto decoded = protocol::DecodeMessage(*message))
                    Handle(*decoded);
            } catch (const platform::Error &e) {
                say(QStringLiteral("undecodable message: ") + e.description());
            }
        }
    }

    void Handle(const protocol::Message &m)
    {
        switch (m.code) {
        case protocol::CMD_LOGIN_REPLY: {
            const QStringList fields = Decipher(m.data).split(QLatin1Char('|'));
            // The login counts as accepted only with at least two "|"-separated fields, the first
            // being "(Connected)". Next runs either way; after a refusal the service is expected
            // to close the connection.
            m_loggedIn = fields.size() >= 2 && fields[0] == QLatin1String("(Connected)");
            say(QStringLiteral("login reply: %1 (free numbers %2)")
                    .arg(m_loggedIn ? QStringLiteral("accepted") : QStringLiteral("not understood"), fields.value(1)));
            Next();
            break;
        }
        case protocol::CMD_PHONEBOOK_RESULT: {
            // Empty data is checked first because splitting an empty string would yield one empty
            // record and print "1 row(s)".
            const QStringList records = m.data.isEmpty() ? QStringList() : m.data.split(QLatin1Char('|'));
            say(QStringLiteral("phone book: %1 row(s)").arg(records.size()));
            for (const QString &r : records)
                say(QStringLiteral("  ") + r);
            Next();
            break;
        }
        case protocol::CMD_NEW_SMS:
            say(QStringLiteral("pushed message: ") + Decipher(m.data));
            // Exits with 0 once enough pushes have arrived, but only if no searches or sends
            // remain.
            if (++m_pushesSeen >= m_pushesWanted && m_searches.isEmpty() && m_sends.isEmpty())
                QCoreApplication::exit(0);
            break;
        default:
            break;
        }
    }

    // Runs the next request; the searches wait for their answer.
    void Next()
    {
        // Only one search is in flight at a time; its result arrives in Handle, which calls Next
        // again.
        if (!m_searches.isEmpty()) {
            const QString text = m_searches.takeFirst();
            say(QStringLiteral("searching for \"%1\"").arg(text));
            Send(protocol::CMD_PHONEBOOK_SEARCH, text);
            return;
        }
        // Sends are written back to back without waiting for any reply.
        while (!m_sends.isEmpty()) {
            const QString request = m_sends.takeFirst();
            say(QStringLiteral("sending ") + request);
            Send(protocol::CMD_SEND_SMS, request);
        }
        // Flushes, then waits 500 ms before exiting with 0, giving the written requests time to
        // leave.
        if (m_pushesSeen >= m_pushesWanted) {
            m_socket.flush();
            QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); });
        } else {
            say(QStringLiteral("waiting for %1 pushed message(s)").arg(m_pushesWanted - m_pushesSeen));
        }
    }

    QTcpSocket m_socket;
    protocol::ReceiveBuffer m_buffer;
    QString m_user;
    QString m_password;
    QStringList m_searches;
    QStringList m_sends;
    // Parsed with toInt, so a count that is not a number becomes 0 and no pushes are awaited.
    int m_pushesWanted = 0;
    int m_pushesSeen = 0;
    // Read by the disconnect handler to choose between exit codes 1 and 2.
    bool m_loggedIn = false;
};

} // namespace

// Exit codes: 0 done, 1 closed by the service after login, 2 missing options or refused login, 3
// connection error, 4 timeout.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Logs in to the Talvinor SMS service, runs the searches and then the sends, and waits for pushed messages.\n"
        "\n"
        "A send is \"numbers^entries^text\":\n"
        "  numbers  phone numbers typed by hand, joined by \",\"; may be empty\n"
        "  entries  contacts and groups a search found: ID and kind alternately, joined by \"|\"\n"
        "           (kind 0 a contact, 1 a group); may be empty\n"
        "  text     the message; a line break is written as \"|\"\n"
        "  Example: --send '+905559990000^1|0|1|1^Lunch at noon' sends to one typed number,\n"
        "           to contact 1 and to every member of group 1.\n"
        "\n"
        "A search prints one line per match: ID^kind^first name or group name^last name^company^number.\n"
        "  Example: 1^0^Ann^Smith^Acme^+905551110001  is contact 1 (entry 1|0),\n"
        "           1^1^Annual meeting^^^            is group 1 (entry 1|1)."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Service host."), QStringLiteral("host"),
                                  QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Service port."), QStringLiteral("port"),
                                  QStringLiteral("16395"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("password"));
    const QCommandLineOption search(QStringLiteral("search"), QStringLiteral("Search the phone book (repeatable)."),
                                    QStringLiteral("text"));
    const QCommandLineOption send(QStringLiteral("send"),
                                  QStringLiteral("Send request \"numbers^entries^text\" (repeatable)."),
                                  QStringLiteral("request"));
    const QCommandLineOption pushes(QStringLiteral("wait-pushes"), QStringLiteral("Pushed messages to wait for."),
                                    QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Give up after this many seconds."),
                                     QStringLiteral("seconds"), QStringLiteral("120"));
    parser.addOptions({host, port, user, password, search, send, pushes, timeout});
    parser.process(app);
    if (!parser.isSet(user) || !parser.isSet(password)) {
        std::fprintf(stderr, "talvinor-talk: --user and --password are required\n");
        return 2;
    }
    Talk talk(parser.value(user), parser.value(password), parser.values(search), parser.values(send),
              parser.value(pushes).toInt());
    // A port that is not a number becomes 0, and the cast wraps values above 65535: 70000 becomes
    // 4464.
    talk.Start(parser.value(host), static_cast<quint16>(parser.value(port).toUInt()));
    // The default of 120 gives 120000 ms. A value that is not a number becomes 0, and the timer
    // fires on the first pass of the event loop.
    QTimer::singleShot(parser.value(timeout).toInt() * 1000, &app, [] {
        say(QStringLiteral("timed out"));
        QCoreApplication::exit(4);
    });
    return app.exec();
}
