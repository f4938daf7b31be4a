/*
 * Reads the local clock and works out how far a given local time lies from UTC, using the system's
 * current time zone settings.
 */
#include "platform/LocalTime.h"

#include <windows.h>

namespace platform {

LocalTimeParts LocalNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return LocalTimeParts{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

// Positive east of UTC: wall time 15:00 that is 12:00 UTC gives 180. A time that cannot be
// converted gives 0, the same as UTC itself.
int UtcOffsetMinutes(const LocalTimeParts& local) {
    SYSTEMTIME wall{};
    wall.wYear = static_cast<WORD>(local.year);
    wall.wMonth = static_cast<WORD>(local.month);
    wall.wDay = static_cast<WORD>(local.day);
    wall.wHour = static_cast<WORD>(local.hour);
    wall.wMinute = static_cast<WORD>(local.minute);
    wall.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME utc{};
    FILETIME wallTime{};
    FILETIME utcTime{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &utc) || !SystemTimeToFileTime(&wall, &wallTime) ||
        !SystemTimeToFileTime(&utc, &utcTime)) {
        return 0;
    }
    // Joins the two 32-bit halves into one number, so that the times can be subtracted across
    // midnight or a month's end.
    auto ticks = [](const FILETIME& AValue) {
        return (static_cast<long long>(AValue.dwHighDateTime) << 32) | AValue.dwLowDateTime;
    };
    // 100-nanosecond ticks; 600,000,000 to the minute.
    return static_cast<int>((ticks(wallTime) - ticks(utcTime)) / 600000000LL);
}

} // namespace platform
