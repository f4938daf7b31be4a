/*
 * Checks the conversions between calendar parts, serial day numbers and text. In a TDateTime the
 * whole part counts days and the fraction is the time of day, so many checks can compare plain
 * numbers. Encoding throws on impossible values, while the parsers report them by returning false.
 * Format settings supply the separators, field order and AM/PM words, so tests copy the Turkish
 * settings and change single fields to imitate another region. The last test replaces the clock
 * behind Now.
 */
#include "core/DateTimeUtils.h"

#include "core/KestrivoError.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(DateTimeUtils, EncodeAndDecodeAgainstKnownSerials) {
    // Day 0 is 30 December 1899, which makes 1 January 1900 day 2.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2024, 3, 5), 45356.0);
    TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 250);
    TDateTimeParts p = DecodeDateTime(t);
    EXPECT_EQ(p.Year, 2024);
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 5);
    EXPECT_EQ(p.Hour, 14);
    EXPECT_EQ(p.Minute, 7);
    EXPECT_EQ(p.Second, 9);
    EXPECT_EQ(p.Millisecond, 250);
    // 2023 is no leap year, so 29 February is refused, not moved to 1 March.
    EXPECT_THROW(EncodeDate(2023, 2, 29), EKestrivoError);
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
    EXPECT_THROW(EncodeTime(24, 0, 0), EKestrivoError);
}

TEST(DateTimeUtils, DecodeRoundsToTheMillisecond) {
    // 23:59:59.9996 rounds into the next day rather than to a 24th hour.
    TDateTime almost = EncodeDate(2024, 12, 31) + (86400000.0 - 0.4) / 86400000.0;
    // The value lies 0.4 ms before midnight. Rounding carries through day, month and year, from 31
    // December 2024 to 1 January 2025.
    TDateTimeParts p = DecodeDateTime(almost);
    EXPECT_EQ(p.Year, 2025);
    EXPECT_EQ(p.Month, 1);
    EXPECT_EQ(p.Day, 1);
    EXPECT_EQ(p.Hour, 0);
}

TEST(DateTimeUtils, CalendarHelpers) {
    // Days are numbered from Monday as 1 to Sunday as 7.
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 4)), 1); // Monday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 10)), 7);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    // Century years are leap years only when divisible by 400: 2100 has 28 days in February, 2000
    // has 29.
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    // The gap is 10.9 seconds; part seconds are cut off, not rounded to 11.
    EXPECT_EQ(SecondsBetween(EncodeDateTime(2024, 1, 1, 0, 0, 10, 900), EncodeDateTime(2024, 1, 1, 0, 0, 0)),
              10);
    EXPECT_EQ(DateOf(EncodeDateTime(2024, 1, 1, 5, 0, 0)), EncodeDate(2024, 1, 1));
}

TEST(DateTimeUtils, FormatPatterns) {
    TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9);
    TFormatSettings tr = TurkishFormatSettings();
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"dd.mm.yyyy hh:nn:ss", "05.03.2024 14:07:09"},
        {"dd.mm.yyyy hh:nn", "05.03.2024 14:07"},
        {"yyyyMMdd_HHmmss", "20240305_140709"},
        {"hh:mm", "14:07"},
        {"d/m/yy", "5.3.24"},
        {"'yil' yyyy", "yil 2024"},
        {"h:nn AMPM", "2:07 ÖS"},
    };
    // After an hour field "mm" means minutes, elsewhere the month, so "yyyyMMdd_HHmmss" uses both
    // meanings. The "/" stands for the date separator, which gives 5.3.24, and AMPM turns hour 14
    // into 2. Quoted text is copied as it is.
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.pattern, t, tr), c.expected) << c.pattern;
    }
    TFormatSettings other = tr;
    // The colon in a pattern is a placeholder for TimeSeparator, so even an ISO-like pattern
    // changes with the region; the dashes are literal.
    other.TimeSeparator = ".";
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", t, other), "2024-03-05 14.07.09");
}

