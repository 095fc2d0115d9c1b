/*
 * Sets up the modem object and the upkeep around its dialogues. It reads its settings from an ini
 * file in the library folder, loads the PDUs stored but not yet deleted, and watches the port's
 * descriptor so modem input is read whenever it arrives. Every write goes through Output, which
 * notices a changed device and logs the command. A failing log or list file is warned about once,
 * until a write succeeds again. Commands are queued with rising serials and run from the host's
 * queue timer; the waiting counts leave out the item now running, and a deletion asked for during
 * a turn or wait is postponed until both end.
 */
#include "vorbex/clsvorbex.h"

#include "frmmain.h"
#include "modemreader.h"
#include "runtime.h"

#include "platform/codepage.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "vorbex/modpdu.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace vorbex {

namespace {

const QString Section = QStringLiteral("VorbexDll");

} // namespace

clsVorbex::clsVorbex(QObject *parent)
    : QObject(parent),
      m_folder(runtime::libraryFolder()),
      m_ini(std::make_unique<platform::IniFile>()),
      m_reader(std::make_unique<ModemReader>()),
      m_silence(new QTimer(this))
{
    connect(frmMain::instance(), &frmMain::QueueTimer, this, &clsVorbex::QueueTimer);
    m_silence->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, &clsVorbex::LineInStep);
    // The reader's four handlers route final results, unsolicited codes, stray send references and
    // the closing of a resync back into this object.
    m_reader->setHandlers({
        [this](const ModemReader::Outcome &outcome) { CommandFinished(Outcome(outcome)); },
        [this](const QString &code) { Unsolicited(code); },
        [this](const QString &reference) { StrayReference(reference); },
        [this] { ResyncClosed(); },
    });
    m_lastInput.start();
    m_ini->setIniPath(QDir(m_folder).filePath(QStringLiteral("VorbexDll.ini")));
    // Debug logging is on only when the value parses to exactly 1; a missing key reads as "0".
    m_debug = platform::ToDouble(m_ini->ReadValue(Section, QStringLiteral("Debug"), QStringLiteral("0"))) == 1.0;
    modPDU::InitGsmAlphabet();
    readUndeleted();
    // A port is created before watchPort, which reads its descriptor and generation; com_port
    // defaults to 1.
    m_port = std::make_shared<SerialPort>(m_folder);
    watchPort();
    m_port->setCommPort(platform::ToInteger(m_ini->ReadValue(Section, QStringLiteral("com_port"), QStringLiteral("1"))));
}

clsVorbex::~clsVorbex() = default;

void clsVorbex::setC(std::shared_ptr<SerialPort> port)
{
    // A null port is refused with ErrInvalidCall, leaving the current port and its watchers
    // untouched.
    if (!port)
        throw platform::Error(platform::ErrInvalidCall, QStringLiteral("The modem object needs a serial port"));
    m_port = std::move(port);
    watchPort();
}

void clsVorbex::watchPort()
{
    m_port->setNoticeHandler([this](const QString &notice) { Q_EMIT Warning(QStringLiteral("Output"), notice); });
    // Recording the generation here makes NoticeDeviceChange treat the port's present device as
    // the one commands go to, so nothing is cleared on the first look.
    m_lineGeneration = m_port->Generation();
    watchInput();
}

// The modem's input is read whenever it comes, also between dialogues.
void clsVorbex::watchInput()
{
    const int fd = m_port->Descriptor();
    // The same descriptor in the same generation keeps the notifier. Otherwise the old notifier is
    // dropped before a new one is made, and a negative descriptor leaves none.
    if (fd == m_inputFd && m_inputGeneration == m_port->Generation())
        return;
    m_inputGeneration = m_port->Generation();
    m_input.reset();
    m_inputFd = fd;
    if (fd < 0)
        return;
    m_input = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, &clsVorbex::InputArrived);
}

SerialPort &clsVorbex::port() const
{
    return *m_port;
}

bool clsVorbex::PortOpen() const
{
    return port().PortOpen();
}

void clsVorbex::setPortOpen(bool open)
{
    port().setPortOpen(open);
    NoticeDeviceChange();
}

