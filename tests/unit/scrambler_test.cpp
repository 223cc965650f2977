/*
 * Checks a text scrambler that exchanges characters by means of two 83-character alphabets, from
 * the rotations behind its keying up to whole texts. KeyAlphabets turns the two alphabets in
 * opposite directions by amounts taken from a key, and UnscrambleText must undo ScrambleText under
 * the same phrase. The tests also hold the text's length, the characters left alone and one fixed
 * result. They share nothing but the constant alphabets and the phrase.
 */
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

#include "qt_printers.h"
#include "test_support.h"

#include "core/foundation/scrambler.h"

namespace
{
    QString plainAlphabet()
    {
        return QString::fromUtf16(Scrambler::PlainAlphabet, Scrambler::alphabetSize);
    }

    QString cipherAlphabet()
    {
        return QString::fromUtf16(Scrambler::CipherAlphabet, Scrambler::alphabetSize);
    }

    QString sorted(QString s)
    {
        std::sort(s.begin(), s.end());
        return s;
    }
}

TEST(Scrambler, AlphabetsArePermutationsOfTheSame83Characters)
{
    // 62 letters and digits plus 21 signs make 83. The other 12 printable ASCII characters, among
    // them space, colon and plus, are in neither alphabet.
    const QString expected = sorted(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                   "!#$%&'()*,-./=?@\\^_`~"));
    ASSERT_EQ(expected.size(), 83);
    EXPECT_EQ(sorted(plainAlphabet()), expected);
    EXPECT_EQ(sorted(cipherAlphabet()), expected);
    // Two identical tables, or tables in plain code order, would pass the comparisons above, so
    // the order itself is checked here.
    EXPECT_NE(plainAlphabet(), cipherAlphabet());
    EXPECT_NE(plainAlphabet(), expected);
    EXPECT_NE(cipherAlphabet(), expected);
}

TEST(Scrambler, RotationsMoveOneCharacterAndLeaveEmptyAlone)
{
    EXPECT_EQ(RotateLeft(QStringLiteral("abcd")), u"bcda");
    EXPECT_EQ(RotateRight(QStringLiteral("abcd")), u"dabc");
    EXPECT_EQ(RotateLeft(QString()), QString());
    EXPECT_EQ(RotateRight(QString()), QString());
}

TEST(Scrambler, KeyingByModuloEqualsStepByStepRotation)
{
    for (const QString &key :
         {shippedScramblePhrase, QStringLiteral("a"), QStringLiteral("~~~~~~~~~~~~~~~~~~~~~~~~"), QString()})
    {
        QString a = plainAlphabet();
        QString b = cipherAlphabet();
        QString slowA = a;
        QString slowB = b;
        for (qsizetype i = 0; i < key.size(); ++i)
        {
            // Character i turns the alphabets (i + 1) times its code. The key "a" gives 97 steps,
            // which on 83 characters end where 14 do; the 24 tildes give 300 * 126 = 37800, the
            // same as 35. The empty key turns nothing.
            for (int step = 0; step < (i + 1) * key[i].unicode(); ++step)
            {
                slowA = RotateLeft(slowA);
                slowB = RotateRight(slowB);
            }
        }
        KeyAlphabets(a, b, key);
        EXPECT_EQ(a, slowA) << key.toStdString();
        EXPECT_EQ(b, slowB) << key.toStdString();
    }
}

TEST(Scrambler, StoredFormatStaysFixed)
{
    // Values already in settings files were scrambled this way.
    EXPECT_EQ(ScrambleText(QStringLiteral("subscriber01"), shippedScramblePhrase), QStringLiteral("p^9&1lGYuH/y"));
}

TEST(Scrambler, RoundTripOverEveryCharacterClass)
{
    const QStringList texts = {
        QString(),
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
        QStringLiteral("0123456789"),
        QStringLiteral("!#$%&'()*,-./=?@\\^_`~"),
        QStringLiteral(" :;+<>\"[]{}|\t") + QString::fromUtf8("éü€"),
        QStringLiteral("p&ss=w0rd with blank"),
        plainAlphabet().repeated(3),
    };
    for (const QString &text : texts)
    {
        const QString scrambled = ScrambleText(text, shippedScramblePhrase);
        EXPECT_EQ(scrambled.size(), text.size());
        EXPECT_EQ(UnscrambleText(scrambled, shippedScramblePhrase), text) << text.toStdString();
    }
}

TEST(Scrambler, CharactersOutsideTheAlphabetsPassUnchanged)
{
    const QString outside = QStringLiteral("  :: ;+<>\"[]{}|") + QString::fromUtf8("ä");
    EXPECT_EQ(ScrambleText(outside, shippedScramblePhrase), outside);
    EXPECT_EQ(UnscrambleText(outside, shippedScramblePhrase), outside);
}

TEST(Scrambler, RepeatedCharacterScramblesToDifferentCharacters)
{
    const QString scrambled = ScrambleText(QStringLiteral("aaaaaaaa"), shippedScramblePhrase);
    // A fixed substitution would leave one distinct character here; at least five of the eight
    // must differ, so the position counts too.
    EXPECT_GT(QSet<QChar>(scrambled.begin(), scrambled.end()).size(), 4);
}

TEST(Scrambler, UrlListKeepsColonsAndHidesCommas)
{
    const QString list = QStringLiteral("https://api1.kalimbara.example/auth,https://api2.kalimbara.example/auth");
    const QString scrambled = ScrambleText(list, shippedScramblePhrase);
    for (qsizetype i = 0; i < list.size(); ++i)
    {
        if (list[i] == u':')
        {
            EXPECT_EQ(scrambled[i], u':');
        }
        if (list[i] == u',')
        {
            // The comma belongs to the alphabets and is replaced, while the colon is outside them
            // and stays.
            EXPECT_NE(scrambled[i], u',');
        }
    }
    EXPECT_FALSE(scrambled.contains(QStringLiteral("kalimbara")));
}

TEST(Scrambler, UnscramblingPlainTextGivesOtherTextOfSameLength)
{
    const QString plain = QStringLiteral("neverScrambled");
    const QString result = UnscrambleText(plain, shippedScramblePhrase);
    EXPECT_EQ(result.size(), plain.size());
    // A text that was never scrambled raises no error: the caller just gets different characters,
    // and the length gives no hint.
    EXPECT_NE(result, plain);
    EXPECT_NE(ScrambleText(plain, QStringLiteral("other")), ScrambleText(plain, shippedScramblePhrase));
}
