// The command queue and the three AT dialogues of the modem object, one
// command on the line at a time, every answer read in order.
#include "vorbex/clsvorbex.h"

#include "modemreader.h"
#include "runtime.h"

#include "platform/error.h"
#include "platform/logwriter.h"
#include "vorbex/modpdu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <poll.h>
#include <utility>

namespace vorbex {

namespace {

const QString CR = QStringLiteral("\r");
const QString CRLF = QStringLiteral("\r\n");
const QChar CtrlZ(26);
const QChar Esc(27); // ends a modem's PDU input

// One entry of the modem's list: index, status, alpha, length, then the PDU
// on the next line.
const QString ListPattern = QStringLiteral("\\+cmgl: (.*),(.*),.*,(.*)\\n(.*)\\n");

// Matches past this many are left for the next poll.
constexpr int MaxMatches = 32767;

// The modem has said all it will once the line stays quiet this long.
constexpr double SilenceSeconds = 1.0;
// Between two looks at the line while a wait runs.
constexpr int LookMs = 10;

// A modem that never stops listing: the longest listing read, in time and
// in characters. A full listing of 255 stored messages at 9600 baud takes
// about 100 s and 95,000 characters.
constexpr double LongestReadSeconds = 120.0;
constexpr qsizetype LongestAnswer = 256 * 1024;

// An unsolicited code of a kind already logged is counted, and the count
// logged at most this often.
constexpr double UnsolicitedReportSeconds = 3600.0;

// Phones and bulk senders end lines with CR LF, CR or LF; all travel as "|".
QString LineBreaksAsBars(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    text.replace(QLatin1Char('\r'), QLatin1Char('|'));
    text.replace(QLatin1Char('\n'), QLatin1Char('|'));
    return text;
}

// In the queue a line break is written "|".
QString WithLineBreaks(const QString &text)
{
    return QString(text).replace(QLatin1Char('|'), QLatin1Char('\n'));
}

QString Which(const QString &tag)
{
    return tag.isEmpty() ? QStringLiteral("a send") : tag;
}

} // namespace

qint64 clsVorbex::SendAnswerMs()
{
    return runtime::waitMs(SendAnswerSeconds);
}

qint64 clsVorbex::RetrySpacingMs()
{
    return runtime::waitMs(RetrySpacingSeconds);
}

// Marks the object busy for one turn on the line; the guard returned ends
// the turn. Set before anything reads the port: a tick that comes inside a
// wait of the turn must find the object busy.
auto clsVorbex::Turn()
{
    m_running = std::numeric_limits<quint64>::max();
    return qScopeGuard([this] {
        m_running.reset();
        waitEnded();
        Q_EMIT DialogueEnded();
    });
}

// The start of every turn: the port's device is followed and what the modem
// sent meanwhile is read; a send the host recorded as going out is settled
// first, and while the line is out of step the modem is asked "AT" once
// more. True when a dialogue may run.
bool clsVorbex::LineReady()
{
    FollowDevice();
    ReadInput();
    if (!m_recovering.isEmpty())
        StartRecovery();
    else if (m_syncing && (m_reader->resyncsWaiting() > 0 || m_reader->awaiting()))
        WriteResync();
    return !m_syncing;
}

void clsVorbex::CheckSMSQueue()
{
    if (m_running || m_stopped || (m_queue.isEmpty() && !m_syncing && m_recovering.isEmpty()))
        return;
    const auto turn = Turn();
    // Until the modem answers, every tick asks again.
    if (!LineReady() || m_queue.isEmpty())
        return;
    const QueueItem item = m_queue.first();
    m_running = item.serial;
    runDialogue(item);
    removeItem(item.serial);
}

void clsVorbex::runDialogue(const QueueItem &item)
{
    switch (item.kind) {
    case Kind::Send:
        SendDialogue(item);
        break;
    case Kind::Receive:
        // A "^" in a field the queue used to carry joined by "^" runs nothing.
        if (!item.phonenumber.contains(QLatin1Char('^')) && !item.message.contains(QLatin1Char('^')))
            ReceiveDialogue();
        break;
    case Kind::Identity:
        IdentityDialogue();
        break;
    }
}

clsVorbex::PollResult clsVorbex::PollNow()
{
    if (m_running || m_stopped)
        return PollResult::NoFinalResult;
    const auto turn = Turn();
    try {
        if (!port().PortOpen())
            port().setPortOpen(true);
        if (!LineReady()) {
            // One round of bringing the line in step, as a tick would.
            WaitFor([this] { return !m_syncing; }, 0, runtime::waitMs(StepSeconds + SilenceSeconds) + LookMs);
            if (m_syncing)
                return PollResult::NoFinalResult;
        }
        return RunPoll();
    } catch (const platform::Error &) {
        return PollResult::PortNotOpened;
    }
}

// The port's link may lead to another device now; what was written to the
// old one is never answered by the new one.
void clsVorbex::FollowDevice()
{
    if (!port().PortOpen())
        return;
    QString moved;
    try {
        moved = port().FollowLink();
    } catch (const platform::Error &) {
        NoticeDeviceChange();
        watchInput();
        throw;
    }
    NoticeDeviceChange();
    watchInput();
    if (!moved.isEmpty())
        Q_EMIT Warning(QStringLiteral("CheckSMSQueue"), moved);
}

// A device closed, lost or replaced takes every command written to it with
// it: a send among them is reported at once, and nothing the port reads
// later is matched with them.
void clsVorbex::NoticeDeviceChange()
{
    if (port().Generation() == m_lineGeneration)
        return;
    m_lineGeneration = port().Generation();
    watchInput();
    m_reader->clear();
    m_outcome.reset();
    m_syncing = false;
    m_silence->stop();
    if (!m_sendWaiting)
        return;
    const QueueItem left = *std::exchange(m_sendWaiting, std::nullopt);
    Report(left.tag, SendResult::Unanswered,
           QStringLiteral("The connection to the modem was lost or moved to another device before the modem answered; "
                          "the message may have gone out"));
}

void clsVorbex::InputArrived()
{
    try {
        ReadInput();
    } catch (const platform::Error &e) {
        Q_EMIT Warning(QStringLiteral("Input"), e.description());
    }
    watchInput();
}

// Everything waiting on the port goes to the reader, in order.
void clsVorbex::ReadInput()
{
    if (!port().PortOpen() || port().Descriptor() < 0)
        return;
    try {
        while (port().InBufferCount() > 0) {
            const QString chunk = port().Input();
            if (m_debug)
                Log(chunk, QStringLiteral("Incoming"));
            if (m_capturing)
                m_capture += chunk;
            m_lastInput.restart();
            // The second of silence starts again.
            if (m_silence->isActive())
                m_silence->start();
            m_reader->feed(chunk);
        }
    } catch (const platform::Error &) {
        NoticeDeviceChange();
        throw;
    }
}

bool clsVorbex::SilentFor(qint64 ms) const
{
    return m_lastInput.elapsed() >= ms;
}

// Waits at least leastMs, then until done() or mostMs are over, reading the
// modem all the while. With the event loop kept running the host's events
// and the modem's input are handled meanwhile; otherwise only the port is
// read.
void clsVorbex::WaitFor(const std::function<bool()> &done, qint64 leastMs, qint64 mostMs, bool keepLoopRunning)
{
    ++m_waits;
    const auto over = qScopeGuard([this] {
        --m_waits;
        waitEnded();
    });
    // A monotonic clock: neither midnight nor a change of the system time
    // shortens or stretches the wait.
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        // The host's events run in every such wait, however soon the answer
        // is in: a loaded machine may find it there before the first nap.
        if (keepLoopRunning)
            QCoreApplication::processEvents();
        ReadInput();
        const qint64 spent = clock.elapsed();
        if ((spent >= leastMs && done()) || spent >= mostMs)
            return;
        const int nap = static_cast<int>(std::min<qint64>(LookMs, std::max<qint64>(1, (spent < leastMs ? leastMs : mostMs) - spent)));
        if (keepLoopRunning) {
            // A nested wait may have used up the wake-up; the loop must not
            // sleep past its time.
            if (!wake.isActive())
                wake.start(nap);
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        } else if (const int fd = port().PortOpen() ? port().Descriptor() : -1; fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, nap);
        } else {
            QThread::msleep(static_cast<unsigned long>(nap));
        }
    }
}

