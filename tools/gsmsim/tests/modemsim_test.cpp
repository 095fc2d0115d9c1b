#include "fixtures.h"
#include "modemsim.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QList>
#include <QTest>

namespace {

const QByteArray SendPrompt = "AT+CMGS=22\r";
const QByteArray SendPdu = SubmitPdu + '\x1A';

struct Exchange {
    const char *name;
    const char *sent;
    const char *answer;
};

void PrintTo(const Exchange &exchange, std::ostream *os)
{
    *os << exchange.name;
}

class ModemSimTest : public ::testing::TestWithParam<Exchange> {};

TEST_P(ModemSimTest, EchoesAndAnswers)
{
    ModemSim sim;
    EXPECT_EQ(sim.Receive(GetParam().sent), QByteArray(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ModemSimTest,
    ::testing::Values(Exchange{"Attention", "AT\r", "AT\r\r\nOK\r\n"},
                      Exchange{"PduMode", "AT+CMGF=0\r", "AT+CMGF=0\r\r\nOK\r\n"},
                      Exchange{"TextModeRefused", "AT+CMGF=1\r", "AT+CMGF=1\r\r\nERROR\r\n"},
                      Exchange{"EmptyServiceCentre", "AT+CSCA=\r", "AT+CSCA=\r\r\nOK\r\n"},
                      Exchange{"ServiceCentre", "AT+CSCA=+4912345678901\r", "AT+CSCA=+4912345678901\r\r\nOK\r\n"},
                      Exchange{"IdentityInLowerCase", "at+cgsn\r", "at+cgsn\r\r\n490154203237518\r\n\r\nOK\r\n"},
                      Exchange{"SendOfNoOctets", "AT+CMGS=0\r", "AT+CMGS=0\r\r\nERROR\r\n"},
                      Exchange{"SendOfMinusOne", "AT+CMGS=-1\r", "AT+CMGS=-1\r\r\nERROR\r\n"},
                      Exchange{"ListEmptyStorage", "AT+CMGL=4\r\n", "AT+CMGL=4\r\r\n\r\nOK\r\n\n"},
                      Exchange{"DeleteMissing", "AT+CMGD=1\r", "AT+CMGD=1\r\r\n+CMS ERROR: 321\r\n"},
                      Exchange{"UnknownCommand", "AT+CPIN?\r", "AT+CPIN?\r\r\nERROR\r\n"},
                      Exchange{"CtrlZOutsidePduInput", "\x1A\r", "\r"}),
    [](const ::testing::TestParamInfo<Exchange> &info) { return std::string(info.param.name); });

struct Submitted {
    int reference;
    simpdu::Submit submit;
};

TEST(ModemSimSubmit, PromptsThenAcceptsAPduOfTheAnnouncedLength)
{
    ModemSim sim;
    QList<Submitted> sent;
    QObject::connect(&sim, &ModemSim::MessageSubmitted,
                     [&](int reference, const simpdu::Submit &submit) { sent.append({reference, submit}); });

    EXPECT_EQ(sim.Receive("AT+CMGS=22\r"), QByteArray("AT+CMGS=22\r\r\n> "));
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu + "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].submit.number, QStringLiteral("+123456789"));
    EXPECT_EQ(sent[0].submit.coding, QStringLiteral("00"));
    EXPECT_EQ(sent[0].submit.text, QStringLiteral("hellohello"));

    // Back in command mode, and the next message gets the next reference.
    sim.Receive("AT+CMGS=22\r");
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu + "\r\n+CMGS: 2\r\n\r\nOK\r\n");
}

TEST(ModemSimSubmit, RefusesAPduThatDoesNotMatchOrDecode)
{
    const QList<QByteArray> announcedThenSent = {
        "AT+CMGS=21\r" + SubmitPdu, // one octet fewer announced
        "AT+CMGS=1\r0011",         // cut short
        "AT+CMGS=1\rZZZZ",         // not hex
        "AT+CMGS=1\r\r",           // nothing at all
    };
    for (const QByteArray &input : announcedThenSent) {
        ModemSim sim;
        int submitted = 0;
        QObject::connect(&sim, &ModemSim::MessageSubmitted, [&] { ++submitted; });
        const QByteArray answer = sim.Receive(input + '\x1A');
        EXPECT_TRUE(answer.endsWith("\r\n+CMS ERROR: 304\r\n")) << input.constData() << " -> " << answer.constData();
        EXPECT_EQ(submitted, 0) << input.constData();
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r\r\nOK\r\n")) << "still in PDU input after " << input.constData();
    }
}

TEST(ModemSimFaults, RefusalSilenceAndBackToNormal)
{
    ModemSim sim;
    int submitted = 0;
    QObject::connect(&sim, &ModemSim::MessageSubmitted, [&] { ++submitted; });
    ASSERT_TRUE(sim.SetFault(QStringLiteral("refuse 500")));
    sim.Receive("AT+CMGS=22\r");
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu + "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(submitted, 0);

    ASSERT_TRUE(sim.SetFault(QStringLiteral("silent")));
    EXPECT_EQ(sim.Receive("AT\r"), QByteArray());

    QByteArray unsolicited;
    QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
    ASSERT_TRUE(sim.SetFault(QStringLiteral("xoff")));
    EXPECT_EQ(unsolicited, QByteArray("\x13"));

    // A slow network: the message goes out now, its result comes later.
    ASSERT_TRUE(sim.SetFault(QStringLiteral("normal")));
    ASSERT_TRUE(sim.SetFault(QStringLiteral("slow 8.5")));
    sim.Receive("AT+CMGS=22\r");
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu);
    EXPECT_EQ(submitted, 1);

    ASSERT_TRUE(sim.SetFault(QStringLiteral("chatter")));
    EXPECT_TRUE(sim.Chattering());
    ASSERT_TRUE(sim.SetFault(QStringLiteral("normal")));
    EXPECT_FALSE(sim.Chattering());
    sim.Receive("AT+CMGS=22\r");
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu + "\r\n+CMGS: 2\r\n\r\nOK\r\n");
    EXPECT_EQ(submitted, 2);