void clsVorbex::OpenDevice(bool DeviceState)
{
    if (!DeviceState) {
        port().setPortOpen(false);
        NoticeDeviceChange();
        return;
    }
    if (!port().PortOpen())
        port().setPortOpen(true);
    NoticeDeviceChange();
    // The service-centre number is reread at each open and is empty when the key is missing; the
    // send dialogue appends it to "AT+CSCA=".
    m_serviceNumber = m_ini->ReadValue(Section, QStringLiteral("GSMServiceNumber"), QString());
}

void clsVorbex::Output(const QString &S)
{
    try {
        // On a port error the device change is noticed before rethrowing, so waiting commands are
        // dropped even when the write fails.
        port().Output(S);
    } catch (const platform::Error &) {
        NoticeDeviceChange();
        throw;
    }
    NoticeDeviceChange();
    // Restarting the input clock on each write makes a silence wait count from the last command,
    // not from older input.
    m_lastInput.restart();
    Log(S, QStringLiteral("Commands"));
}

void clsVorbex::ATCommand(const QString &S)
{
    if (!port().PortOpen())
        port().setPortOpen(true);
    Output(S + QStringLiteral("\r\n"));
}

bool clsVorbex::event(QEvent *e)
{
    // The waits let the event loop run, and it would carry out a deletion
    // asked for by a handler it ran; the wait would then return into a
    // deleted object.
    if (e->type() == QEvent::DeferredDelete && (m_running || m_waits > 0)) {
        m_deletePending = true;
        return true;
    }
    return QObject::event(e);
}

// Called as each turn and each wait ends; a postponed deletion is asked for again only once
// neither is running.
void clsVorbex::waitEnded()
{
    if (m_deletePending && !m_running && m_waits == 0) {
        m_deletePending = false;
        deleteLater();
    }
}

void clsVorbex::Pause(float nSecond)
{
    const qint64 ms = runtime::waitMs(nSecond);
    // The predicate is always true but leastMs equals mostMs, so this waits exactly ms while still
    // reading the modem and running events.
    WaitFor([] { return true; }, ms, ms);
}

void clsVorbex::LogFile(const QString &Str, const QString &LogFileName)
{
    if (Str.isEmpty())
        return;
    // A record is the stamp, CR LF, the text, a line of 82 dashes and CR LF, converted to the ANSI
    // code page and appended to "<name>.log".
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
    const QString record = stamp + QStringLiteral("\r\n") + Str + QStringLiteral("\r\n") + QString(82, QLatin1Char('-'))
        + QStringLiteral("\r\n");
    QFile file(QDir(m_folder).filePath(LogFileName + QStringLiteral(".log")));
    const QByteArray bytes = platform::codepage::toAnsi(record);
    // Failing to open, a short write or a failed flush throws ErrPathNotFound with the file's
    // error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush())
        throw platform::Error(platform::ErrPathNotFound,
                              QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
}

void clsVorbex::Log(const QString &Str, const QString &LogFileName)
{
    try {
        LogFile(Str, LogFileName);
        m_logFailing = false;
    } catch (const std::exception &e) {
        // Only the first of a run of failures is warned about; a successful write resets the flag.
        if (m_logFailing)
            return;
        m_logFailing = true;
        Q_EMIT Warning(QStringLiteral("LogFile"),
                       platform::describe(e) + QStringLiteral(" (the modem's logs miss records until they can be written again)"));
    }
}

namespace {

QString UndeletedPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Undeleted.lst"));
}

} // namespace

void clsVorbex::readUndeleted()
{
    QFile file(UndeletedPath(m_folder));
    if (!file.open(QIODevice::ReadOnly))
        return; // none yet
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString pdu = QString::fromLatin1(line.trimmed());
        if (modPDU::IsHexString(pdu))
            m_storedNotDeleted.insert(pdu);
    }
}

