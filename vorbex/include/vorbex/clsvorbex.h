#pragma once

#include "vorbex/serialport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRegularExpressionMatch>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace platform {
class IniFile;
}

namespace vorbex {

// The identities hosts have always bound the modem object by.
inline constexpr char TypeLibraryId[] = "{249F51E3-12F9-424F-BDE6-9E6E00FA076E}"; // VorbexDll
inline constexpr char ClassId[] = "{36FB0AAC-EEC0-428A-86EB-37F25816BC73}";       // clsVorbex
inline constexpr char InterfaceId[] = "{231215FC-2CD6-4914-8D53-C5C51F7D5DD2}";   // _clsVorbex
inline constexpr char EventInterfaceId[] = "{18A59615-F14E-48F2-9A3A-15757B95639F}"; // __clsVorbex

// The GSM modem on a serial port. The host's calls only queue commands; the
// object's 8-second timer runs one queued command per tick (its AT dialogue)
// and removes it. Results come back as signals, on the host's thread and
// from inside the dialogue, so connect them directly.
//
// One command is on the line at a time: each is written only when the one
// before has its final result, and every character the modem sends, also
// between dialogues, is read in order and given to the command it answers.
// A command whose result does not come within its wait leaves the line out
// of step: "AT" is written, again at every tick, until the modem answers,
// and no dialogue runs until then.
//
// The dialogues keep the host's event loop running while they wait (a send
// up to SendAnswerSeconds for its result). Do not delete the object while
// IsBusy(); deleteLater() is safe at any time.
//
// Settings come from "VorbexDll.ini" (section "VorbexDll") in the library
// folder; the logs "Commands.log", "Incoming.log" and "SentData.log" lie there
// too, and "Undeleted.lst", the received messages the host has stored whose
// deletion from the modem is not yet confirmed. Errors are raised to the
// caller as platform::Error; the error of a timer tick comes back through
// TickFailed.
class ModemReader;

class clsVorbex : public QObject {
    Q_OBJECT
public:
    // What became of a send command, as far as it is known.
    // Accepted: the modem answered "+CMGS: n" and then "OK".
    // Refused: it answered anything else to the message, or to "AT+CMGS="
    // instead of its prompt, or the command never reached it (a number, a
    // text or a "^" that cannot be sent, or a message the host could not
    // record as going out).
    // NotAskedFor: the modem did not ask for the message (no prompt, or no
    // result for a command before it); the message was not written.
    // Unanswered: the message was written and no result came that says what
    // became of it; it may have gone out.
    enum class SendResult { Accepted, Refused, NotAskedFor, Unanswered };
    Q_ENUM(SendResult)

    // How one receive poll ended. Listed: the listing ended with its "OK"
    // (what it held was reported through SMSReceived). PortNotOpened: the
    // port could not be opened or used. NoFinalResult: no final result
    // within the silence wait, or the line was not in step with the modem.
    // Error: the modem answered the listing with an error.
    enum class PollResult { Listed, PortNotOpened, NoFinalResult, Error };
    Q_ENUM(PollResult)

    // The longest wait for a send's result, from its Ctrl-Z: the longest
    // "+CMGS" response time modem makers document.
    static constexpr double SendAnswerSeconds = 120.0;
    // The longest wait for the result of any other command of a dialogue.
    static constexpr double StepSeconds = 5.0;
    // The same on the library's clock.
    static qint64 SendAnswerMs();
    // The least time a host should leave between two tries of one message,
    // so that a short loss of the network does not use up its tries; on the
    // library's clock.
    static constexpr double RetrySpacingSeconds = 60.0;
    static qint64 RetrySpacingMs();

    // Reads "Debug" and "com_port"; a value that is not a number raises the
    // type-mismatch error. The port stays closed.
    explicit clsVorbex(QObject *parent = nullptr);
    ~clsVorbex() override;

    std::shared_ptr<SerialPort> C() const { return m_port; }
    void setC(std::shared_ptr<SerialPort> port);

    bool PortOpen() const;
    void setPortOpen(bool open);
    // Always empty.
    QString ComData() const { return QString(); }

