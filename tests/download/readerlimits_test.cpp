// Segment files at the limits of their numbers: what a task reads back is judged without overflowing.

#include "downloadtestutil.h"
#include "tjob.h"
#include "tmultiparthttpdownloader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint64 kLargest = std::numeric_limits<qint64>::max();

// A segment file whose one segment ends at the largest length there is (an input the segment file's
// fuzz target made): read back, it describes a document of exactly that length and of no other.
TEST(SegmentLimits, APlanEndingAtTheLargestLengthIsJudgedWithoutOverflow)
{
    QTemporaryDir dir;
    TJob job;
    job.FullPath = dir.filePath("task");
    writeAll(job.FullPath + ".cfg",
             "[Job0]\nIndex=0\nRecSize=0\nBeginSize=0\nEndSize=9223372036854775807\n;pad....");
    job.LoadSegments();
    const QVector<TPartSegment> segments = job.Transfer->Segments;
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].EndSize, kLargest);
    EXPECT_TRUE(SegmentsCoverDocument(segments, kLargest));
    EXPECT_FALSE(SegmentsCoverDocument(segments, kLargest - 1));

    // Two parts, the second ending there too.
    const QVector<TPartSegment> two = {{0, 10, 0, 99}, {1, 0, 100, kLargest}};
    EXPECT_TRUE(SegmentsCoverDocument(two, kLargest));
    EXPECT_FALSE(SegmentsCoverDocument(two, 1000));
}

} // namespace
