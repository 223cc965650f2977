/*
 * Hashes a text's UTF-8 bytes into hex digits.
 */
#include "core/foundation/md5.h"

#include <QCryptographicHash>

QString Md5Hex(const QString &text)
{
    // Null and empty texts give the same digest.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}