std::optional<clsVorbex::Outcome> clsVorbex::TakeOutcome()
{
    if (!m_outcome)
        return std::nullopt;
    Outcome taken = *m_outcome;
    m_outcome.reset();
    return taken;
}

// The command waiting on the line has its final result.
void clsVorbex::CommandFinished(const Outcome &outcome)
{
    // Taken when it comes, inside the send's dialogue or after it.
    if (m_sendWaiting && outcome.awaited == ModemReader::Awaits::SendResult) {
        SettleSend(outcome);
        return;
    }
    m_outcome = std::make_unique<Outcome>(outcome);
}

// The send whose message went out has its result, or none came.
void clsVorbex::SettleSend(const Outcome &outcome)
{
    m_outcome.reset();
    if (!m_sendWaiting)
        return;
    const QueueItem sent = *std::exchange(m_sendWaiting, std::nullopt);
    const QString answer = platform::LogQuoted(outcome.final, 200);
    if (outcome.accepted())
        Report(sent.tag, SendResult::Accepted, platform::LogQuoted(outcome.reference));
    else if (outcome.final.isEmpty())
        Report(sent.tag, SendResult::Unanswered,
               QStringLiteral("No result from the modem within %1 s of the message; the modem dropped or ended the "
                              "send, and the message may have gone out")
                   .arg(SendAnswerSeconds));
    else if (outcome.afterResync)
        // The modem may have ended the send for the "AT" written after it.
        Report(sent.tag, SendResult::Unanswered,
               QStringLiteral("The modem answered %1 after \"AT\" was written to it; the message may have gone out")
                   .arg(answer));
    else
        Report(sent.tag, SendResult::Refused, answer);
}

