#include "outgoingqueue.h"

#include "queuefiles.h"
#include "servicelog.h"

#include "platform/error.h"
#include "platform/logwriter.h"
#include "platform/inifile.h"
#include "store/servicesettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <optional>

using platform::describe;

namespace {

const QString Procedure = QStringLiteral("ReadUnsentFile");
const QString Bulk = QStringLiteral("[Bulk]");

QString TriesFileName(const QString &name)
{
    return name + QStringLiteral(".tries");
}

const QString StampFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
const QByteArray GoingOut = "going-out ";
const QByteArray NotBefore = "not-before ";

QDateTime ReadStamp(const QByteArray &text)
{
    QDateTime stamp = QDateTime::fromString(QString::fromLatin1(text), StampFormat);
    stamp.setTimeZone(QTimeZone::utc());
    return stamp;
}

QByteArray Stamp(const QDateTime &moment)
{
    return moment.toUTC().toString(StampFormat).toLatin1();
}

// A queue file holds one line of text; control characters (other than a
// tab) mean it is something else.
bool IsText(const QString &line)
{
    return std::none_of(line.cbegin(), line.cend(),
                        [](QChar c) { return c != QLatin1Char('\t') && (c.unicode() < 0x20 || c.unicode() == 0x7F); });
}

} // namespace

bool InSendingWindow(const QString &interval, const QString &now)
{
    const QStringList parts = interval.split(QLatin1Char(','));
    if (parts.size() != 2)
        return true;
    const QString &start = parts.at(0);
    const QString &end = parts.at(1);
    if (start <= end)
        return start <= now && now <= end;
    return start <= now || now <= end;
}

bool PhoneNumberFormat(const QString &number)
{
    return !number.startsWith(QLatin1Char('+'));
}

OutgoingQueue::OutgoingQueue(QString programFolder, platform::IniFile &ini, ServiceLog &log, QObject *parent)
    : QObject(parent),
      m_unsent(QueueFolder(programFolder, UnsentFolder)),
      m_sent(QueueFolder(programFolder, SentFolder)),
      m_log(log),
      m_readSendingWindow([&ini] {
          return ini.ReadValue(QString::fromLatin1(ServiceSettingsSection), QString::fromLatin1(SendingWindowKey),
                               QString::fromLatin1(SendingWindowDefault));
      })
{
}

void OutgoingQueue::SetSendingWindowReader(std::function<QString()> reader)
{
    m_readSendingWindow = std::move(reader);
}

void OutgoingQueue::ReadUnsentFile(vorbex::clsVorbex *modem)
{
    if (m_stopped || !modem)
        return;
    UseModem(modem);
    // The modem's queue holds at most the send it runs and one more, so a
    // receive poll never waits behind more than that.
    if (modem->SendsWaiting() > 0)
        return;
    try {
        const QStringList names = ListQueueFiles(m_unsent);
        ForgetVanished(names);
        // One pass is one moment for the sending window, which is read once
        // per pass, at the first bulk file met: a change the console saves
        // takes effect at the next pass, at most a tick later.
        const QString now = QTime::currentTime().toString(QStringLiteral("HH:mm"));
        std::optional<bool> windowOpen;
        const auto bulkWindowOpen = [&] {
            if (!windowOpen)
                windowOpen = InSendingWindow(m_readSendingWindow(), now);
            return *windowOpen;
        };
        for (const QString &name : names) {
            if (DealWith(name, bulkWindowOpen))
                return;
        }
    } catch (const std::exception &e) {
        m_log.LogServiceError(describe(e), Procedure);
    }
}

void OutgoingQueue::UseModem(vorbex::clsVorbex *modem)
{
    if (m_modem == modem)
        return;
    if (m_modem)
        disconnect(m_modem, nullptr, this, nullptr);
    // Commands queued in another modem object went with it; their files are
    // still in Unsent and are handed to this one.
    m_handedOver.clear();
    m_modem = modem;
    connect(modem, &vorbex::clsVorbex::SendCompleted, this, &OutgoingQueue::SendCompleted);
    connect(modem, &vorbex::clsVorbex::SendGoingOut, this, &OutgoingQueue::SendGoingOut, Qt::DirectConnection);
    connect(modem, &QObject::destroyed, this, [this] { m_handedOver.clear(); });
    RecoverGoingOut();
}

