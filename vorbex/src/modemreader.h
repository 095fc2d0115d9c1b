#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vorbex {

// Everything the modem sends, read in order, and the one command written to
// it that waits for its final result, with the "AT"s written behind it to
// bring the line back in step.
//
// A modem answers its commands in order, so a final result ("OK", "ERROR",
// "+CMS ERROR: n", "+CME ERROR: n") belongs to the oldest command still
// waiting. Echoes of commands ("AT..." lines, the prompt's PDU) only pass
// by: with echo off the answers read the same. Lines that no waiting
// command asked for are unsolicited codes.
class ModemReader {
public:
    // What the command written last waits for.
    enum class Awaits {
        FinalResult, // a plain command: "OK" or an error
        Prompt,      // "AT+CMGS=n": the prompt "> ", or an error instead
        SendResult,  // the PDU: "+CMGS: n" and "OK", or an error
        Listing,     // "AT+CMGL=": "+CMGL: ..." entries, each with its PDU line, then "OK"
        Identity,    // "AT+CGSN": the identity line, then "OK"
    };

    struct Outcome {
        Awaits awaited = Awaits::FinalResult;
        QString final;     // the final result line; empty when none came
        QString reference; // the "+CMGS: n" line heard before it
        // Identity: the lines it got. Listing: each entry's "+CMGL:" line
        // followed by its PDU line.
        QStringList lines;
        // The result came after the first "AT" written to bring the line
        // back in step, which a modem may take to end the command early.
        bool afterResync = false;

        bool ok() const;
        // "+CMGS: n" followed by its "OK".
        bool accepted() const { return ok() && !reference.isEmpty(); }
    };

    struct Handlers {
        // The waiting command's final result has come.
        std::function<void(const Outcome &)> finished;
        // A line, or a "+CMT:" line with its PDU line, that no command asked for.
        std::function<void(const QString &code)> unsolicited;
        // "+CMGS: n" while no send waits for it.
        std::function<void(const QString &reference)> strayReference;
        // Every "AT" written to bring the line back in step is closed and no
        // command waits any more.
        std::function<void()> resyncClosed;
    };

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    // "OK", "ERROR", "+CMS ERROR: n" or "+CME ERROR: n".
    static bool IsFinal(const QString &line);

    // A command has been written. For Awaits::SendResult, `echo` is the PDU
    // as written, whose echo may come without a line end; the command
    // "AT+CMGS=" that asked for it is then the one waiting.
    void wrote(Awaits what, const QString &echo = QString());
    // An "AT" has been written to bring the line back in step.
    void resyncWritten();
    // Characters as read from the port, in order, split anywhere.
    void feed(const QString &chunk);
    // The device is another: nothing written before is answered any more.
    void clear();

    // A command waits for its final result.
    bool awaiting() const { return m_current.has_value(); }
    std::optional<Awaits> awaitingWhat() const;
    // The prompt has come for the waiting "AT+CMGS=".
    bool prompted() const { return m_prompted; }
    // "AT"s written to bring the line back in step and not yet closed.
    int resyncsWaiting() const { return m_resyncs; }

private:
    void takeLine(const QString &line);
    void takeFinal(const QString &line);
    bool takeToken();

    Handlers m_handlers;
    std::optional<Outcome> m_current;
    bool m_prompted = false;
    bool m_entryNeedsPdu = false;
    bool m_strayAnswer = false; // a "+CMGS: n" no send waited for still lacks its "OK"
    int m_resyncs = 0;
    QString m_pduEcho; // the PDU written, until its echo has passed or a line came instead
    QString m_cmtHeader; // a "+CMT:" line whose PDU line is still to come
    QString m_partial;   // characters after the last line end
};

} // namespace vorbex

#include "vorbex/clsvorbex.h"

// The modem object keeps the last command's outcome behind a name of its own.
struct vorbex::clsVorbex::Outcome : vorbex::ModemReader::Outcome {
    Outcome() = default;
    explicit Outcome(const ModemReader::Outcome &o) : ModemReader::Outcome(o) {}
};
