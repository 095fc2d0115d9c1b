// LIKE and the alphabetical collation on a real database file opened as the
// service and the console open theirs.
#include "store/alphabet.h"
#include "store/databasefiles.h"
#include "text.h"

#include "platform/error.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

class Alphabet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("t.db"));
        {
            QSqlDatabase maker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maker"));
            maker.setDatabaseName(path);
            ASSERT_TRUE(maker.open());
            QSqlQuery(maker).exec(QStringLiteral("CREATE TABLE T (ID INTEGER PRIMARY KEY, A TEXT COLLATE NOCASE, B TEXT)"));
            maker.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("maker"));
        db = OpenDatabaseFile(QStringLiteral("alphabet"), path);
    }
    void TearDown() override { CloseDatabaseFile(db, QStringLiteral("alphabet")); }

    void Insert(const QString &a, const QString &b = QString())
    {
        RunStatement(db, QStringLiteral("INSERT INTO T (A, B) VALUES (?, ?)"), {a, b});
    }

    // The IDs of the rows in the order `orderBy` gives.
    QList<int> IDs(const QString &orderBy)
    {
        QList<int> ids;
        QSqlQuery rows = RunStatement(db, QStringLiteral("SELECT ID FROM T ORDER BY ") + orderBy);
        while (NextRow(rows))
            ids << rows.value(0).toInt();
        return ids;
    }

    QVariant Like(const QVariant &text, const QVariant &pattern)
    {
        QSqlQuery row = RunStatement(db, QStringLiteral("SELECT ? LIKE ?"), {text, pattern});
        EXPECT_TRUE(NextRow(row));
        return row.value(0);
    }

    QTemporaryDir folder;
    QSqlDatabase db;
};

} // namespace