// A message recorded as going out when the service last ended may be out:
// the modem is asked before anything else, and what it answers first is
// that send's result.
void OutgoingQueue::RecoverGoingOut()
{
    QStringList names;
    try {
        names = ListQueueFiles(m_unsent);
    } catch (const std::exception &) {
        return; // the pass logs it
    }
    bool recovering = false;
    for (const QString &name : std::as_const(names)) {
        if (!QFile::exists(QDir(m_unsent).filePath(TriesFileName(name))) || !Tries(name).goingOut.isValid())
            continue;
        m_handedOver.insert(name);
        if (!recovering) {
            recovering = true;
            m_log.LogServiceError(QStringLiteral("%1 was going out when the service ended; the modem is asked for its "
                                                 "answer before anything else is sent")
                                      .arg(name),
                                  Procedure);
            m_modem->RecoverSend(name);
            continue;
        }
        // The modem answers for one send at most.
        SendCompleted(name, vorbex::clsVorbex::SendResult::Unanswered,
                      QStringLiteral("It was going out when the service ended, and another send went after it"));
    }
}

// The modem has asked for the message: before it is written, the record
// says that it is going out.
void OutgoingQueue::SendGoingOut(const QString &tag, bool &recorded)
{
    if (!m_handedOver.contains(tag))
        return;
    TriesRecord record = Tries(tag);
    record.goingOut = QDateTime::currentDateTimeUtc();
    record.notBefore = QDateTime();
    recorded = KeepTries(tag, record);
    if (!recorded)
        m_notRecorded.insert(tag);
}

void OutgoingQueue::LeftGoingOut(const QString &name)
{
    m_log.LogServiceError(QStringLiteral("The service ends before the modem answered for %1; it stays recorded as going "
                                         "out, and the modem is asked for its answer at the next start")
                              .arg(name),
                          Procedure);
}

// True when the file was dealt with, which ends the pass.
bool OutgoingQueue::DealWith(const QString &name, const std::function<bool()> &bulkWindowOpen)
{
    if (m_handedOver.contains(name) || m_passedOver.contains(name) || WaitsForItsTime(name))
        return false;
    // A bulk file outside the window is not read again on every tick; queue
    // files do not change while they lie in Unsent.
    const bool knownBulk = m_waitingBulk.contains(name);
    if (knownBulk && !bulkWindowOpen())
        return false;
    const QString path = QDir(m_unsent).filePath(name);
    // Only a file of its own is a message: a link may lead anywhere.
    if (const QFileInfo info(path); info.isSymLink() || !info.isFile()) {
        m_waitingBulk.remove(name);
        SetAside(name, QStringLiteral("unreadable"), QStringLiteral("%1 is not a regular file").arg(name));
        return false;
    }
    QString line;
    try {
        line = ReadQueueLine(path);
    } catch (const platform::Error &e) {
        m_waitingBulk.remove(name);
        SetAside(name, QStringLiteral("unreadable"), QStringLiteral("Cannot read %1: %2").arg(name, e.description()));
        return false;
    }
    if (!IsText(line)) {
        m_waitingBulk.remove(name);
        SetAside(name, QStringLiteral("unreadable"), QStringLiteral("%1 is not a text file").arg(name));
        return false;
    }
    if (const QString why = WhyNoMessage(line); !why.isEmpty()) {
        m_waitingBulk.remove(name);
        SetAside(name, QStringLiteral("unreadable"), QStringLiteral("%1 is not a message: %2").arg(name, why));
        return false;
    }
    const SmsRecord fields = ReadSmsRecord(line);
    clsSMSsvc sms = NewSMS();
    FillRecord(sms, fields);
    // The number and the text go as the file holds them: the record keeps
    // only 20 characters of a number and 160 of a text, and what it cut
    // would go out to another number or shortened. A whole one that is too
    // long is refused before the modem.
    QString text;
    if (sms.Whose() != Bulk) {
        text = sms.Whose() + QLatin1Char(':') + fields.Message;
    } else {
        if (!knownBulk && !bulkWindowOpen()) {
            m_waitingBulk.insert(name);
            return false;
        }
        text = fields.Message;
    }
    m_waitingBulk.remove(name);
    return HandOver(name, fields.Number, text);
}

// False when the file was set aside instead, which lets the pass go on.
bool OutgoingQueue::HandOver(const QString &name, const QString &number, const QString &text)
{
    if (text.isEmpty() || number.isEmpty()) {
        MoveToSent(name);
        return true;
    }
    if (const QString why = vorbex::clsVorbex::WhyNotSendable(number, text); !why.isEmpty()) {
        ForgetTries(name);
        SetAside(name, QStringLiteral("failed"), QStringLiteral("%1 cannot be sent: %2").arg(name, why));
        return false;
    }
    m_handedOver.insert(name);
    if (m_mayHaveGoneOut.remove(name))
        m_log.LogServiceError(QStringLiteral("%1 is tried again; the first try may have gone out, so the message may "
                                             "arrive twice")
                                  .arg(name),
                              Procedure);
    m_modem->CommandSendMessage(number, text, PhoneNumberFormat(number), name);
    return true;
}

