/*
 * Simulates a modem's AT command side: Receive takes host bytes one at a time, collects a command
 * line until CR and runs it through Execute. After AT+CMGS it collects a hex PDU until Ctrl-Z,
 * which FinishSubmit checks and reports. An answer is either returned by the call that caused it
 * or put by Respond or Queue into m_later, a list sorted by due time that SendDue drains through
 * the Unsolicited signal when m_laterTimer fires. SetFault changes which of these paths an answer
 * takes. While m_answering or m_okHeld is set, Receive takes no input.
 */
#include "modemsim.h"

#include "platform/clock.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// Ctrl-Z ends a PDU and Esc cancels it. Receive drops XON and XOFF from the host; the "xoff" fault
// emits XOFF.
constexpr char CtrlZ = 26;
constexpr char Esc = 27;
constexpr char Xon = 17;
constexpr char Xoff = 19;
// Longest command line kept; a real modem's buffer is not larger.
constexpr qsizetype MaxLine = 1024;
// Octets of the longest SMS-SUBMIT: 24 of header fields, 140 of user data.
constexpr int MaxSubmitOctets = 164;

const QByteArray Ok = QByteArrayLiteral("\r\nOK\r\n");
const QByteArray Error = QByteArrayLiteral("\r\nERROR\r\n");

QByteArray CmsError(int code)
{
    return QByteArrayLiteral("\r\n+CMS ERROR: ") + QByteArray::number(code) + QByteArrayLiteral("\r\n");
}

bool IsHex(const QString &text)
{
    // An empty string also matches, so FinishSubmit rejects empty and odd-length PDUs before this
    // check.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]*$"));
    return hex.match(text).hasMatch();
}

// Octets of the PDU after its service-centre field, as AT+CMGS and +CMGL
// count them.
int TpduOctets(const QString &pdu)
{
    bool ok = false;
    // The leading octet is the service-centre length, and the extra 1 subtracts that octet itself.
    // For 40 hex digits starting "07": 20 - 1 - 7 = 12. If the first two characters are not hex,
    // only the length octet is subtracted.
    const int smscOctets = pdu.left(2).toInt(&ok, 16);
    return static_cast<int>(pdu.size() / 2) - 1 - (ok ? smscOctets : 0);
}