void clsVorbex::Report(const QString &tag, SendResult result, const QString &answer)
{
    if (result == SendResult::Unanswered)
        m_lastDropped = tag;
    Q_EMIT SendCompleted(tag, result, answer);
}

// The command waiting on the line has had no result within its wait: ESC
// and "AT" are written, and again at every tick, until the modem answers.
// ESC ends a PDU input the modem may still be in (after a prompt whose PDU
// never came, also from a host that ended in between); elsewhere a modem
// takes it for noise.
void clsVorbex::BeginResync()
{
    m_syncing = true;
    m_silence->stop();
    WriteResync();
}

void clsVorbex::WriteResync()
{
    if (m_reader->resyncsWaiting() > 0 && !m_silentModemLogged) {
        m_silentModemLogged = true;
        Q_EMIT Warning(QStringLiteral("CheckSMSQueue"),
                       QStringLiteral("The modem does not answer \"AT\"; nothing else is written to it until it does"));
    }
    Output(QString(Esc));
    Output(QStringLiteral("AT") + CR);
    m_reader->resyncWritten();
}

// Every "AT" has its answer: the line is in step once it has stayed quiet
// for a second, and an "OK" in that second closes nothing.
void clsVorbex::ResyncClosed()
{
    if (m_syncing)
        m_silence->start(static_cast<int>(runtime::waitMs(SilenceSeconds)));
}

void clsVorbex::LineInStep()
{
    if (!m_syncing || m_reader->awaiting() || m_reader->resyncsWaiting() > 0)
        return;
    m_syncing = false;
    if (m_silentModemLogged) {
        m_silentModemLogged = false;
        Q_EMIT Warning(QStringLiteral("CheckSMSQueue"), QStringLiteral("The modem answers \"AT\" again"));
    }
    // A send still without a result was dropped by the modem, or ended by
    // the "AT".
    if (m_sendWaiting)
        SettleSend(Outcome());
}

