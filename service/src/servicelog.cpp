/*
 * Writes the service's reports and keeps floods of them from crowding the log out. ServiceLog
 * sends each entry first to the system event log, then to the log file. ReportLimiter and
 * ClientReports act through single-shot QTimers, so their delayed reports and summaries only
 * happen while the Qt event loop runs. ClientReports gives each interval a budget of lines written
 * in full, counts what comes past it by kind, address and user, and writes one summary when the
 * interval's timer fires. The counts then start over.
 */
#include "servicelog.h"

#include "platform/error.h"
#include "platform/eventlog.h"
#include "platform/logwriter.h"

#include <QList>

#include <algorithm>
#include <cstdio>

ServiceLog::ServiceLog(platform::LogWriter &logFile) : m_logFile(logFile) {}

void ServiceLog::LogEvent(int eventType, int eventId, const QStringList &lines)
{
    // Only the joins break lines: no caller's text can add one, or a control
    // character that makes the log binary.
    QStringList safe;
    safe.reserve(lines.size());
    for (const QString &line : lines)
        safe << platform::LogSafeLine(line);
    const QString text = safe.join(QStringLiteral("\r\n"));
    // The system log gets the entry before the file, so an entry whose file write raises has still
    // reached the event log.
    platform::eventlog::write(eventType, eventId, text);
    // WriteLines fills in a line number that nothing here reads.
    int number = 0;
    m_logFile.WriteLines({text}, number);
}

void ServiceLog::LogServiceError(const QString &description, const QString &procedure)
{
    // An empty procedure leaves an empty second line, so the entry is the description followed by
    // CR LF.
    const QString second = procedure.isEmpty() ? QString() : QStringLiteral("Procedure: ") + procedure;
    try {
        LogEvent(1, 109, {description, second});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n%s\n(log file: %s)\n", qPrintable(description), qPrintable(second),
                     qPrintable(platform::describe(e)));
    }
}

ReportLimiter::ReportLimiter(std::function<void()> report, int intervalMs)
    : m_report(std::move(report)), m_intervalMs(intervalMs)
{
    m_due.setSingleShot(true);
    QObject::connect(&m_due, &QTimer::timeout, [this] { Report(); });
}

void ReportLimiter::Counted()
{
    // No report yet, or the last one at least an interval ago: report at once and cancel any
    // pending one. With 60000 ms and the last report 70000 ms ago, the report runs now.
    if (!m_last.isValid() || m_last.elapsed() >= m_intervalMs) {
        m_due.stop();
        Report();
    } else if (!m_due.isActive()) {
        // Otherwise report once when the interval is up; an event while that timer runs is already
        // covered. With the last report 20000 ms ago, it is due in 40000 ms; the max keeps the
        // delay from going negative.
        m_due.start(static_cast<int>(std::max<qint64>(0, m_intervalMs - m_last.elapsed())));
    }
}

void ReportLimiter::Report()
{
    // The clock restarts before the callback, so the next interval counts from this report.
    m_last.start();
    m_report();
}

namespace {

// The `shown` largest counts, as "name (count)", largest first.
QStringList Most(const QHash<QString, int> &counts, qsizetype shown)
{
    // Pairs of count and name, so sorting runs on the count, largest first, with ties ordered by
    // name. For {a: 3, b: 5, c: 3} the result is "b (5)", "a (3)", "c (3)".
    QList<std::pair<int, QString>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    QStringList most;
    for (qsizetype i = 0; i < std::min(shown, sorted.size()); ++i)
        most << QStringLiteral("%1 (%2)").arg(sorted[i].second).arg(sorted[i].first);
    return most;
}

// Counts one more under `key` while the table has room for it.
void CountIn(QHash<QString, int> &counts, const QString &key)
{
    // Once the table holds MaxRemembered keys, new keys are dropped but keys already in it keep
    // counting; Summarise then says "at least" that many addresses.
    if (counts.size() < ClientReports::MaxRemembered || counts.contains(key))
        ++counts[key];
}

QString CountedText(ClientReports::Kind kind, int lines, qint64 items)
{
    using Kind = ClientReports::Kind;
    // Each text names what `lines` counts; only DroppedRequests also shows `items`, the requests
    // dropped over those connections.
    switch (kind) {
    case Kind::FailedRequest:
        return QStringLiteral("%1 failed request(s)").arg(lines);
    case Kind::TypedNumbersDropped:
        return QStringLiteral("%1 send request(s) whose typed numbers were dropped").arg(lines);
    case Kind::IgnoredBeforeLogin:
        return QStringLiteral("%1 request(s) ignored before login").arg(lines);
    case Kind::DroppedRequests:
        return QStringLiteral("%1 request(s) dropped on %2 connection(s) that closed before they could run").arg(items).arg(lines);
    case Kind::NoFrameEnd:
        return QStringLiteral("%1 connection(s) closed for sending without a frame end").arg(lines);
    case Kind::UnreadReplies:
        return QStringLiteral("%1 connection(s) cut off for leaving replies unread").arg(lines);
    case Kind::UserConnectionReplaced:
        return QStringLiteral("%1 connection(s) replaced by a newer login of their user").arg(lines);
    case Kind::StoredNumbersRefused:
        return QStringLiteral("%1 send request(s) naming stored numbers that could not be queued").arg(lines);
    }
    return {};
}

} // namespace

