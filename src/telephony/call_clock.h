#pragma once

#include <QString>

// The call clock's next display: the text of the duration label one second
// later ("00:00:59" -> "00:01:00", "00:59:59" -> "01:00:00"); hours do not wrap.
QString NextClockText(const QString &current);