    for (const char *unknown : {"refuse", "refuse x", "slow", "slow x", "slow -1", "hang", ""})
        EXPECT_FALSE(sim.SetFault(QString::fromLatin1(unknown))) << unknown;
}

// A busy network: the answer comes late, and the modem hears nothing else
// until it has come, whether it accepts or refuses.
TEST(ModemSimFaults, BusyModemAnswersLateAndTakesNothingMeanwhile)
{
    for (const char *refusal : {"", "refuse 500"}) {
        SCOPED_TRACE(refusal);
        ModemSim sim;
        QByteArray unsolicited;
        QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
        ASSERT_TRUE(sim.SetFault(QStringLiteral("busy 0.3")));
        if (*refusal) {
            ASSERT_TRUE(sim.SetFault(QString::fromLatin1(refusal)));
        }
        sim.Receive("AT+CMGS=22\r");
        EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu);
        EXPECT_EQ(sim.Receive("AT+CMGL=4\r"), QByteArray());
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !unsolicited.isEmpty(); }, 5000));
        EXPECT_EQ(unsolicited, *refusal ? QByteArray("\r\n+CMS ERROR: 500\r\n") : QByteArray("\r\n+CMGS: 1\r\n\r\nOK\r\n"));
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r\r\nOK\r\n"));
    }
    ModemSim sim;
    for (const char *unknown : {"busy", "busy x", "busy -1"})
        EXPECT_FALSE(sim.SetFault(QString::fromLatin1(unknown))) << unknown;
}

// Answers that take their time: each result and the prompt come the delay
// after their command, in the order of the commands; the echo comes at once.
TEST(ModemSimFaults, DelayedAnswersComeLateInTheOrderAsked)
{
    ModemSim sim;
    int submitted = 0;
    QObject::connect(&sim, &ModemSim::MessageSubmitted, [&] { ++submitted; });
    QByteArray unsolicited;
    QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
    ASSERT_TRUE(sim.SetFault(QStringLiteral("delay 0.2")));
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray command : {"AT+CMGF=0\r", "AT+CSCA=\r", "AT+CMGS=22\r"})
        EXPECT_EQ(sim.Receive(command), command);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unsolicited.endsWith("> "); }, 5000));
    EXPECT_GE(clock.elapsed(), 180);
    EXPECT_EQ(unsolicited, QByteArray("\r\nOK\r\n\r\nOK\r\n\r\n> "));

    unsolicited.clear();
    EXPECT_EQ(sim.Receive(SendPdu), SubmitPdu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return unsolicited.endsWith("OK\r\n"); }, 5000));
    EXPECT_EQ(unsolicited, QByteArray("\r\n+CMGS: 1\r\n\r\nOK\r\n"));
    EXPECT_EQ(submitted, 1);

    for (const char *bad : {"delay", "delay x", "delay -0.1"})
        EXPECT_FALSE(sim.SetFault(QString::fromLatin1(bad))) << bad;
}

