/*
 * Checks the date built-ins on day-number values, where 25569 stands for 1 January 1970 and the
 * fraction is the time of day. The fixture switches the library to UTC for a test and back to
 * local time after it, because that setting outlives the test. Tests build a date from its fields
 * or write the day number directly, then call built-ins by name and compare numbers, text or error
 * text. A date the conversion refuses shows up as an error, -1, 0 or "invalid time", depending on
 * the built-in.
 */
#include <cmath>

#include "LibraryFixture.h"
#include "library/DateFunctions.h"

namespace {

// The tests run with TZ=UTC, so the local zone reads as UTC too.
class DateBuiltins : public LibraryFixture
{
protected:
    // The base fixture is set up first and torn down last, so the zone changes only while the
    // fixture stands.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        Date_SetTimeZoneLocal(false);
    }
    void TearDown() override
    {
        Date_SetTimeZoneLocal(true);
        LibraryFixture::TearDown();
    }
    // Arguments go in the order year, month, day, hour, minute, second.
    std::vector<RValue> Fields(double y, double mo, double d, double h, double mi, double s)
    {
        return {R(y), R(mo), R(d), R(h), R(mi), R(s)};
    }
};

TEST_F(DateBuiltins, CreateAndReadFields)
{
    RValue d = CallWith("date_create_datetime", Fields(1970, 1, 2, 0, 0, 0));
    // 2 January 1970 is day 25570. Creation adds half a second, which keeps a small rounding loss
    // from reading as the second before.
    EXPECT_DOUBLE_EQ(d.real, 25570.0 + 0.5 / 86400);
    EXPECT_EQ(Real("date_get_day", {d}), 2);

    struct Case
    {
        const char* name;
        double date;
        double expected;
    };
    // 25569.5 is noon on 1 January 1970: 12 hours, 720 minutes or 43200 seconds into the year.
    // Fractions are cut, so 7.5 seconds reads as 7. Day 25000 lies before 1970, and its answer
    // differs by built-in: -1, 0 or 365.
    const Case cases[] = {
        {"date_get_hour", 25569.5, 12},
        {"date_get_day_of_year", 25569.5, 1},
        {"date_get_hour_of_year", 25569.5, 12},
        {"date_get_minute_of_year", 25569.5, 720},
        {"date_get_second_of_year", 25569.5, 43200},
        {"date_get_week", 25569.5, 0},
        {"date_get_weekday", 25569.5, 4},
        {"date_get_year", 25569.5, 1970},
        {"date_get_month", 25569.5, 1},
        {"date_get_minute", 25569.5 + 90.0 / 1440, 30},
        {"date_get_second", 25569.5 + 7.5 / 86400, 7},
        {"date_get_year", 25000, -1},
        {"date_get_month", 25000, -1},
        {"date_get_day_of_year", 25000, 0},
        {"date_get_week", 25000, -1},
        {"date_days_in_year", 36600, 366}, // a date in 2000
        {"date_days_in_year", 25000, 365},
        {"date_leap_year", 36600, 1},
        {"date_leap_year", 25569.5, 0},
        {"date_days_in_month", 25569.5 + 31, 28},
        {"date_days_in_month", 25000, 0},
        {"date_date_of", 10.75, 10},
        {"date_time_of", -10.75, -0.75},
        {"date_is_today", 25569.5, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Real(c.name, {R(c.date)}), c.expected) << c.name << " " << c.date;
    // Day 8 of January is in week 1.
    EXPECT_EQ(Real("date_get_week", {R(25569.5 + 7)}), 1);
    EXPECT_EQ(Real("date_is_today", {Call("date_current_datetime", {})}), 1);
    // The current calendar record agrees with the current date value.
    std::tm now = Date_CurrentTm();
    RValue current = Call("date_current_datetime", {});
    // std::tm counts years from 1900 and days of the year from 0, hence the two offsets.
    EXPECT_EQ(now.tm_year + 1900, Real("date_get_year", {current}));
    EXPECT_EQ(now.tm_yday + 1, Real("date_get_day_of_year", {current}));
}

TEST_F(DateBuiltins, RefusedConversions)
{
    EXPECT_EQ(ErrorOf("date_create_datetime", Fields(1969, 12, 31, 0, 0, 0)),
              "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    EXPECT_EQ(Real("date_valid_datetime", {R(1969), R(12), R(31), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Text("date_date_string", {R(25000)}), "invalid time");
    // Half a day before 1970 still reads in UTC; a day before does not.
    EXPECT_EQ(Real("date_get_year", {R(25568.6)}), 1969);
    // 25568.6 is 34560 seconds before 1970, 25568.2 is 69120 seconds before it.
    EXPECT_EQ(Real("date_get_year", {R(25568.2)}), -1);
    // Beyond the year 3000.
    EXPECT_EQ(Real("date_get_year", {R(25569 + 400000)}), -1);
}

TEST_F(DateBuiltins, Validity)
{
    EXPECT_EQ(Real("date_valid_datetime", {R(2024), R(2), R(29), R(23), R(59), R(59)}), 1);
    EXPECT_EQ(Real("date_valid_datetime", {R(2023), R(2), R(29), R(23), R(59), R(59)}), 0);
    EXPECT_EQ(Real("date_valid_datetime", {R(2000), R(13), R(1), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Real("date_valid_datetime", {R(2000), R(1), R(1), R(24), R(0), R(0)}), 0);
    EXPECT_EQ(Real("date_valid_datetime", {R(-5), R(1), R(1), R(0), R(0), R(0)}), 0);
    EXPECT_EQ(Date_SecondsIntoYear(-1, 3, 1, 0, 0, 0), 0);
    // 1 March 2024 follows 31 + 29 days, so this is second 5184001.
    EXPECT_EQ(Date_SecondsIntoYear(2024, 3, 1, 0, 0, 1), (31 + 29) * 86400LL + 1);
}

TEST_F(DateBuiltins, IncrementsNormaliseInUTC)
{
    RValue jan31 = CallWith("date_create_datetime", Fields(2021, 1, 31, 10, 0, 0));
    // 31 February 2021 runs three days past the 28th and becomes 3 March.
    RValue next = Call("date_inc_month", {jan31, R(1)});
    EXPECT_EQ(Real("date_get_month", {next}), 3);
    EXPECT_EQ(Real("date_get_day", {next}), 3);
    RValue back = Call("date_inc_day", {jan31, R(-1)});
    EXPECT_EQ(Real("date_get_day", {back}), 30);
    EXPECT_EQ(Real("date_get_hour", {back}), 10);
    RValue week = Call("date_inc_week", {jan31, R(1)});
    EXPECT_EQ(Real("date_get_day", {week}), 7);
    RValue year = Call("date_inc_year", {jan31, R(3)});
    EXPECT_EQ(Real("date_get_year", {year}), 2024);
    // 61 minutes back from 10:00 borrows from the hour and gives 08:59.
    RValue minute = Call("date_inc_minute", {jan31, R(-61)});
    EXPECT_EQ(Real("date_get_hour", {minute}), 8);
    EXPECT_EQ(Real("date_get_minute", {minute}), 59);
    // Five days back from 1 January 1970 is out of range, so the result is -1.
    EXPECT_EQ(Real("date_inc_day", {R(25569.5), R(-5)}), -1);
}

TEST_F(DateBuiltins, ComparisonsAndSpans)
{
    // 30.4375 days is 365.25 / 12, the mean length of a month.
    EXPECT_EQ(Real("date_month_span", {R(0), R(30.4375)}), 1);
    EXPECT_EQ(Real("date_second_span", {R(1), R(1.5)}), 43200);
    // date_compare_date sees only the whole days (10 and 10), date_compare_time only the fractions
    // (.25 and .75). NaN compares as -1.
    EXPECT_EQ(Real("date_compare_date", {R(10.9), R(10.1)}), 0);
    EXPECT_EQ(Real("date_compare_datetime", {R(10.9), R(10.1)}), 1);
    EXPECT_EQ(Real("date_compare_datetime", {R(std::nan("")), R(1)}), -1);
    EXPECT_EQ(Real("date_compare_time", {R(3.25), R(9.75)}), -1);
}

TEST_F(DateBuiltins, TextsAndTimeZone)
{
    double d = Date_FromSeconds(12 * 3600 + 3 * 60); // 1 January 1970 12:03 UTC
    EXPECT_EQ(Text("date_date_string", {R(d)}), "01/01/70");
    EXPECT_EQ(Text("date_time_string", {R(d)}), "12:03:00");
    EXPECT_EQ(Text("date_datetime_string", {R(d)}), "Thu Jan  1 12:03:00 1970");
    EXPECT_EQ(Real("date_get_timezone", {}), 1);
    // 0 selects local time, which stays in force until TearDown.
    EXPECT_EQ(Real("date_set_timezone", {R(0)}), 0);
    EXPECT_EQ(Real("date_get_timezone", {}), 0);
    // Local time is UTC here: the same fields through the C library's local conversion.
    EXPECT_EQ(Real("date_get_hour", {R(d)}), 12);
    RValue local = CallWith("date_create_datetime", Fields(1970, 1, 2, 0, 0, 0));
    EXPECT_DOUBLE_EQ(local.real, 25570.0 + 0.5 / 86400);
    EXPECT_EQ(ErrorOf("date_create_datetime", Fields(1969, 12, 31, 0, 0, 0)),
              "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
}

} // namespace
