#pragma once

#include <QString>

// A value as a URL's query can carry it: blanks, control characters and
// everything beyond ASCII percent-encoded (as UTF-8), every other character
// as it is, so that what the operator's servers already receive stays the same.
QString encodeQueryValue(const QString &value);
