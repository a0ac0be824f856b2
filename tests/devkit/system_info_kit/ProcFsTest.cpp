/*
 * Checks how the text of Linux's /proc files becomes CPU times and byte counts, and how
 * differences of such times become percentages. The parsers get fixed text, including malformed
 * input that they must refuse by returning false; a few tests then read the live system, where
 * only loose bounds can be expected. The text forms and null states of the value classes are
 * checked as well.
 */
#include "ProcFs.h"
#include "CpuUseInfo.h"
#include "CpuUseInfoWorker.h"
#include "DiskUseInfo.h"
#include "MemoryUseInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

using system_info_kit_impl::CpuTimes;
using system_info_kit_impl::CpuUseInfoWorker;
using system_info_kit_impl::ProcFs;

namespace {

// Converts clock ticks to units of 100 ns, of which a second has 10000000. At 100 ticks a second
// one tick is 100000 units, so ticks(90) is 9000000.
quint64 ticks(quint64 count)
{
    return count * (10000000ULL / quint64(sysconf(_SC_CLK_TCK)));
}

// The expected times are in clock ticks and are compared after conversion by ticks(); they are not
// looked at when `ok` is false.
struct SystemTimesCase {
    const char* text;
    bool ok;
    quint64 idle;
    quint64 kernel;
    quint64 user;
};

TEST(ProcFsTest, SystemTimesFromTheFirstCpuLine)
{
    // Kernel time includes idle time, so kernel plus user is the whole. In the first row idle is
    // 40 + 50 = 90 with iowait, user is 10 + 20 = 30 with nice, and kernel is 30 + 60 + 70 + 80 +
    // 90 = 330. The guest columns are not added, because Linux already counts them in user and
    // nice. Four columns are enough, as the second row shows; three are not.
    const SystemTimesCase cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        { "cpu  10 20 30 40 50 60 70 80 90 100\ncpu0 1 1 1 1 1 1 1 1 1 1\n", true, 90, 30 + 60 + 70 + 80 + 90, 30 },
        { "cpu 1 2 3 4\n", true, 4, 7, 3 },
        { "cpu0 1 2 3 4 5 6 7 8\ncpu 1 2 3 4 5 6 7 8\n", false, 0, 0, 0 },
        { "cpu 1 2 3\n", false, 0, 0, 0 },
        { "cpu 1 2 x 4 5\n", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
    };
    for (const SystemTimesCase& c : cases) {
        CpuTimes times;
        ASSERT_EQ(ProcFs::parseSystemTimes(c.text, &times), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(times.idle, ticks(c.idle)) << c.text;
            EXPECT_EQ(times.kernel, ticks(c.kernel)) << c.text;
            EXPECT_EQ(times.user, ticks(c.user)) << c.text;
        }
    }
}

TEST(ProcFsTest, TaskTimesAfterTheCommandName)
{
    CpuTimes times;
    // The command name may itself hold spaces and parentheses, so the fields have to be counted
    // from the last closing one. From there 111 and 222 are the 12th and 13th values, the state
    // letter being the first.
    ASSERT_TRUE(ProcFs::parseTaskTimes(
        "4242 (a (b) c) S 1 4242 4242 0 -1 4194560 900 0 0 0 111 222 0 0 20 0 3 0 55\n", &times));
    EXPECT_EQ(times.user, ticks(111));
    EXPECT_EQ(times.kernel, ticks(222));
    EXPECT_EQ(times.idle, 0u);
    // Refused because only 12 values follow the name, so the kernel time is missing. The next line
    // has enough values but no parentheses around the name.
    EXPECT_FALSE(ProcFs::parseTaskTimes("4242 (x) S 1 2 3 4 5 6 7 8 9 10 11\n", &times));
    EXPECT_FALSE(ProcFs::parseTaskTimes("4242 x S 1 2 3 4 5 6 7 8 9 10 11 12 13\n", &times));
    EXPECT_FALSE(ProcFs::parseTaskTimes(QByteArray(), &times));
}

TEST(ProcFsTest, MemoryFigures)
{
    // Starting from -1, which no valid text yields, shows whether a failed parse has touched the
    // results.
    qint64 total = -1;
    qint64 available = -1;
    ASSERT_TRUE(ProcFs::parseMemInfo("MemTotal:       16318412 kB\nMemFree:  1 kB\n"
                                     "MemAvailable:    8000000 kB\n",
        &total, &available));
    EXPECT_EQ(total, 16318412LL * 1024);
    EXPECT_EQ(available, 8000000LL * 1024);

    total = available = -1;
    EXPECT_FALSE(ProcFs::parseMemInfo("MemTotal: 100 kB\nMemFree: 50 kB\n", &total, &available));
    EXPECT_FALSE(ProcFs::parseMemInfo("MemTotal: 100 MB\nMemAvailable: 50 kB\n", &total, &available));
    // MemTotal was readable in the first of these texts, yet nothing is stored unless both figures
    // are found.
    EXPECT_EQ(total, -1);

    qint64 rss = -1;
    ASSERT_TRUE(ProcFs::parseResidentSetSize("Name:\tx\nVmHWM:\t 9 kB\nVmRSS:\t    5120 kB\n", &rss));
    // The VmHWM line before it must not be taken for the resident size; 5120 kB are 5242880 bytes.
    EXPECT_EQ(rss, 5120 * 1024);
    EXPECT_FALSE(ProcFs::parseResidentSetSize("Name:\tx\n", &rss));
}

TEST(ProcFsTest, ThisProcessIsReadable)
{
    CpuTimes times;
    EXPECT_TRUE(ProcFs::readSystemTimes(&times));
    // Holds because the kernel time contains the idle time.
    EXPECT_GT(times.kernel, times.idle);
    EXPECT_TRUE(ProcFs::readProcessTimes(&times));
    EXPECT_TRUE(ProcFs::readThreadTimes(ProcFs::mainThreadId(), &times));
}

// The inputs are differences between two samples in one common unit; the expected results are
// percentages.
struct FiguresCase {
    qint64 system, idle, process, mainThread;
    double total, byProcess, byMainThread;
};

TEST(CpuUseInfoTest, FiguresFromTimeDifferences)
{
    // The total is the part of the system time that was not idle, the process is measured against
    // the system time, and the main thread against the process. The first row gives (200 - 100) /
    // 200 = 50, 50 / 200 = 25 and 25 / 50 = 50. A zero divisor gives 0 for its own figure only,
    // and results outside the range are clamped: 11 / 10 would be 110 and becomes 100.
    const FiguresCase cases[] = {
        { 200, 100, 50, 25, 50.0, 25.0, 50.0 },
        { 400, 0, 400, 400, 100.0, 100.0, 100.0 },
        // First sample after a clock step or a counter reset: no division by zero.
        { 0, 0, 10, 5, 0.0, 0.0, 50.0 },
        { 100, 50, 0, 5, 50.0, 0.0, 0.0 },
        { 100, 50, 10, 0, 50.0, 10.0, 0.0 },
        { 100, 50, 10, -3, 50.0, 10.0, 0.0 },
        // Counters read a moment apart stay within 0..100.
        { 100, 120, 10, 11, 0.0, 10.0, 100.0 },
        { 100, -5, 10, 5, 100.0, 10.0, 50.0 },
    };
    for (const FiguresCase& c : cases) {
        const CpuUseInfo info = CpuUseInfoWorker::fromTimeDifferences(c.system, c.idle, c.process, c.mainThread);
        EXPECT_FALSE(info.isNull());
        EXPECT_DOUBLE_EQ(info.totalCpuUsageInPercents(), c.total) << c.system << " " << c.idle;
        EXPECT_DOUBLE_EQ(info.cpuUsageByCurrentProcessInPercents(), c.byProcess) << c.system;
        EXPECT_DOUBLE_EQ(info.cpuUsageByMainThreadInPercents(), c.byMainThread) << c.mainThread;
    }
}

TEST(SystemInfoValuesTest, NullValuesAndTextForms)
{
    EXPECT_TRUE(CpuUseInfo().isNull());
    EXPECT_EQ(CpuUseInfo().totalCpuUsageInPercents(), 0.0);
    EXPECT_EQ(CpuUseInfo().toString(), QStringLiteral("CpuUseInfo[Null]"));
    EXPECT_EQ(CpuUseInfo(12.5, 3, 0).toString(),
        QStringLiteral("CpuUseInfo[m_totalCpuUsageInPercents=12.5, "
                       "m_cpuUsageByCurrentProcessInPercents=3, "
                       "m_cpuUsageByMainThreadInPercents=0]"));
    EXPECT_TRUE(DiskUseInfo().isNull());
    EXPECT_EQ(DiskUseInfo(QStringLiteral("/srv"), 10, 4, 2).toString(),
        QStringLiteral("DiskUseInfo[m_path=/srv, m_totalDiskSpaceInBytes=10, "
                       "m_freeDiskSpaceInBytes=4, m_diskSpaceUsedByPathInBytes=2]"));
    EXPECT_EQ(MemoryUseInfo().toString(), QStringLiteral("MemoryUseInfo[Null]"));
    // Null means that no figures were given, not that they are zero.
    EXPECT_FALSE(MemoryUseInfo(0, 0, 0).isNull());
}

TEST(MemoryUseInfoTest, CurrentFiguresArePlausible)
{
    const MemoryUseInfo info = MemoryUseInfo::current();
    ASSERT_FALSE(info.isNull());
    // The bounds are wide on purpose, since the figures depend on the machine and on its load.
    EXPECT_GT(info.totalRamInBytes(), 64LL * 1024 * 1024);
    EXPECT_GT(info.freeRamInBytes(), 0);
    EXPECT_LE(info.freeRamInBytes(), info.totalRamInBytes());
    EXPECT_GT(info.ramUsedByCurrentProcessInBytes(), 1024 * 1024);
    EXPECT_LT(info.ramUsedByCurrentProcessInBytes(), info.totalRamInBytes());
}

} // namespace