// An answer never overtakes one asked for earlier, even when the delay
// shrinks or ends while that one is on its way.
TEST(ModemSimFaults, ShorterDelayKeepsTheOrderOfAnswers)
{
    for (const char *change : {"delay 0.01", "normal"}) {
        SCOPED_TRACE(change);
        ModemSim sim;
        QByteArray unsolicited;
        QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
        ASSERT_TRUE(sim.SetFault(QStringLiteral("delay 0.3")));
        EXPECT_EQ(sim.Receive("ATE2\r"), QByteArray("ATE2\r"));
        ASSERT_TRUE(sim.SetFault(QString::fromLatin1(change)));
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return unsolicited.endsWith("OK\r\n"); }, 5000));
        EXPECT_EQ(unsolicited, QByteArray("\r\nERROR\r\n\r\nOK\r\n"));
        // Nothing on its way: answers come at once again.
        if (QByteArrayView(change) == "normal") {
            EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r\r\nOK\r\n"));
        }
    }
}

// A slow network's answer holds nothing back: the modem answers other
// commands meanwhile, at once or after their own delay.
TEST(ModemSimFaults, SlowNetworkAnswersOtherCommandsFirst)
{
    for (const char *delay : {"delay 0", "delay 0.05"}) {
        SCOPED_TRACE(delay);
        ModemSim sim;
        QByteArray line; // all the modem said, in order
        QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { line += bytes; });
        ASSERT_TRUE(sim.SetFault(QStringLiteral("slow 0.3")));
        ASSERT_TRUE(sim.SetFault(QString::fromLatin1(delay)));
        line += sim.Receive(SendPrompt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return line.endsWith("> "); }, 5000));
        line.clear();
        line += sim.Receive(SendPdu);
        line += sim.Receive("AT\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return line.endsWith("+CMGS: 1\r\n\r\nOK\r\n"); }, 5000));
        EXPECT_EQ(line, SubmitPdu + "AT\r\r\nOK\r\n\r\n+CMGS: 1\r\n\r\nOK\r\n");
    }
}

// "+CMGS" now and the "OK" only when told: the message is out with the
// "+CMGS", the modem is deaf until its "OK" has come, and only the next
// send is held.
TEST(ModemSimFaults, HeldOkComesWhenLetGo)
{
    for (const char *letGo : {"release", "normal"}) {
        SCOPED_TRACE(letGo);
        ModemSim sim;
        int submitted = 0;
        QObject::connect(&sim, &ModemSim::MessageSubmitted, [&] { ++submitted; });
        QByteArray unsolicited;
        QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
        ASSERT_TRUE(sim.SetFault(QStringLiteral("hold-ok")));
        EXPECT_FALSE(sim.SetFault(QStringLiteral("release"))) << "nothing held yet";
        sim.Receive(SendPrompt);
        // Deaf from the PDU's end, also to what follows it in the same read.
        EXPECT_EQ(sim.Receive(SendPdu + "AT\r"), SubmitPdu + "\r\n+CMGS: 1\r\n");
        EXPECT_EQ(submitted, 1);
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray());
        EXPECT_EQ(unsolicited, QByteArray());

        ASSERT_TRUE(sim.SetFault(QString::fromLatin1(letGo)));
        EXPECT_EQ(unsolicited, QByteArray("\r\nOK\r\n"));
        EXPECT_FALSE(sim.SetFault(QStringLiteral("release"))) << "nothing held any more";
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r\r\nOK\r\n"));
        sim.Receive(SendPrompt);
        EXPECT_EQ(sim.Receive(SendPdu), SubmitPdu + "\r\n+CMGS: 2\r\n\r\nOK\r\n");
        EXPECT_EQ(submitted, 2);
    }
}

// A hold waits for a send the network takes; a release that comes before a
// slow "+CMGS" lets the "OK" follow it, never overtake it.
TEST(ModemSimFaults, HeldOkFollowsItsCmgs)
{
    ModemSim sim;
    QByteArray line;
    QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { line += bytes; });
    ASSERT_TRUE(sim.SetFault(QStringLiteral("hold-ok")));
    sim.Receive("AT+CMGS=21\r");
    EXPECT_EQ(sim.Receive(SendPdu), SubmitPdu + "\r\n+CMS ERROR: 304\r\n");
    EXPECT_FALSE(sim.SetFault(QStringLiteral("release")));

    ASSERT_TRUE(sim.SetFault(QStringLiteral("slow 0.2")));
    sim.Receive(SendPrompt);
    EXPECT_EQ(sim.Receive(SendPdu), SubmitPdu);
    ASSERT_TRUE(sim.SetFault(QStringLiteral("release")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.endsWith("OK\r\n"); }, 5000));
    EXPECT_EQ(line, QByteArray("\r\n+CMGS: 1\r\n\r\nOK\r\n"));
}