void clsVorbex::Unsolicited(const QString &code)
{
    // While the line is brought in step, a final result that no command
    // waits for answers an "AT" already closed by an earlier result (the
    // modem took the "AT" after all): it was asked for.
    if (m_syncing && ModemReader::IsFinal(code))
        return;
    // A "+CMT:" line and its PDU line go on one line of the log.
    const QString safe = platform::LogQuoted(QString(code).replace(QLatin1Char('\n'), QLatin1Char(' ')), 1000);
    if (code.startsWith(QLatin1String("+CMT:"), Qt::CaseInsensitive)) {
        // The modem passed the message on without storing it, so no poll
        // will list it.
        Q_EMIT Warning(QStringLiteral("Unsolicited"),
                       QStringLiteral("The modem passed on a message without storing it; it is not kept: ") + safe);
        return;
    }
    const QString kind = code.section(QLatin1Char(':'), 0, 0).trimmed().left(40);
    auto known = m_unsolicited.find(kind);
    if (known == m_unsolicited.end()) {
        UnsolicitedKind &added = m_unsolicited[kind];
        added.since.start();
        Q_EMIT Warning(QStringLiteral("Unsolicited"),
                       QStringLiteral("The modem sent %1 unasked (first time; more are counted): %2")
                           .arg(platform::LogQuoted(kind), safe));
        return;
    }
    ++known->unreported;
    if (known->since.elapsed() < runtime::waitMs(UnsolicitedReportSeconds))
        return;
    Q_EMIT Warning(QStringLiteral("Unsolicited"), QStringLiteral("The modem sent %1 unasked %2 more times")
                                                      .arg(platform::LogQuoted(kind))
                                                      .arg(known->unreported));
    known->unreported = 0;
    known->since.restart();
}

void clsVorbex::StrayReference(const QString &reference)
{
    // Every send written since the start was answered, so this one was
    // written before it (by a host that ended while it was out).
    if (!m_lastDropped) {
        Q_EMIT Warning(QStringLiteral("SendDialogue"),
                       QStringLiteral("An answer came while no send waited for one (%1): a message written to the modem "
                                      "before this start went out; which one is not known")
                           .arg(platform::LogQuoted(reference)));
        return;
    }
    Q_EMIT Warning(QStringLiteral("SendDialogue"),
                   QStringLiteral("An answer came for a send reported as dropped (%1): the message named in the last "
                                  "\"may have gone out\" line went out (%2)")
                       .arg(platform::LogQuoted(reference), Which(*m_lastDropped)));
}

QString clsVorbex::WhyNotSendable(const QString &phonenumber, const QString &message)
{
    if (phonenumber.contains(QLatin1Char('^')) || message.contains(QLatin1Char('^')))
        return QStringLiteral("The number or the text holds \"^\", which the modem's queue cannot carry");
    if (!modPDU::IsValidPhoneNumber(phonenumber))
        return platform::LogQuoted(phonenumber) + QStringLiteral(" is not a phone number the modem can send to");
    if (message.isEmpty())
        return QStringLiteral("The text is empty");
    if (modPDU::OneSmsCoding(WithLineBreaks(message)) == modPDU::SmsCoding::TooLong)
        return QStringLiteral("The text does not fit one SMS (%1 characters)").arg(message.size());
    return QString();
}

// One command of a dialogue: written with CR, then its result waited for at
// least as long as its pause and at most StepSeconds. False when none came:
// the line is then being brought back in step.
bool clsVorbex::Step(const QString &command, float pause)
{
    m_outcome.reset();
    Output(command);
    Output(CR);
    m_reader->wrote(ModemReader::Awaits::FinalResult);
    WaitFor([this] { return m_outcome != nullptr; }, runtime::waitMs(pause), runtime::waitMs(StepSeconds));
    if (TakeOutcome())
        return true;
    BeginResync();
    return false;
}