void clsVorbex::keepUndeleted()
{
    QByteArray content;
    for (const QString &pdu : std::as_const(m_storedNotDeleted))
        content += pdu.toLatin1() + '\n';
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous list in
    // place.
    QSaveFile file(UndeletedPath(m_folder));
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit()) {
        m_undeletedFailing = false;
        return;
    }
    if (m_undeletedFailing)
        return;
    m_undeletedFailing = true;
    Q_EMIT Warning(QStringLiteral("ComBuffer"),
                   QStringLiteral("Cannot write %1: %2 (a message stored but not yet deleted from the modem may be "
                                  "stored again after a restart)")
                       .arg(file.fileName(), file.errorString()));
}

QList<QRegularExpressionMatch> clsVorbex::RegExp(const QString &myPattern, const QString &myString) const
{
    // (*LF) fixes the line end to LF alone whatever PCRE2 was built with, so
    // "." runs over a CR and "$" stands before the LF.
    const QRegularExpression engine(QStringLiteral("(*LF)") + myPattern,
                                    QRegularExpression::CaseInsensitiveOption
                                        | QRegularExpression::MultilineOption);
    // An invalid pattern throws with PCRE2's message instead of returning no matches.
    if (!engine.isValid())
        throw platform::Error(platform::ErrInvalidCall,
                              QStringLiteral("Invalid pattern \"%1\": %2").arg(myPattern, engine.errorString()));
    QList<QRegularExpressionMatch> matches;
    // All non-overlapping matches are collected in order; the caller caps how many it uses.
    for (auto it = engine.globalMatch(myString); it.hasNext();)
        matches.append(it.next());
    return matches;
}

void clsVorbex::enqueue(QueueItem item)
{
    // Serials only rise, so each queued item can be removed, or left out as the running one, by
    // its serial alone.
    item.serial = m_nextSerial++;
    m_queue.append(std::move(item));
}

void clsVorbex::CommandSendMessage(const QString &phonenumber, const QString &message, bool PhoneNumberFormat,
                                   const QString &tag)
{
    QueueItem item;
    item.kind = Kind::Send;
    item.phonenumber = phonenumber;
    item.message = message;
    item.phoneNumberFormat = PhoneNumberFormat;
    item.tag = tag;
    enqueue(std::move(item));
}

void clsVorbex::CommandReceiveMessage(int Mode, int MsgNo, const QString &phonenumber, const QString &message)
{
    QueueItem item;
    item.kind = Kind::Receive;
    item.mode = Mode;
    item.msgNo = MsgNo;
    item.phonenumber = phonenumber;
    item.message = message;
    enqueue(std::move(item));
}

void clsVorbex::CommandGetIMEI()
{
    QueueItem item;
    item.kind = Kind::Identity;
    enqueue(std::move(item));
}

QStringList clsVorbex::TakeQueuedSends()
{
    QStringList tags;
    QList<QueueItem> kept;
    for (const QueueItem &item : std::as_const(m_queue)) {
        // The running send stays queued, as do receive and identity items; tags of the removed
        // sends come back in queue order.
        if (item.kind == Kind::Send && item.serial != m_running)
            tags.append(item.tag);
        else
            kept.append(item);
    }
    m_queue = kept;
    return tags;
}

bool clsVorbex::ReceiveWaiting() const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [this](const QueueItem &item) { return item.kind == Kind::Receive && item.serial != m_running; });
}

int clsVorbex::SendsWaiting() const
{
    return static_cast<int>(std::count_if(m_queue.cbegin(), m_queue.cend(), [this](const QueueItem &item) {
        return item.kind == Kind::Send && item.serial != m_running;
    }));
}

void clsVorbex::removeItem(quint64 serial)
{
    // Removing a serial that is already gone does nothing; a send removes itself before its
    // dialogue ends, and the caller removes it again.
    m_queue.removeIf([serial](const QueueItem &item) { return item.serial == serial; });
}

void clsVorbex::QueueTimer()
{
    // Errors of a tick go out as TickFailed instead of escaping the timer's signal;
    // platform::Error is caught first for its description.
    try {
        CheckSMSQueue();
    } catch (const platform::Error &e) {
        Q_EMIT TickFailed(QStringLiteral("CheckSMSQueue"), e.description());
    } catch (const std::exception &e) {
        Q_EMIT TickFailed(QStringLiteral("CheckSMSQueue"), QString::fromLocal8Bit(e.what()));
    }
}

} // namespace vorbex
