#pragma once
// A broken-down local time as the platform layer hands it out.

#include "platform/LocalTime.h"

#include <time.h>

namespace platform::posix {

inline LocalTimeParts PartsFromTm(const tm& ALocal, long ANanoseconds) {
    LocalTimeParts p;
    p.year = ALocal.tm_year + 1900;
    p.month = ALocal.tm_mon + 1;
    p.day = ALocal.tm_mday;
    p.hour = ALocal.tm_hour;
    p.minute = ALocal.tm_min;
    p.second = ALocal.tm_sec > 59 ? 59 : ALocal.tm_sec; // leap second
    p.millisecond = static_cast<int>(ANanoseconds / 1000000);
    return p;
}

} // namespace platform::posix