// A try that failed is not followed by the next before its time, also
// after a restart; a time further off than the spacing (a clock set back)
// counts from now.
bool OutgoingQueue::WaitsForItsTime(const QString &name)
{
    if (!m_retryTimeRead.contains(name) && QFile::exists(QDir(m_unsent).filePath(TriesFileName(name)))) {
        m_retryTimeRead.insert(name);
        if (const QDateTime notBefore = Tries(name).notBefore; notBefore.isValid()) {
            const qint64 spacing = vorbex::clsVorbex::RetrySpacingMs();
            const qint64 left = std::min(QDateTime::currentDateTimeUtc().msecsTo(notBefore), spacing);
            if (left > 0)
                m_retryAfter.insert(name, QDeadlineTimer(left));
        }
    }
    const auto wait = m_retryAfter.find(name);
    if (wait == m_retryAfter.end())
        return false;
    if (!wait->hasExpired())
        return true;
    m_retryAfter.erase(wait);
    return false;
}

// Only the file whose send this is: a file renamed back from ".failed"
// that has not been handed over again is never moved by an answer.
void OutgoingQueue::SendCompleted(const QString &tag, vorbex::clsVorbex::SendResult result, const QString &answer)
{
    if (!m_handedOver.remove(tag))
        return;
    switch (result) {
    case vorbex::clsVorbex::SendResult::Accepted:
        // The stop lets a send under way finish; the log says that it went.
        if (m_stopped)
            m_log.LogServiceError(QStringLiteral("%1 went out: the modem took it while the service was stopping").arg(tag),
                                  Procedure);
        MoveToSent(tag);
        break;
    case vorbex::clsVorbex::SendResult::Refused:
        if (m_notRecorded.remove(tag))
            SendFailed(tag, QStringLiteral("%1 was not sent, try %2 of %3: it could not be recorded as going out"));
        else
            SendFailed(tag, QStringLiteral("%1 was not sent, try %2 of %3: the modem refused it: "), answer);
        break;
    case vorbex::clsVorbex::SendResult::NotAskedFor:
        SendFailed(tag, QStringLiteral("%1 was not sent, try %2 of %3: the modem did not ask for the message: "), answer);
        break;
    case vorbex::clsVorbex::SendResult::Unanswered:
        m_mayHaveGoneOut.insert(tag);
        SendFailed(tag, QStringLiteral("%1 may have gone out, try %2 of %3 without an answer: "), answer);
        break;
    }
}

// The file stays in Unsent for a later tick, until its last try. `told`
// names the file, the try and the tries as %1, %2 and %3; the modem's
// `answer` follows it as it came.
void OutgoingQueue::SendFailed(const QString &name, const QString &told, const QString &answer)
{
    const auto toldOf = [&](int tries) {
        return told.arg(name, QString::number(tries), QString::number(MaxTries)) + answer;
    };
    // Taken away meanwhile: there is nothing left to try again.
    if (!QFile::exists(QDir(m_unsent).filePath(name))) {
        m_log.LogServiceError(toldOf(Tries(name).count + 1) + QStringLiteral("; the file is no longer in Unsent"),
                              Procedure);
        ForgetTries(name);
        return;
    }
    TriesRecord record = Tries(name);
    record.count += 1;
    record.goingOut = QDateTime();
    const QString line = toldOf(record.count);
    if (record.count >= MaxTries) {
        ForgetTries(name);
        m_mayHaveGoneOut.remove(name);
        SetAside(name, QStringLiteral("failed"), line);
        return;
    }
    m_log.LogServiceError(line, Procedure);
    const qint64 spacing = vorbex::clsVorbex::RetrySpacingMs();
    // Whole seconds, rounded up, as the record keeps it.
    const QDateTime due = QDateTime::currentDateTimeUtc().addMSecs(spacing);
    record.notBefore = due.addMSecs(due.time().msec() > 0 ? 1000 - due.time().msec() : 0);
    m_retryAfter.insert(name, QDeadlineTimer(spacing));
    m_retryTimeRead.insert(name);
    KeepTries(name, record);
}

QByteArray OutgoingQueue::TriesText(const TriesRecord &record)
{
    QByteArray text = QByteArray::number(record.count) + "\r\n";
    if (record.goingOut.isValid())
        text += GoingOut + Stamp(record.goingOut) + "\r\n";
    if (record.notBefore.isValid())
        text += NotBefore + Stamp(record.notBefore) + "\r\n";
    return text;
}