// A restarted modem never sends the "OK" it held, hears again, and keeps
// the faults it was given.
TEST(ModemSimFaults, RestartLosesAHeldOkAndKeepsTheFaults)
{
    ModemSim sim;
    QByteArray unsolicited;
    QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
    ASSERT_TRUE(sim.SetFault(QStringLiteral("hold-ok")));
    sim.Receive(SendPrompt);
    EXPECT_EQ(sim.Receive(SendPdu), SubmitPdu + "\r\n+CMGS: 1\r\n");
    ASSERT_TRUE(sim.SetFault(QStringLiteral("refuse 500")));
    sim.Restart();
    EXPECT_FALSE(sim.SetFault(QStringLiteral("release")));
    EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r\r\nOK\r\n"));
    sim.Receive(SendPrompt);
    EXPECT_EQ(sim.Receive(SendPdu), SubmitPdu + "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(unsolicited, QByteArray());
}

// A modem that resets during a send: the PDU is echoed and then lost, with
// no answer at all; the modem takes commands again at once, and the send
// after the resets goes out with the first reference.
TEST(ModemSimFaults, ResetLosesTheNextSendsUnanswered)
{
    ModemSim sim;
    int submitted = 0;
    QObject::connect(&sim, &ModemSim::MessageSubmitted, [&] { ++submitted; });
    ASSERT_TRUE(sim.SetFault(QStringLiteral("reset 2")));
    // The reset comes first even where the network would be slow.
    ASSERT_TRUE(sim.SetFault(QStringLiteral("slow 0.05")));
    for (int send = 1; send <= 2; ++send) {
        SCOPED_TRACE(send);
        EXPECT_EQ(sim.Receive("AT+CMGS=22\r"), QByteArray("AT+CMGS=22\r\r\n> "));
        EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu);
        EXPECT_EQ(sim.Receive("AT\r"), QByteArray("AT\r\r\nOK\r\n"));
    }
    QByteArray unsolicited;
    QObject::connect(&sim, &ModemSim::Unsolicited, [&](const QByteArray &bytes) { unsolicited += bytes; });
    QTest::qWait(200);
    EXPECT_EQ(unsolicited, QByteArray());
    EXPECT_EQ(submitted, 0);

    ASSERT_TRUE(sim.SetFault(QStringLiteral("normal")));
    sim.Receive("AT+CMGS=22\r");
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu + "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(submitted, 1);

    // "normal" ends resets still to come.
    ASSERT_TRUE(sim.SetFault(QStringLiteral("reset 1")));
    ASSERT_TRUE(sim.SetFault(QStringLiteral("normal")));
    sim.Receive("AT+CMGS=22\r");
    EXPECT_EQ(sim.Receive(SubmitPdu + '\x1A'), SubmitPdu + "\r\n+CMGS: 2\r\n\r\nOK\r\n");

    for (const char *unknown : {"reset", "reset x", "reset -1", "reset 1 2"})
        EXPECT_FALSE(sim.SetFault(QString::fromLatin1(unknown))) << unknown;
}

// A step of a conversation: a fault switched, or bytes sent and the answer
// expected.
struct Step {
    const char *fault;
    QByteArray sent;
    QByteArray answer;
};

struct Conversation {
    const char *name;
    QList<Step> steps;
};

void PrintTo(const Conversation &conversation, std::ostream *os)
{
    *os << conversation.name;
}

class ModemSimConversation : public ::testing::TestWithParam<Conversation> {};

TEST_P(ModemSimConversation, AnswersEachStep)
{
    ModemSim sim;
    int index = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(++index);
        if (step.fault) {
            ASSERT_TRUE(sim.SetFault(QString::fromLatin1(step.fault)));
        } else {
            EXPECT_EQ(sim.Receive(step.sent), step.answer);
        }
    }
}

Step Fault(const char *line)
{
    return Step{line, {}, {}};
}

Step Says(const QByteArray &sent, const QByteArray &answer)
{
    return Step{nullptr, sent, answer};
}

