#include "platform/LocalTime.h"

#include <time.h>

namespace platform {

LocalTimeParts LocalNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    LocalTimeParts p;
    p.year = local.tm_year + 1900;
    p.month = local.tm_mon + 1;
    p.day = local.tm_mday;
    p.hour = local.tm_hour;
    p.minute = local.tm_min;
    p.second = local.tm_sec > 59 ? 59 : local.tm_sec; // leap second
    p.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return p;
}

} // namespace platform