TEST(DateTimeUtils, RegionalDateTimeLeavesOutMidnight) {
    TFormatSettings tr = TurkishFormatSettings();
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 14, 7, 9), tr), "05.03.2024 14:07:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), tr), "05.03.2024");
    TFormatSettings us = tr;
    us.ShortDateFormat = "M/d/yyyy";
    us.DateSeparator = "/";
    us.LongTimeFormat = "h:nn:ss AMPM";
    us.TimeAMString = "AM";
    us.TimePMString = "PM";
    // Seven minutes past midnight is not midnight, so the time is shown, and hour 0 reads as 12
    // AM.
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2024, 3, 5, 0, 7, 9), us), "3/5/2024 12:07:09 AM");
}

TEST(DateTimeUtils, ParseRegionalText) {
    TFormatSettings tr = TurkishFormatSettings();
    TDateTime v = 0;
    ASSERT_TRUE(TryStrToDateTime("05.03.2024 14:07:09", tr, v));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", v), "2024-03-05 14:07:09");
    ASSERT_TRUE(TryStrToDateTime("5.3.2024", tr, v));
    EXPECT_EQ(v, EncodeDate(2024, 3, 5));
    ASSERT_TRUE(TryStrToDateTime("05.03.2024 14:07", tr, v));
    EXPECT_EQ(v, EncodeDateTime(2024, 3, 5, 14, 7, 0));
    // Besides nonsense, this refuses a day February lacks, hour 25 and the ISO order, which does
    // not fit the Turkish settings.
    for (const char* bad : {"", "garbage", "31.02.2024", "05.03.2024 25:00:00", "2024-03-05 14:07:09"}) {
        EXPECT_FALSE(TryStrToDateTime(bad, tr, v)) << bad;
    }
    TFormatSettings us = tr;
    us.ShortDateFormat = "MM/dd/yyyy";
    us.DateSeparator = "/";
    // ShortDateFormat sets the field order: "03/05" is 5 March here, not 3 May. PM lifts hour 2 to
    // 14.
    ASSERT_TRUE(TryStrToDateTime("03/05/2024 2:07:09 PM", us, v));
    EXPECT_EQ(v, EncodeDateTime(2024, 3, 5, 14, 7, 9));
}

TEST(DateTimeUtils, ParseTimeAlone) {
    TFormatSettings tr = TurkishFormatSettings();
    TDateTime v = -1;
    // A lone number is taken as the hour; missing minutes and seconds count as zero.
    ASSERT_TRUE(TryStrToTime("7", tr, v));
    EXPECT_EQ(v, EncodeTime(7, 0, 0));
    ASSERT_TRUE(TryStrToTime("10:30", tr, v));
    EXPECT_EQ(v, EncodeTime(10, 30, 0));
    ASSERT_TRUE(TryStrToTime("23:59:59", tr, v));
    EXPECT_EQ(v, EncodeTime(23, 59, 59));
    // Fields may not be empty, negative or past 23:59:59, and text holding a date is refused even
    // when a valid time follows.
    for (const char* bad : {"", ":", "10:", "24:00:00", "10:60", "10:00:60", "-1:00", "1:2:3:4", "05.03.2024",
                            "05.03.2024 10:00", "ten"}) {
        EXPECT_FALSE(TryStrToTime(bad, tr, v)) << bad;
    }
}

TEST(DateTimeUtils, ParseFixedForm) {
    TDateTime v = 0;
    ASSERT_TRUE(TryParseFixedDateTime("2024-03-05 14:07:09", v));
    EXPECT_EQ(v, EncodeDateTime(2024, 3, 5, 14, 7, 9));
    // This parser takes no settings and accepts one exact shape, so leaving out the seconds is an
    // error here, although TryStrToDateTime allows it.
    for (const char* bad :
         {"2024-03-05 14:07", "2024/03/05 14:07:09", "2024-13-05 14:07:09", "x024-03-05 14:07:09"}) {
        EXPECT_FALSE(TryParseFixedDateTime(bad, v)) << bad;
    }
}

TEST(DateTimeUtils, ClockIsInjectable) {
    TDateTime fixed = EncodeDateTime(2030, 1, 2, 3, 4, 5);
    {
        // The inner block matters: the replaced clock ends with this object, and the lines after
        // the block read real time again.
        testing_support::TScopedClock clock(fixed);
        EXPECT_EQ(Now(), fixed);
    }
    TDateTime real = Now();
    EXPECT_GT(real, EncodeDate(2020, 1, 1));
    EXPECT_NE(real, fixed);
}