    // Opens the port when it is closed, then writes S with CR LF.
    void ATCommand(const QString &S);
    // The tag rides with the queued command and comes back with
    // SendGoingOut, SendCompleted or TakeQueuedSends; it is never sent to
    // the modem.
    void CommandSendMessage(const QString &phonenumber, const QString &message, bool PhoneNumberFormat,
                            const QString &tag = QString());
    // Why a send command with this number and text could not reach the
    // modem ("" when it can): a "^" in either, a number that is not one, a
    // text that is empty or does not fit one SMS ("|" stands for a line break).
    static QString WhyNotSendable(const QString &phonenumber, const QString &message);
    void CommandReceiveMessage(int Mode, int MsgNo = 0, const QString &phonenumber = QString(),
                               const QString &message = QString());
    // True opens the port unless it is open and reads "GSMServiceNumber"
    // again; False closes the port.
    void OpenDevice(bool DeviceState);
    // Waits for the listing just asked for ("AT+CMGL="), reports each stored
    // message that the pattern matches and deletes it; always returns "".
    QString ComBuffer(const QString &Pattern);
    // Writes S to the port as it is and logs it in "Commands.log"; a log
    // that cannot be written is reported through Warning, not raised.
    void Output(const QString &S);
    // Every match of the pattern in myString, in order, ignoring case; "^"
    // and "$" work per line, "." matches anything but LF.
    QList<QRegularExpressionMatch> RegExp(const QString &myPattern, const QString &myString) const;
    // Waits nSecond seconds while the event loop keeps running.
    void Pause(float nSecond);
    // Appends the record "stamp CR LF Str CR LF 82 dashes CR LF" to
    // LogFileName + ".log" in the library folder; an empty Str writes nothing.
    void LogFile(const QString &Str, const QString &LogFileName);
    void CommandGetIMEI();
    // Runs the first queued command and removes it. Does nothing while a
    // command runs (a timer tick inside a dialogue is skipped) or after
    // StopQueue, and runs no command while the line is being brought back in
    // step with the modem (it writes "AT" again instead). An error leaves the
    // command first, to be tried again.
    void CheckSMSQueue();

    // Runs one receive poll at once, not at a tick, and says how it ended.
    // Nothing is run while a dialogue runs or after StopQueue (NoFinalResult).
    PollResult PollNow();

    // The host stops: from now on no command starts, neither at a tick nor
    // through PollNow, so nothing more is written to the modem. A dialogue
    // under way runs to its end, and a send's answer is still read.
    void StopQueue() { m_stopped = true; }

    // The host recorded that the send `tag` was going out when it last
    // ended: before anything else the line is brought back in step, and a
    // result that comes before that is the send's (SendCompleted; with no
    // result it is Unanswered).
    void RecoverSend(const QString &tag);

    // A dialogue is running right now.
    bool IsBusy() const { return m_running.has_value(); }
    // The tag of the send whose message went out and whose result is still
    // awaited (also after its dialogue has ended); "" when there is none.
    QString SendAwaitingAnswer() const;
    // A receive command waits in the queue (not counting a running one).
    bool ReceiveWaiting() const;
    // Send commands waiting in the queue, not counting a running one.
    int SendsWaiting() const;
    // Removes every queued send command except a running one and returns
    // their tags in queue order.
    QStringList TakeQueuedSends();

Q_SIGNALS:
    // One stored message. The handler sets `stored` to false when it could
    // not keep the message; it is then left in the modem for the next poll.
    void SMSReceived(const QString &id, const QString &status, const QString &length, const QString &datetime,
                     const QString &phonenumber, const QString &message, bool &stored);
    void IMEI(const QString &imeiNumber);
    // The modem has asked for the message of send `tag`, which is written
    // to it as soon as the handler returns. The handler sets `recorded` to
    // false when it could not record that the message is going out; the
    // message is then not written, and the send is Refused. Connect directly.
    void SendGoingOut(const QString &tag, bool &recorded);
    // What became of a send command, once: `answer` is the modem's result
    // line, or why the command was refused before the message reached the
    // modem, or what is known instead of a result.
    void SendCompleted(const QString &tag, vorbex::clsVorbex::SendResult result, const QString &answer);
    // A timer tick failed; the command stays first in the queue.
    void TickFailed(const QString &procedure, const QString &description);
    // Something the host should log that ended nothing: a log file that
    // cannot be written (reported once until it can be again), output that
    // had to be restarted after a stall, codes the modem sent unasked, a
    // modem that does not answer "AT" and answers again.
    void Warning(const QString &procedure, const QString &description);
    // The dialogue that was running has ended (whatever its outcome).
    void DialogueEnded();

protected:
    // Holds back a deleteLater() that arrives while the object waits.
    bool event(QEvent *e) override;

private:
    enum class Kind { Send, Receive, Identity };
    struct QueueItem {
        quint64 serial = 0;
        Kind kind = Kind::Send;
        // A send's number and text; a receive's only ride along, as do its
        // mode and number and a send's format flag.
        QString phonenumber;
        QString message;
        bool phoneNumberFormat = false;
        int mode = 0;
        int msgNo = 0;
        QString tag;
    };
    struct Outcome;
    struct UnsolicitedKind {
        qint64 unreported = 0;
        QElapsedTimer since; // the last line in the service log about it
    };