// The number after "=" of a command such as "AT+CMGD=3".
std::optional<int> Argument(const QByteArray &command, const QByteArray &prefix)
{
    if (!command.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    // "AT+CMGD=" with nothing after it fails to parse and returns nullopt, so Execute answers
    // ERROR. "-1" parses, and the caller's range check has to reject it.
    const int value = command.mid(prefix.size()).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::optional<int> ModemSim::DelayMs(const QString &seconds)
{
    constexpr double LongestSeconds = 24 * 3600;
    bool ok = false;
    const double value = seconds.toDouble(&ok);
    // The range is tested in negated form so that NaN, which fails both comparisons, is refused as
    // well.
    if (!ok || !(value >= 0 && value <= LongestSeconds))
        return std::nullopt;
    // Fractions below a millisecond are truncated: "0.25" becomes 250 before scaling. Zero stays
    // exactly 0.
    return value == 0 ? 0 : platform::ScaledMs(static_cast<int>(value * 1000));
}

ModemSim::ModemSim(QObject *parent) : QObject(parent)
{
    // Queue and SendDue measure every due time from this start.
    m_clock.start();
    m_laterTimer.setSingleShot(true);
    m_laterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_laterTimer, &QTimer::timeout, this, &ModemSim::SendDue);
}

bool ModemSim::SetFault(const QString &line)
{
    // An empty line splits to one empty word, so first() is safe and the empty mode falls through
    // to false.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    const QString &mode = words.first();
    if (mode == QLatin1String("refuse") && words.size() == 2) {
        bool ok = false;
        const int code = words.at(1).toInt(&ok);
        if (!ok)
            return false;
        m_refusal = code;
    } else if (mode == QLatin1String("slow") && words.size() == 2) {
        const auto ms = DelayMs(words.at(1));
        if (!ms)
            return false;
        m_slowMs = ms;
    } else if (mode == QLatin1String("busy") && words.size() == 2) {
        const auto ms = DelayMs(words.at(1));
        if (!ms)
            return false;
        m_busyMs = ms;
    } else if (mode == QLatin1String("delay") && words.size() == 2) {
        const auto ms = DelayMs(words.at(1));
        if (!ms)
            return false;
        m_delayMs = *ms;
    } else if (mode == QLatin1String("reset") && words.size() == 2) {
        bool ok = false;
        const int sends = words.at(1).toInt(&ok);
        if (!ok || sends < 0)
            return false;
        m_resetsLeft = sends;
    } else if (mode == QLatin1String("echo") && words.size() == 2
               && (words.at(1) == QLatin1String("on") || words.at(1) == QLatin1String("off"))) {
        m_storedEcho = words.at(1) == QLatin1String("on");
        // The live echo follows the stored setting right away, not just after Restart.
        m_echo = m_storedEcho;
    } else if (mode == QLatin1String("hold-ok") && words.size() == 1) {
        m_holdOk = true;
    } else if (mode == QLatin1String("release") && words.size() == 1) {
        if (!m_okHeld)
            return false;
        ReleaseOk();
    } else if (mode == QLatin1String("silent")) {
        m_silent = true;
    } else if (mode == QLatin1String("chatter")) {
        m_chatter = true;
    } else if (mode == QLatin1String("xoff")) {
        Q_EMIT Unsolicited(QByteArray(1, Xoff));
    } else if (mode == QLatin1String("normal")) {
        // "normal" leaves queued answers and m_answering alone, so an answer already on its way
        // still comes.
        m_refusal.reset();
        m_slowMs.reset();
        m_busyMs.reset();
        m_delayMs = 0;
        m_resetsLeft = 0;
        m_holdOk = false;
        if (m_okHeld)
            ReleaseOk();
        m_silent = false;
        m_chatter = false;
    } else {
        return false;
    }
    return true;
}

QByteArray ModemSim::Chatter()
{
    return QByteArrayLiteral("\r\nRING\r\n\r\n+CREG: 1\r\n").repeated(64);
}

QByteArray ModemSim::Receive(QByteArrayView bytes)
{
    if (m_silent)
        return {};
    QByteArray answer;
    for (const char c : bytes) {
        // A modem that works on a send hears nothing else.
        if (m_answering || m_okHeld)
            break;
        if (c == Xon || c == Xoff)
            continue;
        // Echo happens before any state change, so the echo of a command's CR comes before its
        // answer.
        if (c != CtrlZ && c != Esc && m_echo)
            answer.append(c);
        if (m_pduInput) {
            if (c == CtrlZ) {
                answer += FinishSubmit();
            } else if (c == Esc) {
                // The send is called off; nothing goes out.
                m_line.clear();
                m_pduInput = false;
                answer += Respond(Ok);
            } else if (c != '\r' && c != '\n' && m_line.size() < MaxLine) {
                m_line.append(c);
            }
        } else if (c == '\r') {
            // Noise yields an empty result, and Respond never queues an empty answer.
            answer += Respond(Execute(m_line));
            m_line.clear();
        } else if (c != '\n' && c != CtrlZ && c != Esc && m_line.size() < MaxLine) {
            m_line.append(c);
        }
    }
    return answer;
}

int ModemSim::Store(const QString &pdu)
{
    // Finds the lowest gap: with 1, 2 and 4 stored, the next index is 3.
    int index = 1;
    while (m_storage.contains(index))
        ++index;
    m_storage.insert(index, Stored{0, pdu});
    return index;
}

QByteArray ModemSim::Execute(const QByteArray &line)
{
    // Matching is case-insensitive, but CommandExecuted reports the line as the host typed it.
    const QByteArray command = line.trimmed().toUpper();
    // Anything that is not a command is line noise to a modem.
    if (!command.startsWith("AT"))
        return {};
    Q_EMIT CommandExecuted(QString::fromLatin1(line.trimmed()));
    // AT+CSCA accepts any argument and stores nothing.
    if (command == "AT" || command == "AT+CMGF=0" || command.startsWith("AT+CSCA="))
        return Ok;
    // "ATE" is "ATE0".
    if (command == "ATE" || command == "ATE0" || command == "ATE1") {
        m_echo = command == "ATE1";
        return Ok;
    }
    if (command == "AT+CGSN")
        return QByteArrayLiteral("\r\n") + DefaultImei + QByteArrayLiteral("\r\n") + Ok;
    if (const auto octets = Argument(command, "AT+CMGS=")) {
        if (*octets < 1 || *octets > MaxSubmitOctets)
            return Error;
        m_pduInput = true;
        m_expectedOctets = *octets;
        // This prompt goes through Respond in Receive, so the delay fault holds it back like any
        // other result.
        return QByteArrayLiteral("\r\n> ");
    }
    if (const auto status = Argument(command, "AT+CMGL="))
        return *status >= 0 && *status <= 4 ? ListMessages(*status) : Error;
    if (const auto index = Argument(command, "AT+CMGD="))
        return DeleteMessage(*index);
    return Error;
}

// Status 4 lists everything; listing marks unread messages read.
QByteArray ModemSim::ListMessages(int status)
{
    QByteArray answer = QByteArrayLiteral("\r\n");
    for (auto it = m_storage.begin(); it != m_storage.end(); ++it) {
        if (status != 4 && it->status != status)
            continue;
        answer += "+CMGL: " + QByteArray::number(it.key()) + ',' + QByteArray::number(it->status) + ",,"
            + QByteArray::number(TpduOctets(it->pdu)) + "\r\n" + it->pdu.toLatin1() + "\r\n";
        // Every listed message is marked read, including under status 4.
        it->status = 1;
    }
    return answer + Ok;
}

QByteArray ModemSim::DeleteMessage(int index)
{
    if (m_storage.remove(index) == 0)
        return CmsError(321); // invalid memory index
    return Ok;
}

void ModemSim::Restart()
{
    // Storage, faults, m_lastReference and m_expectedOctets survive a restart.
    m_echo = m_storedEcho;
    m_line.clear();
    m_pduInput = false;
    m_answering = false;
    m_okHeld = false;
    m_later.clear();
    m_laterTimer.stop();
}

QByteArray ModemSim::FinishSubmit()
{
    const QString pdu = QString::fromLatin1(m_line).trimmed();
    m_line.clear();
    m_pduInput = false;
    // A modem that resets while it takes the PDU forgets it: nothing goes
    // out and nothing is answered.
    if (m_resetsLeft > 0) {
        --m_resetsLeft;
        Restart();
        return {};
    }
    // A PDU whose TPDU length differs from the octet count given to AT+CMGS is refused.
    if (pdu.isEmpty() || pdu.size() % 2 != 0 || !IsHex(pdu) || TpduOctets(pdu) != m_expectedOctets)
        return Respond(CmsError(304)); // invalid PDU mode parameter
    const simpdu::Submit submit = simpdu::ReadSubmitPdu(pdu);
    if (!submit.ok)
        return Respond(CmsError(304));
    QByteArray result;
    if (m_refusal) {
        result = CmsError(*m_refusal);
    } else {
        // References cycle through 1 to 255: after 255, 255 % 255 + 1 gives 1.
        m_lastReference = m_lastReference % 255 + 1;
        // The signal fires at acceptance, even when the answer is held or delayed.
        Q_EMIT MessageSubmitted(m_lastReference, submit);
        result = QByteArrayLiteral("\r\n+CMGS: ") + QByteArray::number(m_lastReference) + QByteArrayLiteral("\r\n");
        // The hold applies to one accepted send; ReleaseOk queues the OK later.
        if (m_holdOk) {
            m_holdOk = false;
            m_okHeld = true;
        } else {
            result += Ok;
        }
    }
    // Busy overrides slow, and it delays refusals too.
    if (m_busyMs) {
        // The answer, accepted or refused, comes late, and nothing is
        // taken until it has come.
        m_answering = true;
        Queue(result, m_delayMs + *m_busyMs, Later::InTurnThenListen);
        return {};
    }
    // A refusal, or a send with no slow fault, is answered in turn at once.
    if (m_refusal || !m_slowMs)
        return Respond(result);
    // A slow network: the message is out, its reference comes later, and
    // the modem answers other commands meanwhile.
    Queue(result, m_delayMs + *m_slowMs, Later::OutOfTurn);
    return {};
}

// The held "OK" comes now, after whatever is still on its way, its
// "+CMGS" first.
void ModemSim::ReleaseOk()
{
    m_okHeld = false;
    // The due time is the latest of all pending answers, out-of-turn ones included, so the OK
    // cannot come before its +CMGS.
    const qint64 now = m_clock.elapsed();
    qint64 due = now;
    for (const Pending &pending : std::as_const(m_later))
        due = std::max(due, pending.dueMs);
    Queue(Ok, static_cast<int>(due - now), Later::InTurn);
}

QByteArray ModemSim::Respond(const QByteArray &answer)
{
    // An in-turn answer still waiting means this one would overtake it if returned now.
    // Out-of-turn answers do not count.
    const bool behind = std::any_of(m_later.cbegin(), m_later.cend(), [](const Pending &p) { return p.how != Later::OutOfTurn; });
    if (answer.isEmpty() || (m_delayMs == 0 && !behind))
        return answer;
    Queue(answer, m_delayMs, Later::InTurn);
    return {};
}

void ModemSim::Queue(const QByteArray &answer, int delayMs, Later how)
{
    Pending pending{m_clock.elapsed() + delayMs, answer, how};
    // A modem answers its commands in the order it got them.
    if (how != Later::OutOfTurn) {
        // An in-turn answer is never due before an earlier in-turn one.
        for (const Pending &earlier : std::as_const(m_later)) {
            if (earlier.how != Later::OutOfTurn)
                pending.dueMs = std::max(pending.dueMs, earlier.dueMs);
        }
    }
    // upper_bound places ties after existing entries, so answers due at the same moment go out in
    // the order they were queued.
    const auto after = std::upper_bound(m_later.begin(), m_later.end(), pending.dueMs,
                                        [](qint64 due, const Pending &p) { return due < p.dueMs; });
    m_later.insert(after, pending);
    // An answer already due, such as one with zero delay, goes out at once.
    SendDue();
}

// Sends every answer whose time has come, then waits for the next one.
void ModemSim::SendDue()
{
    const qint64 now = m_clock.elapsed();
    while (!m_later.isEmpty() && m_later.first().dueMs <= now) {
        const Pending due = m_later.takeFirst();
        // A busy modem starts listening again only once its held answer has gone out.
        if (due.how == Later::InTurnThenListen)
            m_answering = false;
        // A silent modem still drains the queue; the answers are just not sent.
        if (!m_silent)
            Q_EMIT Unsolicited(due.answer);
    }
    if (m_later.isEmpty())
        m_laterTimer.stop();
    else
        m_laterTimer.start(static_cast<int>(m_later.first().dueMs - now));
}