std::optional<OutgoingQueue::TriesRecord> OutgoingQueue::ReadTriesText(const QByteArray &text)
{
    if (!text.endsWith("\r\n"))
        return std::nullopt;
    QList<QByteArray> lines = text.chopped(2).split('\n');
    TriesRecord record;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                return std::nullopt;
            line.chop(1);
        }
        if (i == 0) {
            bool whole = false;
            record.count = line.toInt(&whole);
            if (!whole || record.count < 0 || QByteArray::number(record.count) != line)
                return std::nullopt;
            continue;
        }
        QDateTime *field = line.startsWith(GoingOut) ? &record.goingOut : line.startsWith(NotBefore) ? &record.notBefore : nullptr;
        if (!field || field->isValid())
            return std::nullopt;
        *field = ReadStamp(line.mid(line.indexOf(' ') + 1));
        if (!field->isValid())
            return std::nullopt;
    }
    return record;
}

// A record that cannot be read back whole is no count: the file is taken
// to be at its last try, so that a broken count never sends a message
// without end.
OutgoingQueue::TriesRecord OutgoingQueue::Tries(const QString &name)
{
    const int remembered = m_tries.value(name);
    QFile file(QDir(m_unsent).filePath(TriesFileName(name)));
    if (!file.exists())
        return {remembered, {}, {}};
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (const auto kept = ReadTriesText(content)) {
        TriesRecord record = *kept;
        record.count = std::max(record.count, remembered);
        return record;
    }
    m_log.LogServiceError(QStringLiteral("The count of tries of %1 cannot be read back whole (%2); the message counts "
                                         "as at its last try")
                              .arg(name, file.error() != QFile::NoError ? file.errorString()
                                                                        : QStringLiteral("\"%1\"").arg(platform::LogSafeText(QString::fromLatin1(content.left(20))))),
                          Procedure);
    return {std::max(MaxTries - 1, remembered), {}, {}};
}

// Written aside and renamed, then read back: a full disk must not leave a
// count that restarts at nothing. False when the record is not on disk.
bool OutgoingQueue::KeepTries(const QString &name, const TriesRecord &record)
{
    const QString path = QDir(m_unsent).filePath(TriesFileName(name));
    const QByteArray content = TriesText(record);
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    QFile back(path);
    if (written && back.open(QIODevice::ReadOnly) && back.readAll() == content) {
        m_tries.insert(name, record.count);
        return true;
    }
    m_tries.insert(name, std::max(record.count, MaxTries - 1));
    const QString why = written ? QStringLiteral("it does not read back whole") : file.errorString();
    if (record.goingOut.isValid())
        m_log.LogServiceError(QStringLiteral("Cannot record that %1 is going out (%2); it is not written to the modem, "
                                             "and the message counts as at its last try")
                                  .arg(name, why),
                              Procedure);
    else
        m_log.LogServiceError(QStringLiteral("Cannot keep the count of tries of %1 (%2); the message counts as at its "
                                             "last try")
                                  .arg(name, why),
                              Procedure);
    return false;
}

void OutgoingQueue::ForgetTries(const QString &name)
{
    m_retryAfter.remove(name);
    m_retryTimeRead.remove(name);
    m_tries.remove(name);
    QFile::remove(QDir(m_unsent).filePath(TriesFileName(name)));
}

void OutgoingQueue::MoveToSent(const QString &name)
{
    ForgetTries(name);
    try {
        MoveQueueFile(m_unsent, name, m_sent, name);
    } catch (const platform::Error &e) {
        SetAside(name, QStringLiteral("done"),
                 QStringLiteral("%1 is dealt with but cannot be moved to Sent: %2").arg(name, e.description()));
    }
}

void OutgoingQueue::SetAside(const QString &name, const QString &suffix, const QString &reason)
{
    SetAsideOrPassOver(m_unsent, name, suffix, reason, m_passedOver, m_log, Procedure);
}

// What was learned about files that have left Unsent meanwhile is dropped,
// so it never outgrows the folder.
void OutgoingQueue::ForgetVanished(const QStringList &names)
{
    if (m_waitingBulk.size() + m_passedOver.size() + m_tries.size() + m_retryAfter.size() + m_retryTimeRead.size()
            + m_mayHaveGoneOut.size()
        <= names.size())
        return;
    const QSet<QString> listed(names.cbegin(), names.cend());
    const auto vanished = [&listed](const QString &name) { return !listed.contains(name); };
    m_waitingBulk.removeIf(vanished);
    m_passedOver.removeIf(vanished);
    m_tries.removeIf([&listed](const QHash<QString, int>::iterator it) { return !listed.contains(it.key()); });
    m_retryAfter.removeIf([&listed](const QHash<QString, QDeadlineTimer>::iterator it) { return !listed.contains(it.key()); });
    m_retryTimeRead.removeIf(vanished);
    m_mayHaveGoneOut.removeIf(vanished);
}

void OutgoingQueue::Stop()
{
    m_stopped = true;
    if (!m_modem)
        return;
    for (const QString &tag : m_modem->TakeQueuedSends())
        m_handedOver.remove(tag);
}
