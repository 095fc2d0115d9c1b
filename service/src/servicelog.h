#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>

namespace platform {
class LogWriter;
}

// Where the service reports: every entry goes to the system log and to
// TalvinorSMSSvc.log in the program folder.
class ServiceLog {
public:
    explicit ServiceLog(platform::LogWriter &logFile);

    // Lines joined with CR LF into one entry, each made safe first (every
    // character that does not print becomes "?"). Raises when the log file
    // cannot be written.
    void LogEvent(int eventType, int eventId, const QStringList &lines);

    // Event type 1, id 109: the description, then "Procedure: " and the
    // procedure's name. Never raises: a report that cannot be written has
    // nowhere else to go than stderr.
    void LogServiceError(const QString &description, const QString &procedure);

private:
    platform::LogWriter &m_logFile;
};

// When a kind of event that can come in floods is reported, so that nobody
// can write the log's history away: the first at once, then whatever came
// since at most once an interval, and the last ones when the interval ends.
// The owner counts the events and writes the report.
class ReportLimiter {
public:
    explicit ReportLimiter(std::function<void()> report, int intervalMs = 60000);

    void SetInterval(int ms) { m_intervalMs = ms; }
    // An event was counted: the report runs now or when the interval ends.
    void Counted();

private:
    void Report();

    std::function<void()> m_report;
    int m_intervalMs;
    QElapsedTimer m_last;
    QTimer m_due;
};

// The lines that clients can cause, kept from writing the log's history
// away however many addresses and connections they use: at most
// LinesPerInterval of them are written in full an interval, and what comes
// past that is counted; one summary at the end of the interval tells what
// was counted and who caused the most of it.
class ClientReports {
public:
    static constexpr int LinesPerInterval = 10;
    // Addresses, user names and so on remembered for the summary, at most.
    static constexpr qsizetype MaxRemembered = 4096;

    // What a line that was not written in full is counted as.
    enum class Kind {
        FailedRequest,
        TypedNumbersDropped,
        IgnoredBeforeLogin,
        DroppedRequests,
        NoFrameEnd,
        UnreadReplies,
        UserConnectionReplaced,
        StoredNumbersRefused,
    };

    explicit ClientReports(ServiceLog &log, int intervalMs = 60000);

    void SetInterval(int ms) { m_intervalMs = ms; }

    // Writes the line when the interval has room for it, else counts it
    // (with `items`, such as the requests a line names).
    void Report(Kind kind, const QString &description, const QString &procedure, qint64 items = 1);
    // Counts a line without writing it.
    void Count(Kind kind, qint64 items = 1);
    // A refused login: written in full when it is the first from its address
    // and the interval has room, else counted with its address and user name.
    void RefusedLogin(const QString &address, const QString &user);
    // The line that an address's logins are now blocked.
    void Blocked(const QString &description);

private:
    bool Room();
    void Summarise();

    struct Tally {
        int lines = 0;
        qint64 items = 0;
    };

    ServiceLog &m_log;
    int m_intervalMs;
    int m_written = 0;
    QTimer m_interval;
    QSet<QString> m_refusedFrom;
    // Counted since the last summary.
    std::map<Kind, Tally> m_counted;
    int m_refusals = 0;
    int m_blocked = 0;
    QHash<QString, int> m_refusalsByAddress;
    QHash<QString, int> m_refusalsByUser;
};
