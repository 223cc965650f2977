/*
 * Substitutes characters between two alphabets that turn against each other after every character.
 * The phrase sets the starting positions through KeyAlphabets, and substitute then runs the same
 * steps both ways with only the lookup direction swapped, so the same phrase undoes the text.
 */
#include "core/foundation/scrambler.h"

namespace
{
    // Rotating an 83-character alphabet 83 times gives it back, so the keying
    // rotates once by the step count modulo 83 instead of step by step.
    QString rotatedLeft(const QString &s, qint64 steps)
    {
        if (s.isEmpty())
            return s;
        const qsizetype shift = steps % s.size();
        return s.mid(shift) + s.left(shift);
    }

    QString rotatedRight(const QString &s, qint64 steps)
    {
        if (s.isEmpty())
            return s;
        // When steps is a multiple of the size this passes the full size, which rotatedLeft
        // reduces to no shift.
        return rotatedLeft(s, s.size() - steps % s.size());
    }

    enum class Direction
    {
        Scramble,
        Unscramble
    };

    QString substitute(const QString &text, const QString &phrase, Direction direction)
    {
        QString a = QString::fromUtf16(Scrambler::PlainAlphabet, Scrambler::alphabetSize);
        QString b = QString::fromUtf16(Scrambler::CipherAlphabet, Scrambler::alphabetSize);
        KeyAlphabets(a, b, phrase);

        // These are references, so each lookup sees the alphabets as last rotated below.
        const QString &from = direction == Direction::Scramble ? a : b;
        const QString &to = direction == Direction::Scramble ? b : a;
        QString result;
        result.reserve(text.size());
        for (const QChar c : text)
        {
            const qsizetype p = from.indexOf(c);
            result += p >= 0 ? to[p] : c;
            // The alphabets also turn after a character that passed unchanged; both directions
            // must do so to stay in step.
            a = RotateLeft(a);
            b = RotateRight(b);
        }
        return result;
    }
}

QString RotateLeft(const QString &s)
{
    return rotatedLeft(s, 1);
}

QString RotateRight(const QString &s)
{
    return rotatedRight(s, 1);
}

void KeyAlphabets(QString &a, QString &b, const QString &phrase)
{
    qint64 steps = 0;
    // Positions count from 1, so order matters: "ab" gives 97 + 2 * 98 = 293, a shift of 44 in 83
    // characters, while "ba" gives 292 and 43.
    for (qsizetype i = 0; i < phrase.size(); ++i)
        steps += (i + 1) * qint64(phrase[i].unicode());
    a = rotatedLeft(a, steps);
    b = rotatedRight(b, steps);
}

QString ScrambleText(const QString &text, const QString &phrase)
{
    return substitute(text, phrase, Direction::Scramble);
}

QString UnscrambleText(const QString &text, const QString &phrase)
{
    return substitute(text, phrase, Direction::Unscramble);
}