    void QueueTimer();
    auto Turn();
    bool LineReady();
    void enqueue(QueueItem item);
    void removeItem(quint64 serial);
    void runDialogue(const QueueItem &item);
    void SendDialogue(const QueueItem &item);
    bool Step(const QString &command, float pause);
    void ReceiveDialogue();
    void IdentityDialogue();
    PollResult RunPoll();
    void Report(const QString &tag, SendResult result, const QString &answer);
    void SettleSend(const Outcome &outcome);
    void CommandFinished(const Outcome &outcome);
    void BeginResync();
    void StartRecovery();
    void WriteResync();
    void ResyncClosed();
    void LineInStep();
    void Unsolicited(const QString &code);
    void StrayReference(const QString &reference);
    void FollowDevice();
    void NoticeDeviceChange();
    void ReadInput();
    void InputArrived();
    void WaitFor(const std::function<bool()> &done, qint64 leastMs, qint64 mostMs, bool keepLoopRunning = true);
    bool SilentFor(qint64 ms) const;
    std::optional<Outcome> TakeOutcome();
    // LogFile for the dialogues: a log that cannot be written ends nothing.
    void Log(const QString &Str, const QString &LogFileName);
    void readUndeleted();
    void keepUndeleted();
    SerialPort &port() const;
    void watchPort();
    void watchInput();
    void waitEnded();

    QString m_folder;
    std::unique_ptr<platform::IniFile> m_ini;
    std::shared_ptr<SerialPort> m_port;
    bool m_debug = false;
    QString m_serviceNumber;
    QList<QueueItem> m_queue;
    quint64 m_nextSerial = 0;
    std::optional<quint64> m_running; // serial of the command whose dialogue runs
    bool m_stopped = false;           // StopQueue: no command starts any more
    // The modem's input and the command that waits for its result.
    std::unique_ptr<ModemReader> m_reader;
    std::unique_ptr<Outcome> m_outcome; // the last command's result, until a dialogue takes it
    std::unique_ptr<QSocketNotifier> m_input;
    int m_inputFd = -1;
    quint64 m_inputGeneration = 0;
    quint64 m_lineGeneration = 0; // the port's device when the waiting commands were written
    QElapsedTimer m_lastInput;     // since the last character came (or the last command went)
    QString m_capture;             // what the modem said during a listing, for the Debug log
    bool m_capturing = false;
    // The send whose message went out and whose result has not come.
    std::optional<QueueItem> m_sendWaiting;
    std::optional<QString> m_lastDropped; // the tag of the last send reported Unanswered
    QString m_recovering;  // a send to recover at the next tick
    // The line is being brought back in step: "AT"s wait for their "OK",
    // or the line must stay quiet for a second.
    bool m_syncing = false;
    QTimer *m_silence = nullptr;
    bool m_silentModemLogged = false;
    QHash<QString, UnsolicitedKind> m_unsolicited;
    int m_waits = 0;                  // waits under way
    bool m_deletePending = false;     // a deleteLater() held back during a wait
    bool m_logFailing = false;        // the last log write failed and was reported
    // PDUs the host has stored whose deletion from the modem is not yet
    // confirmed by a whole listing without them; kept in "Undeleted.lst" in
    // the library folder, so that a restart does not store them again.
    QSet<QString> m_storedNotDeleted;
    bool m_undeletedFailing = false; // the last write of that file failed and was reported
};

} // namespace vorbex
