/*
 * Reads the wall clock as local calendar fields and works out which UTC offset applies at a given
 * local time.
 */
#include "platform/LocalTime.h"

#include "platform/posix/LocalTimeParts.h"

#include <time.h>

namespace platform {

LocalTimeParts LocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return posix::PartsFromTm(local, ts.tv_nsec);
}

int UtcOffsetMinutes(const LocalTimeParts& local) {
    tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    // -1 leaves it to mktime to decide from the zone rules whether daylight saving applies, as the
    // parts do not say.
    parts.tm_isdst = -1;
    const time_t moment = mktime(&parts);
    if (moment == static_cast<time_t>(-1)) {
        return 0;
    }
    tm back{};
    localtime_r(&moment, &back);
    return static_cast<int>(back.tm_gmtoff / 60);
}

} // namespace platform
