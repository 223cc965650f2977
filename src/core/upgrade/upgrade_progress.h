#pragma once

#include <QString>

// The upgrade window's progress line: "512 KB Of 3.25 MB Downloaded" below one
// MiB received, "1.50 MB Of 3.25 MB Downloaded" from there on. Kilobytes are
// rounded halves to even; the two-decimal numbers use the locale's decimal
// mark without digit grouping. sizeInMb is 0 when the size is not known.
QString upgradeProgressText(qint64 received, double sizeInMb);
