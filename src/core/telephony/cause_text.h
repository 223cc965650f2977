#pragma once

#include <QString>

// The text of a call cause (event 8000) or a line cause (event 24000); empty
// for a cause it does not know.
QString CauseText(int cause);

// The part before the first comma: what the status line shows of a failure.
QString causeSummary(int cause);