TEST_F(Alphabet, LikeIgnoresCaseForEveryLetterAndTakesTheFourIsAsOne)
{
    const struct {
        const char16_t *text;
        const char16_t *pattern;
        bool matches;
    } cases[] = {
        {u"Çağrı", u"%çağ%", true},
        {u"çağrı", u"%ÇAĞ%", true},
        {u"İbrahim", u"%ibra%", true},
        {u"IŞIK LOJİSTİK", u"%ışık%", true},
        {u"IŞIK LOJİSTİK", u"%lojistik", true},
        {u"Irene", u"%irene%", true},
        {u"irene", u"IRENE", true},
        {u"Işık", u"işik", true},
        {u"Işık", u"İŞİK", true},
        {u"Gülşen Öztürk", u"GÜLŞEN ÖZTÜRK", true},
        // I, ı, İ and i each meet the other three, in text and pattern.
        {u"ILIK", u"ılık", true},
        {u"ılık", u"İLİK", true},
        {u"İlik", u"ılıK", true},
        {u"ilik", u"%LI_", true},
        {u"SIIRT", u"%ıi%", true},
        // An I written with a combining dot is two characters.
        {u"I\u0307", u"İ", false},
        {u"I\u0307", u"i_", true},
        {u"Ayşe", u"ayse", false},
        {u"Çağrı", u"%cag%", false},
        {u"René", u"rene", false},
        {u"René", u"RENÉ", true},
        // The other letters of the code page.
        {u"ÀÉÎÕÜÑÇÅÆØ", u"àéîõüñçåæø", true},
        {u"ŠŒŸ", u"šœÿ", true},
        // Other scripts, by their own case pairs; accents still count.
        {u"Мария Иванова", u"%ИВАН%", true},
        {u"ЁЛКА", u"ёлка", true},
        {u"Елка", u"ёлка", false},
        {u"ΟΔΥΣΣΕΥΣ", u"%οδυσσευς", true},
        {u"Ελένη", u"ΕΛΈΝΗ", true},
        {u"Ελένη", u"ελενη", false},
        {u"\U00010400", u"\U00010428", true},
        // Letters of more than one byte whose fold is a one-byte letter.
        {u"\u212A", u"k", true},
        {u"Gülſen", u"%LSE%", true},
        {u"ſelin", u"%SELI%", true},
        {u"Ali \u212Aaya", u"%kay%", true},
        {u"Straße", u"STRASSE", false},
        // "_" is one letter, however many bytes it takes.
        {u"Ayşe", u"ay_e", true},
        {u"Ayşe", u"ay__e", false},
        {u"Ayşe", u"____", true},
        {u"a\U00010400b", u"a_b", true},
        {u"\u212Ab", u"_B", true},
        // Trying the next start after a "%" moves by a whole letter.
        {u"\u212Abc", u"%__b%", false},
        {u"\U00010400bc", u"%__b%", false},
        {u"abc", u"a%c", true},
        {u"ab", u"a%c", false},
        {u"aXbXc", u"%x%x%", true},
        {u"aXbXc", u"%x%x%x%", false},
        {u"", u"%", true},
        {u"", u"", true},
        {u"Ann", u"", false},
        {u"Ann", u"%%%%", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Like(S(c.text), S(c.pattern)).toInt(), c.matches ? 1 : 0)
            << qPrintable(S(c.text)) << " LIKE " << qPrintable(S(c.pattern));
    EXPECT_TRUE(Like(QVariant(), S(u"%")).isNull());
    EXPECT_TRUE(Like(S(u"x"), QVariant()).isNull());
}

TEST_F(Alphabet, TheEscapeFormTakesTheWildcardsLiterally)
{
    const auto like = [this](const QString &text, const QString &pattern, const QString &escape) {
        QSqlQuery row = RunStatement(db, QStringLiteral("SELECT ? LIKE ? ESCAPE ?"), {text, pattern, escape});
        EXPECT_TRUE(NextRow(row));
        return row.value(0);
    };
    EXPECT_EQ(like(S(u"50% İNDİRİM"), S(u"50!%%"), S(u"!")), 1);
    EXPECT_EQ(like(S(u"500 İNDİRİM"), S(u"50!%%"), S(u"!")), 0);
    EXPECT_EQ(like(S(u"a_b"), S(u"aş_b"), S(u"ş")), 1);
    EXPECT_EQ(like(S(u"axb"), S(u"aş_b"), S(u"ş")), 0);
    EXPECT_EQ(like(S(u"I%"), S(u"ı!%"), S(u"!")), 1);
    // A lone escape at the end matches nothing.
    EXPECT_EQ(like(S(u"a!"), S(u"a!"), S(u"!")), 0);
    EXPECT_TRUE(like(S(u"a"), S(u"a"), QString()).isNull());
    EXPECT_THROW(like(S(u"a"), S(u"a"), S(u"!!")), platform::Error);
    EXPECT_THROW(like(S(u"a"), S(u"a"), QStringLiteral("")), platform::Error);
}

TEST_F(Alphabet, BrokenUtf8ReadsAsOneCharacterPerBrokenSequence)
{
    // A file written by another tool may hold any bytes: a broken sequence
    // is one character that matches only "_" or "%", and a sequence cut at
    // the end of the text is never read past it.
    const struct {
        const char *text;
        const char *pattern;
        bool matches;
    } cases[] = {
        {"ab\xC5", "ab_", true},
        {"ab\xC5", "%b", false},
        {"\xE2\x84", "_", true},
        {"\xE2\x84" "A", "_a", true},
        {"\xC5" "A", "_a", true},
        {"\x80\x80", "_", false},
        {"\x80\x80", "__", true},
        {"x\xF0\x90\x90", "%x_", true},
        // An overlong form reads as the character it spells.
        {"x\xC1\x81", "%a%", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Like(QByteArray(c.text), QString::fromLatin1(c.pattern)).toInt(), c.matches ? 1 : 0)
            << QByteArray(c.text).toHex().constData() << " LIKE " << c.pattern;
}

namespace {

// LIKE in its plainest form, to hold the database's against: every
// character folded on its own (the four I's to i), then "%" any run of
// characters, "_" any one, the character after the escape itself.
bool PlainLike(const QString &text, const QString &pattern, const QString &escape)
{
    const auto fold = [](char32_t c) { return c == 0x130 || c == 0x131 ? U'i' : QChar::toCaseFolded(c); };
    enum Kind { Letter, AnyRun, AnyOne };
    std::vector<std::pair<Kind, char32_t>> items;
    const QList<uint> p = pattern.toUcs4();
    const char32_t escapeChar = escape.isEmpty() ? 0 : escape.toUcs4().front();
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (!escape.isEmpty() && p[i] == escapeChar) {
            if (++i == p.size())
                return false;
            items.emplace_back(Letter, fold(p[i]));
        } else if (p[i] == '%') {
            items.emplace_back(AnyRun, 0);
        } else if (p[i] == '_') {
            items.emplace_back(AnyOne, 0);
        } else {
            items.emplace_back(Letter, fold(p[i]));
        }
    }
    const QList<uint> t = text.toUcs4();
    // matched[j]: the items so far match the first j characters.
    std::vector<bool> matched(t.size() + 1, false);
    matched[0] = true;
    for (const auto &[kind, c] : items) {
        std::vector<bool> next(t.size() + 1, false);
        for (qsizetype j = 0; j <= t.size(); ++j) {
            if (kind == AnyRun)
                next[j] = matched[j] || (j > 0 && next[j - 1]);
            else if (j > 0 && matched[j - 1])
                next[j] = kind == AnyOne || fold(t[j - 1]) == c;
        }
        matched = std::move(next);
    }
    return matched[t.size()];
}

} // namespace

TEST_F(Alphabet, LikeAgreesWithThePlainRuleOnRandomTexts)
{
    // Letters of one to four bytes, those whose fold is shorter or longer
    // than they are, the wildcards and the escapes, in random texts short
    // enough that matches are common.
    const QStringList letters = {S(u"a"), S(u"A"), S(u"i"), S(u"I"), S(u"ı"), S(u"İ"), S(u"ş"), S(u"Ş"),
                                 S(u"k"), S(u"\u212A"), S(u"s"), S(u"ſ"), S(u"ς"), S(u"Σ"), S(u"ж"), S(u"Ж"),
                                 S(u"\U00010400"), S(u"\U00010428"), S(u"%"), S(u"_"), S(u"!")};
    const QStringList escapes = {QString(), S(u"!"), S(u"ş")};
    std::mt19937 random(2024);
    const auto randomText = [&](int longest) {
        QString text = QStringLiteral(""); // empty, not Null
        for (auto n = random() % (longest + 1); n > 0; --n)
            text += letters[random() % letters.size()];
        return text;
    };
    QSqlQuery like(db);
    ASSERT_TRUE(like.prepare(QStringLiteral("SELECT ? LIKE ? ESCAPE ?")));
    QSqlQuery likeWithoutEscape(db);
    ASSERT_TRUE(likeWithoutEscape.prepare(QStringLiteral("SELECT ? LIKE ?")));
    // The text itself with some letters put as "_", some runs as "%" and
    // some letters in the other case: mostly a match.
    const auto patternOf = [&](const QString &text) {
        QString pattern = QStringLiteral("");
        const std::u32string letters = text.toStdU32String();
        for (size_t i = 0; i < letters.size();) {
            const auto roll = random() % 8;
            if (roll < 2) {
                pattern += QLatin1Char('_');
                ++i;
            } else if (roll == 2) {
                pattern += QLatin1Char('%');
                i += random() % 3;
            } else {
                const QString letter = QString::fromUcs4(&letters[i++], 1);
                pattern += roll == 3 ? letter.toUpper() : letter;
            }
        }
        return pattern;
    };
    int matches = 0;
    for (int i = 0; i < 6000; ++i) {
        const QString text = randomText(8);
        // A random pattern, a search's "%word%", or one made from the text.
        const QString pattern = i % 3 == 0 ? randomText(6)
            : i % 3 == 1                   ? QLatin1Char('%') + randomText(3) + QLatin1Char('%')
                                           : patternOf(text);
        const QString escape = escapes[random() % escapes.size()];
        QSqlQuery &query = escape.isEmpty() ? likeWithoutEscape : like;
        query.bindValue(0, text);
        query.bindValue(1, pattern);
        if (!escape.isEmpty())
            query.bindValue(2, escape);
        ASSERT_TRUE(query.exec() && query.next()) << qPrintable(query.lastError().text());
        const bool expected = PlainLike(text, pattern, escape);
        ASSERT_EQ(query.value(0).toInt(), expected ? 1 : 0)
            << qPrintable(text) << " LIKE " << qPrintable(pattern) << " ESCAPE " << qPrintable(escape);
        matches += expected ? 1 : 0;
    }
    // Enough of both answers to mean something.
    EXPECT_GT(matches, 1000);
    EXPECT_LT(matches, 5000);
}

TEST_F(Alphabet, ListsFollowTheTurkishAlphabetIgnoringCase)
{
    const char16_t *const names[] = {
        u"Zeynep", u"Çağrı", u"Gülşen", u"İbrahim", u"Işık", u"ırmak", u"ilker", u"Irmak", u"Cem", u"can",
        u"Ömer",   u"oya",   u"Şule",   u"SUDE",    u"Ümit", u"Uğur",  u"Gamze", u"Ğ",     u"Hale", u"",
        u"10",     u"9",     u"Ali Veli", u"Alican", u"Ali", u"Îsa",  u"Isa",   u"İsa",   u"Rene", u"René",
        u"Renk",   u"Ørjan", u"Oz",     u"Ñandu",    u"Nur", u"Quinn", u"Pelin", u"Rıza",  u"Wolf", u"Xenia",
        u"Vedat",  u"Yusuf", u"Jale",   u"Kemal",    u"Leyla", u"Mert", u"Tarık", u"Duru", u"Fatma", u"Ece",
        u"Berk",   u"Ada",   u"Ελένη",  u"Çiğdem",
    };
    for (const char16_t *name : names)
        Insert(S(name));
    QStringList ordered;
    for (int id : IDs(AlphabeticalOrder({QStringLiteral("A")}, QStringLiteral("ID"))))
        ordered << S(names[id - 1]);
    // Ties (case, accents, I and ı, İ and i and Î) keep the order of the ID.
    const QStringList expected = {
        S(u""),      S(u"10"),    S(u"9"),       S(u"Ada"),    S(u"Ali"),    S(u"Ali Veli"), S(u"Alican"),
        S(u"Berk"),  S(u"can"),   S(u"Cem"),     S(u"Çağrı"),  S(u"Çiğdem"), S(u"Duru"),     S(u"Ece"),
        S(u"Fatma"), S(u"Gamze"), S(u"Gülşen"),  S(u"Ğ"),      S(u"Hale"),   S(u"ırmak"),    S(u"Irmak"),
        S(u"Isa"),   S(u"Işık"),  S(u"İbrahim"), S(u"ilker"),  S(u"Îsa"),    S(u"İsa"),      S(u"Jale"),
        S(u"Kemal"), S(u"Leyla"), S(u"Mert"),    S(u"Ñandu"),  S(u"Nur"),    S(u"Ørjan"),    S(u"oya"),
        S(u"Oz"),    S(u"Ömer"),  S(u"Pelin"),   S(u"Quinn"),  S(u"Rene"),   S(u"René"),     S(u"Renk"),
        S(u"Rıza"),  S(u"SUDE"),  S(u"Şule"),    S(u"Tarık"),  S(u"Uğur"),   S(u"Ümit"),     S(u"Vedat"),
        S(u"Wolf"),  S(u"Xenia"), S(u"Yusuf"),   S(u"Zeynep"), S(u"Ελένη"),
    };
    EXPECT_EQ(ordered, expected);
}

TEST_F(Alphabet, AFullTieGoesToTheNextColumnThenToTheID)
{
    Insert(S(u"ayşe"), S(u"Kaya"));  // 1
    Insert(S(u"AYŞE"), S(u"ak"));    // 2
    Insert(S(u"Ayşe"), S(u"Kaya"));  // 3
    Insert(S(u"ayse"), S(u"A"));     // 4
    Insert(S(u"Ayşe"), S(u"Çelik")); // 5
    EXPECT_EQ(IDs(AlphabeticalOrder({QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("ID"))),
              (QList<int>{4, 2, 5, 1, 3}));
    EXPECT_EQ(IDs(AlphabeticalOrder({QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("ID DESC"))),
              (QList<int>{4, 2, 5, 3, 1}));
    EXPECT_EQ(AlphabeticalOrder({QStringLiteral("F3"), QStringLiteral("F4")}, QStringLiteral("F1")),
              QStringLiteral("F3 COLLATE turkish, F4 COLLATE turkish, F1"));
}

TEST_F(Alphabet, EqualityKeepsTheColumnsOwnRule)
{
    Insert(S(u"Ayşe"));
    Insert(S(u"AYŞE"));
    Insert(S(u"AYSE"));
    // A is NOCASE: ASCII letters only.
    QSqlQuery rows = RunStatement(db, QStringLiteral("SELECT ID FROM T WHERE A = ? ORDER BY ID"), {S(u"ayşe")});
    QList<int> found;
    while (NextRow(rows))
        found << rows.value(0).toInt();
    EXPECT_EQ(found, QList<int>{1});
}