// A number or text that cannot go out never reaches the modem. Otherwise
// the designed commands, each step waiting for its result; the message is
// written only after the prompt, and only once the host has recorded that
// it is going out. Its result is waited for up to SendAnswerSeconds; when
// none has come by then the line is brought back in step, and the send is
// reported when its result comes or once the line is in step.
void clsVorbex::SendDialogue(const QueueItem &item)
{
    if (const QString why = WhyNotSendable(item.phonenumber, item.message); !why.isEmpty()) {
        Report(item.tag, SendResult::Refused, why);
        return;
    }
    const QString pdu = modPDU::EncodeSubmitPdu(item.phonenumber, WithLineBreaks(item.message));
    const qsizetype octets = pdu.size() / 2 - 1; // without the service-centre length octet
    for (const QString &command : {QStringLiteral("AT+CMGF=0"), QStringLiteral("AT+CSCA=") + m_serviceNumber}) {
        if (!Step(command, 0.2f)) {
            Report(item.tag, SendResult::NotAskedFor,
                   QStringLiteral("No result from the modem for %1 within %2 s; the message was not written")
                       .arg(command.left(8))
                       .arg(StepSeconds));
            return;
        }
    }
    m_outcome.reset();
    Output(QStringLiteral("AT+CMGS=") + QString::number(octets));
    Output(CR);
    m_reader->wrote(ModemReader::Awaits::Prompt);
    WaitFor([this] { return m_reader->prompted() || m_outcome; }, runtime::waitMs(0.4), runtime::waitMs(StepSeconds));
    if (const auto refusal = TakeOutcome()) {
        Report(item.tag, SendResult::Refused, platform::LogQuoted(refusal->final, 200));
        return;
    }
    if (!m_reader->prompted()) {
        BeginResync();
        Report(item.tag, SendResult::NotAskedFor,
               QStringLiteral("The modem did not ask for the message within %1 s; it was not written").arg(StepSeconds));
        return;
    }
    bool recorded = true;
    Q_EMIT SendGoingOut(item.tag, recorded);
    if (!recorded) {
        BeginResync();
        Report(item.tag, SendResult::Refused,
               QStringLiteral("The message could not be recorded as going out, so it was not written to the modem"));
        return;
    }
    // From here on the message may reach the modem: the send is never run
    // again by the queue, whatever fails.
    m_sendWaiting = item;
    removeItem(item.serial);
    try {
        Output(pdu);
        Output(CtrlZ);
        m_reader->wrote(ModemReader::Awaits::SendResult, pdu);
        WaitFor([this] { return !m_sendWaiting || m_outcome; }, 0, SendAnswerMs());
    } catch (const platform::Error &e) {
        // A connection that failed was noticed above and the send reported;
        // any other failure leaves the message's fate as unknown.
        if (m_sendWaiting) {
            m_sendWaiting.reset();
            Report(item.tag, SendResult::Unanswered,
                   QStringLiteral("The port failed after the message was written, which may have gone out: ")
                       + platform::LogSafeText(e.description()));
        }
        return;
    }
    if (!m_sendWaiting)
        return;
    if (const auto outcome = TakeOutcome()) {
        SettleSend(*outcome);
        return;
    }
    BeginResync();
}

void clsVorbex::RecoverSend(const QString &tag)
{
    m_recovering = tag;
    if (m_running || !port().PortOpen())
        return; // at the next tick, before anything else
    try {
        ReadInput();
        StartRecovery();
    } catch (const platform::Error &e) {
        Q_EMIT TickFailed(QStringLiteral("RecoverSend"), e.description());
    }
}

// The send that may have gone out before: the line is brought in step, and
// what the modem answers first is that send's.
void clsVorbex::StartRecovery()
{
    QueueItem item;
    item.kind = Kind::Send;
    item.tag = std::exchange(m_recovering, QString());
    m_sendWaiting = item;
    m_reader->wrote(ModemReader::Awaits::SendResult);
    m_syncing = true;
    m_silence->stop();
    WriteResync();
}

QString clsVorbex::SendAwaitingAnswer() const
{
    return m_sendWaiting ? m_sendWaiting->tag : m_recovering;
}

void clsVorbex::ReceiveDialogue()
{
    RunPoll();
}

clsVorbex::PollResult clsVorbex::RunPoll()
{
    m_outcome.reset();
    Output(QStringLiteral("AT+CMGL=4") + CRLF);
    m_reader->wrote(ModemReader::Awaits::Listing);
    const auto outcome = [&]() -> std::optional<Outcome> {
        const auto taken = qScopeGuard([this] { m_capturing = false; });
        m_capture.clear();
        m_capturing = true;
        ComBuffer(ListPattern);
        return m_outcome ? std::optional<Outcome>(*m_outcome) : std::nullopt;
    }();
    m_outcome.reset();
    if (!outcome)
        return PollResult::NoFinalResult;
    return outcome->ok() ? PollResult::Listed : PollResult::Error;
}

