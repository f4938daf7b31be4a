#pragma once

namespace platform {

struct LocalTimeParts {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The current wall-clock time in the local time zone.
LocalTimeParts LocalNow();

// How far the local time zone is ahead of UTC at that local wall-clock time,
// in minutes (Istanbul: +180); summer time counted where it applies.
int UtcOffsetMinutes(const LocalTimeParts& local);

} // namespace platform
