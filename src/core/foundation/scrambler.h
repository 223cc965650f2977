#pragma once

#include <QString>

// A running substitution between two alphabets keyed by a pass phrase. It keeps
// stored credentials and server lists from standing in the settings file as plain
// text; it is no protection against anyone who has the program.
namespace Scrambler
{
    // Two orderings of the same 83 characters (letters, digits and 21 punctuation
    // marks). They are part of the stored format: changing either makes every
    // stored value unreadable.
    inline constexpr char16_t PlainAlphabet[] =
        u"`_LTU3cWpJemf5Ydw(*zqXK\\/b1rFh?QvSZD^9#i%!M2y)&V4$ul0jAIEnxR.g6-,NHBGOoasCP@7=8'~tk";
    inline constexpr char16_t CipherAlphabet[] =
        u"_'RUMiQ!qT.%C*mBf&Wr~z\\pDe=hu@$w103OI)yxPajH5Y`2AgFlbc49,oEsnGVZ-S/kK?d7X6(NLJt#v8^";
    inline constexpr qsizetype alphabetSize = 83;
}

QString RotateLeft(const QString &s);
QString RotateRight(const QString &s);
// Rotates a left and b right by the sum over the phrase of position times code.
void KeyAlphabets(QString &a, QString &b, const QString &phrase);

// Both keep the length; characters outside the alphabets pass unchanged.
QString ScrambleText(const QString &text, const QString &phrase);
QString UnscrambleText(const QString &text, const QString &phrase);
