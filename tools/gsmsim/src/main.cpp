// gsmsim: a simulated GSM modem on a pseudo-terminal, for tests and the demo.
#include "modemsim.h"
#include "ptymodem.h"
#include "spool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

void report(const QString &text)
{
    // Everything goes to stderr; the test helper sends it to gsmsim.log and looks there for the
    // "ready:" line.
    std::fprintf(stderr, "gsmsim: %s\n", qPrintable(text));
}

// SIGTERM and SIGINT end the event loop, so the link is turned away on exit.
void QuitOnSignals(QCoreApplication &app)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    // Parented to the application, so the notifier lives for the whole run.
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [fd, &app] {
        signalfd_siginfo info{};
        // Reading consumes the pending signal; quit makes app.exec return, so the objects in
        // main's try block are destroyed on the normal path.
        if (::read(fd, &info, sizeof info) > 0)
            app.quit();
    });
}

// One JSON object per line for every message the modem accepted.
QByteArray SentRecord(int reference, const simpdu::Submit &submit)
{
    const QJsonObject record{{QStringLiteral("reference"), reference},
                             {QStringLiteral("number"), submit.number},
                             {QStringLiteral("coding"), submit.coding},
                             {QStringLiteral("text"), submit.text}};
    // QJsonObject keeps its keys sorted, so each line reads coding, number, reference, text in
    // that order, ending in one newline.
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

// "replug-late S" (the new device's node refuses to open for S seconds) or
// "replug-late S missing" (it is not there for S seconds).
std::optional<PtyModem::Arrival> LateArrival(const QString &line)
{
    // simplified collapses blanks, so "replug-late   5 " gives two words; an empty line gives one
    // empty word and is refused.
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    // Only two words, or three with "missing" as the third, are accepted.
    if (words.first() != QLatin1String("replug-late") || words.size() < 2 || words.size() > 3
        || (words.size() == 3 && words.at(2) != QLatin1String("missing")))
        return std::nullopt;
    // A delay DelayMs cannot read makes the whole line refused.
    const auto afterMs = ModemSim::DelayMs(words.at(1));
    if (!afterMs)
        return std::nullopt;
    // The flag is true for the two-word form, where the node exists but will not open, and false
    // with "missing".
    return PtyModem::Arrival{*afterMs, words.size() == 2};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated GSM modem on a pseudo-terminal. Links FOLDER/COMn to the terminal; "
        "messages dropped into the spool folder arrive as received SMS; every SMS sent "
        "through it is written as one JSON line."));
    parser.addHelpOption();
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Folder for the COMn link (default: the program folder)."),
                                          QStringLiteral("folder"), QCoreApplication::applicationDirPath());
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port number n (default 1)."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption spoolOption(QStringLiteral("spool"),
                                         QStringLiteral("Spool folder (default: FOLDER/gsmsim-spool)."),
                                         QStringLiteral("folder"));
    const QCommandLineOption sentOption(QStringLiteral("sent-log"),
                                        QStringLiteral("Append sent messages to this file (default: stdout)."),
                                        QStringLiteral("file"));
    parser.addOptions({folderOption, portOption, spoolOption, sentOption});
    parser.process(app);

    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    // A port that is not a number, or is 0 or negative, ends the program with 2, like every other
    // argument error.
    if (!portOk || port < 1) {
        report(QStringLiteral("invalid port number %1").arg(parser.value(portOption)));
        return 2;
    }
    const QDir folder(parser.value(folderOption));
    const QString spoolFolder =
        parser.isSet(spoolOption) ? parser.value(spoolOption) : folder.filePath(QStringLiteral("gsmsim-spool"));

    QFile sentLog;
    bool sentLogOpen = false;
    if (parser.isSet(sentOption)) {
        sentLog.setFileName(parser.value(sentOption));
        // Append mode keeps the lines of earlier runs in the same file.
        sentLogOpen = sentLog.open(QIODevice::WriteOnly | QIODevice::Append);
    } else {
        // Without --sent-log the records go to standard output.
        sentLogOpen = sentLog.open(stdout, QIODevice::WriteOnly);
    }
    if (!sentLogOpen) {
        report(QStringLiteral("cannot write the sent log: %1").arg(sentLog.errorString()));
        return 2;
    }

    ModemSim sim;
    // Each modem command is echoed with a "< " prefix.
    QObject::connect(&sim, &ModemSim::CommandExecuted, [](const QString &line) { report(QStringLiteral("< ") + line); });
    QObject::connect(&sim, &ModemSim::MessageSubmitted, [&sentLog](int reference, const simpdu::Submit &submit) {
        sentLog.write(SentRecord(reference, submit));
        // Flushing after each record lets a reader of the file, such as waitForSent, see the line
        // at once.
        sentLog.flush();
        report(QStringLiteral("sent message %1 to %2").arg(reference).arg(submit.number));
    });
    QuitOnSignals(app);
    try {
        // With port 1 this is FOLDER/COM1.
        const QString link = folder.filePath(QStringLiteral("COM%1").arg(port));
        // Held by pointer so the spool handler below can drop it and build a new one.
        auto modem = std::make_unique<PtyModem>(sim, link);
        // "unplug" takes the terminal and its link away, "plug" brings a new
        // one, "replug-late" a new one that opens only after a while; the
        // modem restarts, the stored messages stay, as on the modem's SIM.
        Spool spool(sim, spoolFolder, [&](const QString &line) {
            if (line == QLatin1String("unplug")) {
                // Unplugging twice is accepted; the second time there is no link left to remove.
                if (modem)
                    modem->RemoveLink();
                modem.reset();
                sim.Restart();
                return true;
            }
            // Tested before "plug"; a line that is not a valid replug-late form gives nullopt and
            // falls through.
            if (const auto arrival = LateArrival(line)) {
                try {
                    // The new device takes the link over before the old one
                    // goes, so the link never leads nowhere in between.
                    modem = std::make_unique<PtyModem>(sim, link, arrival);
                } catch (const std::exception &e) {
                    report(QString::fromLocal8Bit(e.what()));
                    // False hands the refusal back to the spool for this line.
                    return false;
                }
                sim.Restart();
                return true;
            }
            if (line == QLatin1String("plug")) {
                try {
                    // "plug" while a device is present keeps it and still succeeds.
                    if (!modem)
                        modem = std::make_unique<PtyModem>(sim, link);
                } catch (const std::exception &e) {
                    report(QString::fromLocal8Bit(e.what()));
                    return false;
                }
                return true;
            }
            // Every other line is a fault setting; ModemSim refuses names it does not know.
            if (!sim.SetFault(line))
                return false;
            // After any accepted fault the device, if plugged, is told to follow the chatter
            // setting.
            if (modem)
                modem->FollowChatter();
            return true;
        });
        // The ready line below is written only after this first scan; the test helper waits for
        // that line.
        spool.Scan();
        report(QStringLiteral("ready: COM%1 is %2, spool folder %3").arg(port).arg(modem->TerminalName(), spoolFolder));
        return app.exec();
    } catch (const std::exception &e) {
        report(QString::fromLocal8Bit(e.what()));
        // Failures here end with 1, apart from 2, which is kept for bad arguments.
        return 1;
    }
}
