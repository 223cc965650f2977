#pragma once

#include "core/account/time_zones.h"

// Zones with a fixed bias and no daylight saving, and a call at a known moment,
// for the call history's rows.
namespace fixed_zones
{
    // 2011-04-20 14:33:53 UTC.
    constexpr qint64 aprilCall = 1303310033;

    inline TimeZoneRecord zoneWithBias(int minutes, const char *display)
    {
        TimeZoneRecord zone;
        zone.Bias = minutes;
        zone.Display = QString::fromLatin1(display);
        zone.Std = zone.Display;
        return zone;
    }
}
