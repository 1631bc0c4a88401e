// The time slider's selection: thresholds between the earliest and latest
// acquisition times, the nearest time kept, photos of equal time together.
#include <gtest/gtest.h>

#include "src/time_filter.h"

namespace {

QStringList days(std::initializer_list<int> list)
{
    QStringList times;
    for (int day : list)
        times.append(QStringLiteral("2020:01:%1 12:00:00").arg(day, 2, 10, QLatin1Char('0')));
    return times;
}

TEST(TimeFilter, LastStepSelectsEveryPhotoAndFirstOnlyTheEarliest)
{
    // Photos 1 and 3 share the earliest day.
    time_filter filter(days({5, 1, 9, 1, 3}), 10);
    EXPECT_EQ(filter.earliest_photo(), 1);
    EXPECT_EQ(filter.latest_photo(), 2);
    EXPECT_EQ(filter.current(), QDateTime(QDate(2020, 1, 9), QTime(12, 0)));

    EXPECT_EQ(filter.set_step(9), (std::vector<int>{1, 3, 4, 0, 2}));
    EXPECT_EQ(filter.set_step(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(filter.current(), QDateTime(QDate(2020, 1, 1), QTime(12, 0)));
}

TEST(TimeFilter, ThresholdSnapsToTheNearestTimeAndTiesKeepTheEarlier)
{
    // Days 1 and 9 over 5 steps: thresholds on days 1, 3, 5, 7, 9.
    time_filter filter(days({1, 4, 6, 9}), 5);
    EXPECT_EQ(filter.set_step(1), (std::vector<int>{0, 1})); // day 3: nearest is day 4
    EXPECT_EQ(filter.set_step(2), (std::vector<int>{0, 1})); // day 5: 4 and 6 tie, 4 kept
    EXPECT_EQ(filter.set_step(3), (std::vector<int>{0, 1, 2}));
}

TEST(TimeFilter, UndatedPhotosAndDegenerateStepCountsStayUsable)
{
    QStringList times = days({2, 3});
    times.append(QStringLiteral("0.0"));
    time_filter filter(times, 1);
    // The undated photo sorts first; one step means the end of the range.
    EXPECT_EQ(filter.earliest_photo(), 2);
    EXPECT_EQ(filter.set_step(0), (std::vector<int>{2}));

    time_filter empty(QStringList(), 10);
    EXPECT_TRUE(empty.set_step(3).empty());
    EXPECT_FALSE(empty.current().isValid());
}

} // namespace