ClientReports::ClientReports(ServiceLog &log, int intervalMs) : m_log(log), m_intervalMs(intervalMs)
{
    // Single-shot: the interval ends once, Summarise runs, and the next line or count starts a new
    // interval.
    m_interval.setSingleShot(true);
    QObject::connect(&m_interval, &QTimer::timeout, [this] { Summarise(); });
}

// An interval starts with the first line after a quiet one; its room is
// LinesPerInterval lines.
bool ClientReports::Room()
{
    // No interval running means the last one has ended and been summarised, so the budget starts
    // again at zero.
    if (!m_interval.isActive()) {
        m_written = 0;
        m_interval.start(m_intervalMs);
    }
    if (m_written >= LinesPerInterval)
        return false;
    ++m_written;
    return true;
}

void ClientReports::Report(Kind kind, const QString &description, const QString &procedure, qint64 items)
{
    if (Room())
        m_log.LogServiceError(description, procedure);
    else
        Count(kind, items);
}

void ClientReports::Count(Kind kind, qint64 items)
{
    // A count with no line before it also opens an interval, so whatever is counted is always
    // summarised when that interval ends.
    if (!m_interval.isActive())
        m_interval.start(m_intervalMs);
    Tally &tally = m_counted[kind];
    ++tally.lines;
    tally.items += items;
}

void ClientReports::RefusedLogin(const QString &address, const QString &user)
{
    // A table that is full starts afresh, so that addresses keep being
    // named however many have tried.
    if (m_refusedFrom.size() >= MaxRemembered)
        m_refusedFrom.clear();
    // Only an address's first refusal since the table was last cleared can be written in full;
    // later ones are counted even while the budget has room.
    const bool first = !m_refusedFrom.contains(address);
    m_refusedFrom.insert(address);
    // The quoted form is both what the line shows and the key the user count is kept under, so the
    // summary names users as the log shows them.
    const QString shown = platform::LogQuoted(user);
    if (first && Room()) {
        m_log.LogServiceError(QStringLiteral("Refused login from %1 for user %2").arg(address, shown),
                              QStringLiteral("ExecuteCommand"));
        return;
    }
    // Same interval start as in Count, for refusals that are only counted.
    if (!m_interval.isActive())
        m_interval.start(m_intervalMs);
    ++m_refusals;
    CountIn(m_refusalsByAddress, address);
    CountIn(m_refusalsByUser, shown);
}

void ClientReports::Blocked(const QString &description)
{
    if (Room()) {
        m_log.LogServiceError(description, QStringLiteral("ExecuteCommand"));
        return;
    }
    // Past the budget a block only adds to a number; its description is not kept.
    ++m_blocked;
}

void ClientReports::Summarise()
{
    QStringList parts;
    if (m_refusals > 0) {
        // A full address table may have dropped addresses, so its size is then only a lower bound.
        const QString addresses = m_refusalsByAddress.size() < MaxRemembered
            ? QString::number(m_refusalsByAddress.size())
            : QStringLiteral("at least %1").arg(MaxRemembered);
        parts << QStringLiteral("%1 refused login(s) from %2 address(es), the most from %3; the user names most refused: %4")
                     .arg(QString::number(m_refusals), addresses, Most(m_refusalsByAddress, 5).join(QStringLiteral(", ")),
                          Most(m_refusalsByUser, 5).join(QStringLiteral(", ")));
    }
    if (m_blocked > 0)
        parts << QStringLiteral("%1 address(es) newly blocked").arg(m_blocked);
    for (const auto &[kind, tally] : m_counted)
        parts << CountedText(kind, tally.lines, tally.items);
    // Every count is reset whether or not a summary is written, so each summary covers one
    // interval only. The set of addresses already seen is kept.
    m_counted.clear();
    m_refusals = 0;
    m_blocked = 0;
    m_refusalsByAddress.clear();
    m_refusalsByUser.clear();
    // An interval in which nothing went past the budget writes no summary.
    if (parts.isEmpty())
        return;
    // The interval is shown in seconds: 1500 ms prints as "1.5 s"; the parts are joined with "; ".
    m_log.LogServiceError(QStringLiteral("Past the %1 lines that clients may cause in %2 s, counted only: %3")
                              .arg(LinesPerInterval)
                              .arg(m_intervalMs / 1000.0)
                              .arg(parts.join(QStringLiteral("; "))),
                          QStringLiteral("ExecuteCommand"));
}
