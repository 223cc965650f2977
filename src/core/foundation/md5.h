#pragma once

#include <QString>

// RFC 1321 MD5 of the text's bytes, as 32 lower-case hexadecimal digits.
// Every text the program digests is plain ASCII.
QString Md5Hex(const QString &text);
