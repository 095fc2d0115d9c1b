#include "modemreader.h"

#include <utility>

namespace vorbex {

namespace {

const QChar CtrlZ(26);
const QChar Esc(27);
const QString Ok = QStringLiteral("OK");

// A result code or an unsolicited code, as opposed to the bare text of an
// identity answer.
bool IsCode(const QString &line)
{
    return line.startsWith(QLatin1Char('+')) || line.startsWith(QLatin1Char('^'))
        || line.compare(QLatin1String("RING"), Qt::CaseInsensitive) == 0;
}

QString WithoutControls(const QString &line)
{
    QString clean = line;
    clean.remove(CtrlZ).remove(Esc);
    return clean.trimmed();
}

} // namespace

bool ModemReader::IsFinal(const QString &line)
{
    return line.compare(Ok, Qt::CaseInsensitive) == 0 || line.compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0
        || line.startsWith(QLatin1String("+CMS ERROR:"), Qt::CaseInsensitive)
        || line.startsWith(QLatin1String("+CME ERROR:"), Qt::CaseInsensitive);
}

bool ModemReader::Outcome::ok() const
{
    return final.compare(Ok, Qt::CaseInsensitive) == 0;
}

std::optional<ModemReader::Awaits> ModemReader::awaitingWhat() const
{
    if (!m_current)
        return std::nullopt;
    return m_current->awaited;
}

void ModemReader::wrote(Awaits what, const QString &echo)
{
    if (what == Awaits::SendResult && m_current) {
        // The PDU answers the prompt: "AT+CMGS=" now waits for the send's result.
        m_current->awaited = what;
        m_pduEcho = echo;
        return;
    }
    m_current = Outcome{};
    m_current->awaited = what;
    m_prompted = false;
    m_entryNeedsPdu = false;
    m_pduEcho = echo;
}

void ModemReader::resyncWritten()
{
    ++m_resyncs;
}

void ModemReader::clear()
{
    m_current.reset();
    m_prompted = false;
    m_entryNeedsPdu = false;
    m_strayAnswer = false;
    m_resyncs = 0;
    m_pduEcho.clear();
    m_cmtHeader.clear();
    m_partial.clear();
}

void ModemReader::feed(const QString &chunk)
{
    m_partial += chunk;
    for (;;) {
        qsizetype start = 0;
        while (start < m_partial.size() && (m_partial.at(start) == QLatin1Char('\r') || m_partial.at(start) == QLatin1Char('\n')))
            ++start;
        m_partial.remove(0, start);
        if (m_partial.isEmpty() || !takeToken())
            return;
    }
}

// Takes the next token from the start of the unread text; false when it is
// not whole yet.
bool ModemReader::takeToken()
{
    // The echo of the PDU ends no line: it may run straight into the answer.
    if (!m_pduEcho.isEmpty()) {
        if (m_partial.startsWith(m_pduEcho, Qt::CaseInsensitive)) {
            m_partial.remove(0, m_pduEcho.size());
            if (m_partial.startsWith(CtrlZ))
                m_partial.remove(0, 1);
            m_pduEcho.clear();
            return true;
        }
        if (m_pduEcho.startsWith(m_partial, Qt::CaseInsensitive))
            return false; // more of the echo is on the way
        m_pduEcho.clear(); // echo is off, or something else came first
    }
    // The prompt ends no line either.
    if (m_partial.startsWith(QLatin1String("> "))) {
        m_partial.remove(0, 2);
        if (m_current && m_current->awaited == Awaits::Prompt)
            m_prompted = true;
        else if (m_handlers.unsolicited)
            m_handlers.unsolicited(QStringLiteral(">"));
        return true;
    }
    qsizetype end = 0;
    while (end < m_partial.size() && m_partial.at(end) != QLatin1Char('\r') && m_partial.at(end) != QLatin1Char('\n'))
        ++end;
    if (end == m_partial.size())
        return false;
    const QString line = m_partial.left(end);
    m_partial.remove(0, end + 1);
    takeLine(WithoutControls(line));
    return true;
}

void ModemReader::takeLine(const QString &line)
{
    if (line.isEmpty())
        return;
    const auto unsolicited = [this](const QString &code) {
        if (m_handlers.unsolicited)
            m_handlers.unsolicited(code);
    };
    const Awaits awaited = m_current ? m_current->awaited : Awaits::FinalResult;
    if (!m_cmtHeader.isEmpty()) {
        unsolicited(std::exchange(m_cmtHeader, QString()) + QLatin1Char('\n') + line);
        return;
    }
    if (m_current && awaited == Awaits::Listing && m_entryNeedsPdu) {
        m_current->lines.append(line);
        m_entryNeedsPdu = false;
        return;
    }
    if (line.startsWith(QLatin1String("AT"), Qt::CaseInsensitive))
        return; // an echo
    if (IsFinal(line)) {
        // The "OK" after a stray "+CMGS: n" is that answer's, not the waiting
        // command's, also when unsolicited codes came between them.
        if (std::exchange(m_strayAnswer, false) && line.compare(Ok, Qt::CaseInsensitive) == 0)
            return;
        takeFinal(line);
        return;
    }
    if (line.startsWith(QLatin1String("+CMGS:"), Qt::CaseInsensitive)) {
        if (m_current && awaited == Awaits::SendResult)
            m_current->reference = line;
        else {
            m_strayAnswer = true;
            if (m_handlers.strayReference)
                m_handlers.strayReference(line);
        }
        return;
    }
    if (line.startsWith(QLatin1String("+CMGL:"), Qt::CaseInsensitive) && m_current && awaited == Awaits::Listing) {
        m_current->lines.append(line);
        m_entryNeedsPdu = true;
        return;
    }
    if (line.startsWith(QLatin1String("+CMT:"), Qt::CaseInsensitive)) {
        m_cmtHeader = line;
        return;
    }
    if (line == QLatin1String(">") && m_current && awaited == Awaits::Prompt) {
        m_prompted = true;
        return;
    }
    if (m_current && awaited == Awaits::Identity && !IsCode(line)) {
        m_current->lines.append(line);
        return;
    }
    unsolicited(line);
}

// The first final result after which no command but the "AT"s written to
// bring the line in step waits closes every one of those "AT"s.
void ModemReader::takeFinal(const QString &line)
{
    const bool closesResyncs = m_resyncs > 0;
    m_resyncs = 0;
    if (m_current) {
        Outcome done = *std::exchange(m_current, std::nullopt);
        m_prompted = false;
        m_entryNeedsPdu = false;
        m_pduEcho.clear();
        done.afterResync = closesResyncs;
        // A bare "OK" is never a send's acceptance: while "AT"s wait, it is
        // theirs, and the send had been dropped.
        if (!(closesResyncs && done.awaited == Awaits::SendResult && done.reference.isEmpty()
              && line.compare(Ok, Qt::CaseInsensitive) == 0))
            done.final = line;
        if (m_handlers.finished)
            m_handlers.finished(done);
    } else if (!closesResyncs && m_handlers.unsolicited) {
        m_handlers.unsolicited(line);
    }
    if (closesResyncs && m_handlers.resyncClosed)
        m_handlers.resyncClosed();
}

} // namespace vorbex