// What the listing held, as the modem wrote it: each entry's line and its
// PDU line.
QString clsVorbex::ComBuffer(const QString &Pattern)
{
    const qint64 longestMs = runtime::waitMs(LongestReadSeconds);
    const qint64 silenceMs = runtime::waitMs(SilenceSeconds);
    QElapsedTimer reading;
    reading.start();
    WaitFor(
        [&] {
            if (m_capture.size() > LongestAnswer || reading.elapsed() > longestMs)
                throw platform::Error(ErrDeviceUnavailable,
                                      QStringLiteral("The modem did not fall silent: %1 characters in %2 ms (at most "
                                                     "%3 characters in %4 ms are read); the command stays queued")
                                          .arg(m_capture.size())
                                          .arg(reading.elapsed())
                                          .arg(LongestAnswer)
                                          .arg(longestMs));
            return m_outcome || SilentFor(silenceMs);
        },
        0, std::numeric_limits<qint64>::max());
    if (m_debug)
        Log(m_capture, QStringLiteral("Commands"));
    // A listing without its final result proves nothing and deletes nothing.
    if (!m_outcome) {
        BeginResync();
        return QString();
    }
    const Outcome listing = *m_outcome;
    if (!listing.ok())
        return QString();
    QString buffer;
    for (const QString &line : listing.lines)
        buffer += line + CRLF;
    const QList<QRegularExpressionMatch> matches = RegExp(Pattern, buffer);
    QSet<QString> listed;
    for (qsizetype i = 0; i < matches.size() && i < MaxMatches; ++i) {
        const QRegularExpressionMatch &match = matches.at(i);
        if (m_debug)
            Log(match.captured(0), QStringLiteral("SentData"));
        const QString pdu = match.captured(4).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        // The index keeps what the modem wrote; the length keeps the CR of
        // its line.
        const QString id = match.captured(1);
        listed.insert(pdu);
        // Stored at an earlier listing whose delete did not get through:
        // only the delete is repeated.
        if (!m_storedNotDeleted.contains(pdu)) {
            QString phone;
            QString datetime;
            const QString message = LineBreaksAsBars(modPDU::DecodeDeliverPdu(pdu, true, phone, datetime));
            bool stored = true;
            Q_EMIT SMSReceived(id, match.captured(2), match.captured(3), datetime, phone, message, stored);
            if (!stored)
                continue; // left in the modem, so it comes again at the next poll
            m_storedNotDeleted.insert(pdu);
            keepUndeleted();
        }
        m_outcome.reset();
        Output(QStringLiteral("AT+CMGD=") + id + CRLF);
        m_reader->wrote(ModemReader::Awaits::FinalResult);
        WaitFor([this] { return m_outcome != nullptr; }, runtime::waitMs(0.5), runtime::waitMs(StepSeconds));
        if (!m_outcome) {
            BeginResync();
            break;
        }
    }
    m_outcome = std::make_unique<Outcome>(listing);
    // A message that a whole listing no longer shows has been deleted.
    const qsizetype before = m_storedNotDeleted.size();
    m_storedNotDeleted.intersect(listed);
    if (m_storedNotDeleted.size() != before)
        keepUndeleted();
    return QString();
}

// The identity read holds the host's events until it is done.
void clsVorbex::IdentityDialogue()
{
    m_outcome.reset();
    Output(QStringLiteral("AT+CGSN"));
    Output(CR);
    m_reader->wrote(ModemReader::Awaits::Identity);
    const qint64 silenceMs = runtime::waitMs(SilenceSeconds);
    WaitFor([&] { return m_outcome || SilentFor(silenceMs); }, 0, runtime::waitMs(LongestReadSeconds), false);
    const auto outcome = TakeOutcome();
    if (!outcome) {
        BeginResync();
        return;
    }
    // The first line of 9 or more characters is the identity.
    for (const QString &line : outcome->lines) {
        if (line.size() >= 9) {
            Q_EMIT IMEI(line);
            return;
        }
    }
}

} // namespace vorbex
