#pragma once

#include <QString>

// Texts from the settings and the service taken as numbers the way the
// program always has: outer blanks allowed, a fraction rounded half to even.
enum class NumberError
{
    None,
    NotANumber, // 13
    OutOfRange, // 6
};

struct ParsedNumber
{
    qint32 value = 0;
    NumberError error = NumberError::None;

    bool ok() const { return error == NumberError::None; }
};

ParsedNumber parseInt16(const QString &text);
ParsedNumber parseInt32(const QString &text);
