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

} // namespace platform
