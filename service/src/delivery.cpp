#include "delivery.h"

#include "commandinterpreter.h"
#include "connections.h"
#include "databases.h"
#include "servicelog.h"

#include "platform/error.h"
#include "protocol/protocol.h"
#include "sealkit/clscipherbase.h"

#include <QDateTime>
#include <QFile>

namespace {

constexpr auto Moderator = "Moderator";

// "yy/mm/dd hh:nn:ss" from the modem's digits yymmddhhnnss (a time-zone
// pair after them is dropped).
QString MessageDateOf(const QString &datetime)
{
    const auto pair = [&](int at) { return datetime.mid(at, 2); };
    return pair(0) + QLatin1Char('/') + pair(2) + QLatin1Char('/') + pair(4) + QLatin1Char(' ') + pair(6)
        + QLatin1Char(':') + pair(8) + QLatin1Char(':') + pair(10);
}

} // namespace

QList<qint16> PushTargets(const clsSMSsvc &record, const QList<Connections::OnlineUser> &online,
                          const std::function<bool(qint16 index)> &connected,
                          const std::function<bool(const QString &user)> &isModerator)
{
    QList<qint16> targets;
    if (record.Whose().isEmpty())
        return targets;
    const bool toModerators = record.Whose() == QLatin1String(Moderator);
    bool takenAsOwn = false;
    for (const Connections::OnlineUser &entry : online) {
        if (entry.user.compare(record.Whose(), Qt::CaseInsensitive) == 0) {
            if (connected(entry.index)) {
                targets << entry.index;
                takenAsOwn = true;
            }
        } else if (toModerators && !takenAsOwn && connected(entry.index) && isModerator(entry.user)) {
            targets << entry.index;
        }
    }
    return targets;
}

Delivery::Delivery(const QString &programFolder, ServiceLog &log, Databases &databases, Connections &connections,
                   const sealkit::clsCipherBase &cipher)
    : m_incoming(QueueFolder(programFolder, IncomingFolder)),
      m_backup(QueueFolder(programFolder, BackupFolder)),
      m_log(log),
      m_databases(databases),
      m_connections(connections),
      m_cipher(cipher)
{
}

void Delivery::oVorbex_SMSReceived(const QString &, const QString &, const QString &, const QString &datetime,
                                   const QString &phonenumber, const QString &message, bool &stored)
{
    stored = false;
    try {
        SmsRecord record;
        const qsizetype blank = message.indexOf(QLatin1Char(' '));
        // A look-up that fails raises: the message stays in the modem and
        // comes again, rather than going to the moderators by mistake.
        if (blank >= 1 && m_databases.UserExists(message.left(blank))) {
            record.Whose = message.left(blank);
            record.Message = message.mid(blank + 1);
        } else {
            record.Whose = QString::fromLatin1(Moderator);
            record.Message = message;
        }
        record.Number = phonenumber;
        record.MessageDate = MessageDateOf(datetime);
        const QString line = SmsRecordLine(record);
        const QString stamp = FileStamp(QDateTime::currentDateTime());
        int attempt = 0;
        CreateQueueFile(m_incoming, IncomingFileContent(line), [&] { return NextIncomingName(stamp, attempt); });
        stored = true;
    } catch (const std::exception &e) {
        m_log.LogServiceError(platform::describe(e), QStringLiteral("oVorbex_SMSReceived"));
    }
}

// "inc_<stamp>.dat" first; a second message of the same second gets
// "inc_<stamp>-2.dat" and so on. A name that an archived file has already
// taken in Backup is skipped too, since the archive step would find it there
// and never move the new file.
QString Delivery::NextIncomingName(const QString &stamp, int &attempt) const
{
    for (;;) {
        ++attempt;
        const QString name = attempt == 1 ? IncomingFileName(stamp)
                                          : QStringLiteral("inc_%1-%2.dat").arg(stamp).arg(attempt);
        if (!QFile::exists(m_backup + QLatin1Char('/') + name))
            return name;
    }
}

void Delivery::ReadIncomingFile()
{
    try {
        for (const QString &name : ListQueueFiles(m_incoming)) {
            if (m_passedOver.contains(name))
                continue;
            if (m_pushed.contains(name)) {
                RetryArchive(name);
                continue;
            }
            QString line;
            QString unreadable;
            try {
                line = ReadQueueLine(m_incoming + QLatin1Char('/') + name);
                if (const QString why = WhyNoMessage(line); !why.isEmpty())
                    unreadable = QStringLiteral("%1 is not a message: %2").arg(name, why);
            } catch (const platform::Error &e) {
                unreadable = QStringLiteral("Cannot read %1: %2").arg(name, e.description());
            }
            // Set aside, so that it neither waits for ever nor holds up the
            // files after it.
            if (!unreadable.isEmpty()) {
                SetAsideOrPassOver(m_incoming, name, QStringLiteral("unreadable"), unreadable, m_passedOver, m_log,
                                   QStringLiteral("ReadIncomingFile"));
                continue;
            }
            clsSMS record = NewSMStcp();
            record.setFfname(name);
            FillRecord(record, ReadSmsRecord(line));
            if (SendReceivedMsg(record))
                return;
        }
    } catch (const std::exception &e) {
        m_log.LogServiceError(platform::describe(e), QStringLiteral("ReadIncomingFile"));
    }
}

bool Delivery::SendReceivedMsg(const clsSMS &record)
{
    bool result = false;
    try {
        const QList<qint16> targets = PushTargets(
            record, m_connections.OnlineUsers(), [this](qint16 index) { return m_connections.IsConnected(index); },
            [this](const QString &user) { return m_databases.ModeratorCheck(user); });
        const QString line = SmsRecordLine(record);
        for (const qint16 index : targets) {
            Push(index, line);
            if (!result)
                Archive(record.Ffname());
            result = true;
        }
    } catch (const std::exception &e) {
        m_log.LogServiceError(platform::describe(e), QStringLiteral("SendReceivedMsg"));
    }
    return result;
}

void Delivery::Push(qint16 index, const QString &line)
{
    const QString frame = PrepareDataToSend(m_log, protocol::CMD_NEW_SMS, m_cipher.Encrypt(line, true));
    if (frame.isEmpty()) // already logged; the message stays in Incoming
        throw platform::Error(platform::ErrInvalidCall, QStringLiteral("The message could not be framed"));
    m_connections.SendData(index, frame);
}

// After the first push of a message. A move that fails is remembered: the
// message is not pushed again, only the move is tried on later ticks, and
// it is logged once.
void Delivery::Archive(const QString &ffname)
{
    try {
        MoveQueueFile(m_incoming, ffname, m_backup, ffname);
    } catch (const platform::Error &e) {
        m_pushed.insert(ffname);
        m_log.LogServiceError(
            QStringLiteral("%1 was delivered but cannot be moved to Backup: %2. It is not delivered again; the move "
                           "is tried again on later ticks.")
                .arg(ffname, e.description()),
            QStringLiteral("SendReceivedMsg"));
    }
}

void Delivery::RetryArchive(const QString &ffname)
{
    try {
        MoveQueueFile(m_incoming, ffname, m_backup, ffname);
        m_pushed.remove(ffname);
    } catch (const platform::Error &) {
        // logged when it first failed
    }
}
