// The reader of the modem's input, fed byte strings as a port would hand
// them over: whole, and cut at every place.
#include "modemreader.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

namespace {

using vorbex::ModemReader;
using Awaits = ModemReader::Awaits;

const QString Pdu = QStringLiteral("0011000B910000000000F00000A0568656C6C6F");

// What the reader reported, in order, as one text per event.
struct Heard {
    QStringList events;
    bool prompted = false;
};

struct Script {
    // What was written before the input came: "send" (AT+CMGS= and, once
    // prompted, the PDU), "listing", "identity", "plain", "send+resync" (the
    // PDU written, then an "AT" after it), "none".
    const char *written;
    const char *input;
};

// Runs the script with the input fed in two pieces cut at `cut`.
Heard Hear(const Script &script, qsizetype cut)
{
    ModemReader reader;
    Heard heard;
    reader.setHandlers({
        [&](const ModemReader::Outcome &o) {
            QString text = QStringLiteral("result ") + (o.final.isEmpty() ? QStringLiteral("none") : o.final);
            if (!o.reference.isEmpty())
                text += QStringLiteral(" after ") + o.reference;
            if (o.accepted())
                text += QStringLiteral(" accepted");
            if (o.afterResync)
                text += QStringLiteral(" after-resync");
            if (!o.lines.isEmpty())
                text += QStringLiteral(" [") + o.lines.join(QLatin1Char('|')) + QLatin1Char(']');
            heard.events << text;
        },
        [&](const QString &code) { heard.events << QStringLiteral("unsolicited ") + QString(code).replace(QLatin1Char('\n'), QLatin1Char('|')); },
        [&](const QString &reference) { heard.events << QStringLiteral("stray ") + reference; },
        [&] { heard.events << QStringLiteral("in step"); },
    });
    const QString written = QString::fromLatin1(script.written);
    if (written == QLatin1String("send")) {
        reader.wrote(Awaits::Prompt);
    } else if (written == QLatin1String("send+resync")) {
        reader.wrote(Awaits::Prompt);
        reader.wrote(Awaits::SendResult, Pdu);
        reader.resyncWritten();
    } else if (written == QLatin1String("listing")) {
        reader.wrote(Awaits::Listing);
    } else if (written == QLatin1String("identity")) {
        reader.wrote(Awaits::Identity);
    } else if (written == QLatin1String("plain")) {
        reader.wrote(Awaits::FinalResult);
    }
    // "|" marks where the send writes its PDU: after the prompt.
    QString input = QString::fromLatin1(script.input).replace(QStringLiteral("<PDU>"), Pdu);
    qsizetype pduAt = input.indexOf(QLatin1Char('|'));
    if (pduAt < 0)
        pduAt = input.size();
    else
        input.remove(pduAt, 1);
    QList<qsizetype> marks{0, std::min(cut, input.size()), pduAt, input.size()};
    std::sort(marks.begin(), marks.end());
    for (qsizetype i = 0; i + 1 < marks.size(); ++i) {
        if (marks[i] == pduAt && written == QLatin1String("send") && !heard.prompted && reader.prompted()) {
            heard.prompted = true;
            reader.wrote(Awaits::SendResult, Pdu);
        }
        if (marks[i + 1] > marks[i])
            reader.feed(input.mid(marks[i], marks[i + 1] - marks[i]));
    }
    return heard;
}

struct Case {
    const char *name;
    Script script;
    QStringList expected;
    bool prompted = false;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ReaderTest : public ::testing::TestWithParam<Case> {};

// Whatever the place a read ends, the reader hears the same.
TEST_P(ReaderTest, HearsTheSameWhereverTheReadsAreCut)
{
    const Case &c = GetParam();
    const qsizetype size = QString::fromLatin1(c.script.input).replace(QStringLiteral("<PDU>"), Pdu).remove(QLatin1Char('|')).size();
    for (qsizetype cut = 0; cut <= size; ++cut) {
        const Heard heard = Hear(c.script, cut);
        ASSERT_EQ(heard.events, c.expected) << "cut at " << cut << ": " << heard.events.join(QStringLiteral(" / ")).toStdString();
        ASSERT_EQ(heard.prompted, c.prompted) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Input, ReaderTest,
    ::testing::Values(
        Case{"SendWithEcho",
             {"send", "AT+CMGS=20\r\r\n> |<PDU>\x1a\r\n+CMGS: 5\r\n\r\nOK\r\n"},
             {QStringLiteral("result OK after +CMGS: 5 accepted")},
             true},
        Case{"SendWithEchoOff", {"send", "\r\n> |\r\n+CMGS: 5\r\n\r\nOK\r\n"}, {QStringLiteral("result OK after +CMGS: 5 accepted")}, true},
        // The PDU's echo runs straight into the answer, without Ctrl-Z.
        Case{"PduEchoWithoutLineEnd", {"send", "\r\n> |<PDU>\r\n+CMGS: 12\r\n\r\nOK\r\n"}, {QStringLiteral("result OK after +CMGS: 12 accepted")}, true},
        Case{"UnsolicitedCodesInBetween",
             {"send", "AT+CMGS=20\r\r\n+CMTI: \"SM\",3\r\n> |<PDU>\x1a\r\n^RSSI: 12\r\nRING\r\n+CMGS: 5\r\n\r\nOK\r\n"},
             {QStringLiteral("unsolicited +CMTI: \"SM\",3"), QStringLiteral("unsolicited ^RSSI: 12"), QStringLiteral("unsolicited RING"),
              QStringLiteral("result OK after +CMGS: 5 accepted")},
             true},
        Case{"Refused", {"send", "\r\n> |\r\n+CMS ERROR: 500\r\n"}, {QStringLiteral("result +CMS ERROR: 500")}, true},
        // An error in place of the prompt: the message must not be written.
        Case{"ErrorInsteadOfThePrompt", {"send", "AT+CMGS=20\r\r\nERROR\r\n"}, {QStringLiteral("result ERROR")}, false},
        // A reference alone is no acceptance; a later result decides.
        Case{"ReferenceThenError", {"send", "\r\n> |\r\n+CMGS: 5\r\n\r\n+CME ERROR: 3\r\n"}, {QStringLiteral("result +CME ERROR: 3 after +CMGS: 5")}, true},
        // The send's late answer comes before the "OK" of the "AT" written
        // after it: the send is accepted, and the next result closes the "AT".
        Case{"LateAnswerBeforeTheResyncOk",
             {"send+resync", "\r\n+CMGS: 7\r\n\r\nOK\r\nAT\r\r\nOK\r\n"},
             {QStringLiteral("result OK after +CMGS: 7 accepted after-resync"), QStringLiteral("in step"), QStringLiteral("unsolicited OK")}},
        // A modem that lost the send answers only the "AT".
        Case{"DroppedSendOnlyTheResyncAnswered", {"send+resync", "AT\r\r\nOK\r\n"}, {QStringLiteral("result none after-resync"), QStringLiteral("in step")}},
        Case{"ErrorAfterTheResyncThenItsOk",
             {"send+resync", "\r\n+CMS ERROR: 512\r\n\r\nOK\r\n"},
             {QStringLiteral("result +CMS ERROR: 512 after-resync"), QStringLiteral("in step"), QStringLiteral("unsolicited OK")}},
        Case{"ListingWithACodeInBetween",
             {"listing", "AT+CMGL=4\r\r\n+CMGL: 1,0,,20\r\n0791AB\r\n+CMTI: \"SM\",2\r\n+CMGL: 2,1,,21\r\n0791CD\r\n\r\nOK\r\n"},
             {QStringLiteral("unsolicited +CMTI: \"SM\",2"), QStringLiteral("result OK [+CMGL: 1,0,,20|0791AB|+CMGL: 2,1,,21|0791CD]")}},
        Case{"IdentityWithEchoAndACode",
             {"identity", "AT+CGSN\r\r\n+CREG: 1\r\n490154203237518\r\n\r\nOK\r\n"},
             {QStringLiteral("unsolicited +CREG: 1"), QStringLiteral("result OK [490154203237518]")}},
        // A message the modem passes on unstored is one code with its PDU.
        Case{"MessagePassedOnIsOneCode",
             {"plain", "\r\n+CMT: ,24\r\n0791AB\r\n\r\nOK\r\n"},
             {QStringLiteral("unsolicited +CMT: ,24|0791AB"), QStringLiteral("result OK")}},
        // An answer for a send no longer waited for, with its "OK", before
        // the waiting command's own "OK".
        Case{"StrayAnswerKeepsItsOk",
             {"plain", "\r\n+CMGS: 9\r\n\r\nOK\r\nAT+CMGF=0\r\r\nOK\r\n"},
             {QStringLiteral("stray +CMGS: 9"), QStringLiteral("result OK")}},
        // A code the modem sends unasked may come between that answer and its "OK".
        Case{"StrayAnswerWithACodeBeforeItsOk",
             {"send", "\r\n+CMGS: 9\r\n+CMTI: \"SM\",1\r\n\r\nOK\r\nAT+CMGS=20\r\r\n> |\r\n+CMGS: 10\r\n\r\nOK\r\n"},
             {QStringLiteral("stray +CMGS: 9"), QStringLiteral("unsolicited +CMTI: \"SM\",1"), QStringLiteral("result OK after +CMGS: 10 accepted")},
             true},
        Case{"NothingWaits", {"none", "\r\nOK\r\n\r\n> "}, {QStringLiteral("unsolicited OK"), QStringLiteral("unsolicited >")}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A command written after another's result is answered alone: results never
// carry over.
TEST(Reader, OneResultPerCommandInOrder)
{
    ModemReader reader;
    QStringList finals;
    reader.setHandlers({[&](const ModemReader::Outcome &o) { finals << o.final; }, nullptr, nullptr, nullptr});
    reader.wrote(Awaits::FinalResult);
    reader.feed(QStringLiteral("AT+CMGF=0\r\r\nOK\r\n"));
    EXPECT_FALSE(reader.awaiting());
    reader.feed(QStringLiteral("\r\nERROR\r\n")); // nothing waits for it
    reader.wrote(Awaits::FinalResult);
    EXPECT_TRUE(reader.awaiting());
    reader.feed(QStringLiteral("AT+CSCA=\r\r\n+CMS ERROR: 330\r\n"));
    EXPECT_EQ(finals, QStringList({QStringLiteral("OK"), QStringLiteral("+CMS ERROR: 330")}));
}

// A device change forgets what waited, and a half-read line with it.
TEST(Reader, ClearForgetsWhatWaited)
{
    ModemReader reader;
    int results = 0;
    QStringList codes;
    reader.setHandlers({[&](const ModemReader::Outcome &) { ++results; }, [&](const QString &c) { codes << c; }, nullptr, nullptr});
    reader.wrote(Awaits::SendResult, Pdu);
    reader.resyncWritten();
    reader.feed(QStringLiteral("\r\n+CMG"));
    reader.clear();
    EXPECT_FALSE(reader.awaiting());
    EXPECT_EQ(reader.resyncsWaiting(), 0);
    reader.feed(QStringLiteral("\r\nOK\r\n"));
    EXPECT_EQ(results, 0);
    EXPECT_EQ(codes, QStringList{QStringLiteral("OK")});
}

} // namespace
