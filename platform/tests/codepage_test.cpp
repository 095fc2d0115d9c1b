#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace platform::codepage;

TEST(Codepage, TurkishLettersHaveTheirWindows1254Bytes)
{
    struct Case { char16_t unit; unsigned char byte; } cases[] = {
        {u'A', 0x41}, {u'\u011F', 0xF0}, {u'\u015F', 0xFE}, {u'\u0130', 0xDD},
        {u'\u0131', 0xFD}, {u'\u20AC', 0x80}, {u'\u00E9', 0xE9}, {u'\u00C7', 0xC7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ansiCode(QChar(c.unit)), c.byte) << int(c.unit);
        EXPECT_EQ(ansiChar(c.byte), QChar(c.unit)) << int(c.byte);
    }
}

TEST(Codepage, CharacterThePageLacksBecomesQuestionMark)
{
    EXPECT_EQ(ansiCode(QChar(u'\u4E2D')), '?');
    EXPECT_EQ(toAnsi(u"a\u4E2Db"), QByteArray("a?b"));
}

TEST(Codepage, EveryByteSurvivesTheRoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(toAnsi(fromAnsi(all)), all);
}

TEST(Codepage, UndefinedBytesKeepTheirOwnCode)
{
    EXPECT_EQ(ansiChar(0x81), QChar(0x81));
    EXPECT_EQ(ansiCode(QChar(0x81)), 0x81);
}

TEST(Codepage, DefaultPageIsWindows1254)
{
    if (!qEnvironmentVariableIsEmpty("TALVINOR_CODEPAGE"))
        GTEST_SKIP() << "another page chosen";
    EXPECT_EQ(name(), QStringLiteral("WINDOWS-1254"));
}

// Other programs write some letters as a base letter and a combining mark;
// the page has no combining marks, only the composed letters.
TEST(Codepage, LettersWrittenWithCombiningMarksReachThePageComposed)
{
    struct Case {
        const char16_t *text;
        const char16_t *composedText;
        QByteArray bytes;
    } cases[] = {
        {u"c\u0327", u"\u00E7", "\xE7"},
        {u"C\u0327a\u0306", u"\u00C7\u0103", "\xC7?"},  // ă is no letter of the page
        {u"g\u0306", u"\u011F", "\xF0"},
        {u"S\u0327", u"\u015E", "\xDE"},
        {u"I\u0307brahim", u"\u0130brahim", "\xDD" "brahim"},
        // The lower case of "İ" as other programs write it.
        {u"i\u0307brahim", u"ibrahim", "ibrahim"},
        {u"C\u0327ag\u0306r\u0131", u"\u00C7a\u011Fr\u0131", "\xC7\x61\xF0r\xFD"},
        {u"o\u0308zu\u0308m", u"\u00F6z\u00FCm", "\xF6z\xFCm"},
        // A dot above anything but a small i stays, and the page lacks it.
        {u"a\u0307", u"\u0227", "?"},
        {u"q\u0307", u"q\u0307", "q?"},
        {u"\u0307", u"\u0307", "?"},
        // Text that is already composed is unchanged.
        {u"\u00C7a\u011Fr\u0131 ?", u"\u00C7a\u011Fr\u0131 ?", "\xC7\x61\xF0r\xFD ?"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(composed(text), QString::fromUtf16(c.composedText));
        EXPECT_EQ(toAnsi(text), c.bytes);
        // Only a "?" of the text itself may stand in the bytes.
        EXPECT_EQ(canEncode(text), c.bytes.count('?') == text.count(u'?'));
    }
}
