/*
 * Percent-encodes a value over its UTF-8 bytes, so é becomes %C3%A9 and a tab %09.
 */
#include "core/foundation/query_text.h"

QString encodeQueryValue(const QString &value)
{
    QString encoded;
    encoded.reserve(value.size());
    for (const char byte : value.toUtf8())
    {
        // Plain char may be signed, which would make bytes from 0x80 up negative.
        const auto code = static_cast<unsigned char>(byte);
        if (code <= 0x20 || code >= 0x7F)
            encoded += u'%' + QString::number(code, 16).toUpper().rightJustified(2, u'0');
        else
            encoded += QLatin1Char(byte);
    }
    return encoded;
}