INSTANTIATE_TEST_SUITE_P(
    Echo, ModemSimConversation,
    ::testing::Values(
        Conversation{"StoredOffEchoesNeitherCommandsNorPdu",
                     {Fault("echo off"), Says("AT\r", "\r\nOK\r\n"), Says(SendPrompt, "\r\n> "),
                      Says(SendPdu, "\r\n+CMGS: 1\r\n\r\nOK\r\n"), Says("AT+CMGL=4\r", "\r\n\r\nOK\r\n")}},
        Conversation{"Ate1TurnsItOn", {Fault("echo off"), Says("ATE1\r", "\r\nOK\r\n"), Says("AT\r", "AT\r\r\nOK\r\n")}},
        // The command that turns echo off is still echoed: it was typed
        // while echo was on.
        Conversation{"Ate0TurnsItOff",
                     {Says("ATE0\r", "ATE0\r\r\nOK\r\n"), Says(SendPrompt, "\r\n> "),
                      Says(SendPdu, "\r\n+CMGS: 1\r\n\r\nOK\r\n")}},
        Conversation{"AteWithoutDigitIsAte0", {Says("ate\r", "ate\r\r\nOK\r\n"), Says("AT\r", "\r\nOK\r\n")}},
        Conversation{"Ate2Refused", {Says("ATE2\r", "ATE2\r\r\nERROR\r\n"), Says("AT\r", "AT\r\r\nOK\r\n")}},
        Conversation{"NormalKeepsTheStoredSetting", {Fault("echo off"), Fault("normal"), Says("AT\r", "\r\nOK\r\n")}},
        Conversation{"StoredOnAgain", {Fault("echo off"), Fault("echo on"), Says("AT\r", "AT\r\r\nOK\r\n")}},
        // A reset brings back the stored setting, whatever ATE said.
        Conversation{"ResetRestoresStoredOn",
                     {Says("ATE0\r", "ATE0\r\r\nOK\r\n"), Fault("reset 1"), Says(SendPrompt, "\r\n> "), Says(SendPdu, ""),
                      Says("AT\r", "AT\r\r\nOK\r\n")}},
        Conversation{"ResetRestoresStoredOff",
                     {Fault("echo off"), Says("ATE1\r", "\r\nOK\r\n"), Fault("reset 1"), Says(SendPrompt, SendPrompt + "\r\n> "),
                      Says(SendPdu, SubmitPdu), Says("AT\r", "\r\nOK\r\n")}}),
    [](const ::testing::TestParamInfo<Conversation> &info) { return std::string(info.param.name); });

// ESC calls off a send in its PDU input with "OK"; anywhere else it is
// line noise that spoils no command.
INSTANTIATE_TEST_SUITE_P(
    Escape, ModemSimConversation,
    ::testing::Values(Conversation{"CallsOffThePdu",
                                   {Says(SendPrompt, SendPrompt + "\r\n> "), Says("0011\x1B", "0011\r\nOK\r\n"),
                                    Says("\x1A\r", "\r"), Says("AT\r", "AT\r\r\nOK\r\n")}},
                      Conversation{"IgnoredOutsideThePdu", {Says("\x1B" "AT\r", "AT\r\r\nOK\r\n")}}),
    [](const ::testing::TestParamInfo<Conversation> &info) { return std::string(info.param.name); });

TEST(ModemSimFaults, UnknownEchoSettingsAreRefused)
{
    ModemSim sim;
    for (const char *unknown : {"echo", "echo 0", "echo off now"})
        EXPECT_FALSE(sim.SetFault(QString::fromLatin1(unknown))) << unknown;
}

TEST(ModemSimStorage, ListsMarksReadAndDeletes)
{
    ModemSim sim;
    EXPECT_EQ(sim.Store(DeliverPdu), 1);
    EXPECT_EQ(sim.Store(DeliverPdu), 2);
    const QByteArray pdu = DeliverPdu.toLatin1();

    EXPECT_EQ(sim.Receive("AT+CMGL=0\r"),
              "AT+CMGL=0\r\r\n+CMGL: 1,0,,30\r\n" + pdu + "\r\n+CMGL: 2,0,,30\r\n" + pdu + "\r\n\r\nOK\r\n");
    // Listed once, both are read now.
    EXPECT_EQ(sim.Receive("AT+CMGL=0\r"), QByteArray("AT+CMGL=0\r\r\n\r\nOK\r\n"));
    EXPECT_EQ(sim.Receive("AT+CMGD=1\r"), QByteArray("AT+CMGD=1\r\r\nOK\r\n"));
    EXPECT_EQ(sim.Receive("AT+CMGL=4\r"), "AT+CMGL=4\r\r\n+CMGL: 2,1,,30\r\n" + pdu + "\r\n\r\nOK\r\n");
    // The freed index is the next one used.
    EXPECT_EQ(sim.Store(DeliverPdu), 1);
    EXPECT_EQ(sim.StoredCount(), 2);
}

} // namespace
