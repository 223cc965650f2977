/*
 * Turns text into a whole number in three steps: a pattern admits plain decimals only, the value
 * is rounded, and the rounded value is checked against the range of the wanted type. Both public
 * functions differ only in that range.
 */
#include "core/foundation/vb_number.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace
{
    ParsedNumber parseInRange(const QString &text, qint64 low, qint64 high)
    {
        // Signs and forms like "5." or ".5" pass; an empty text, "1e5" and "0x10" do not.
        static const QRegularExpression number(QStringLiteral("^[ \\t]*([+-]?(\\d+\\.?\\d*|\\.\\d+))[ \\t]*$"));
        const QRegularExpressionMatch match = number.match(text);
        if (!match.hasMatch())
            return {0, NumberError::NotANumber};
        bool ok = false;
        const double value = match.captured(1).toDouble(&ok);
        if (!ok)
            return {0, NumberError::NotANumber};
        const double rounded = std::nearbyint(value); // the default rounding is half to even
        // Tested after rounding: for 16 bits "32767.4" gives 32767 and passes, while "32767.5"
        // gives 32768 and is out of range.
        if (rounded < double(low) || rounded > double(high))
            return {0, NumberError::OutOfRange};
        return {qint32(rounded), NumberError::None};
    }
}

ParsedNumber parseInt16(const QString &text)
{
    return parseInRange(text, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
}

ParsedNumber parseInt32(const QString &text)
{
    return parseInRange(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}
