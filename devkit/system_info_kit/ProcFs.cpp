/*
 * Turns the text of Linux /proc files into processor times and memory sizes. The read functions
 * fetch a file and pass its bytes to a matching parse function, which touches no file and can be
 * run on any text. An unreadable file arrives as empty text, which the parsers refuse, so callers
 * see one false result for both a missing and a malformed file. Outputs are written only on
 * success.
 */
#include "ProcFs.h"

#include <QFile>
#include <QList>

#include <limits>

#include <unistd.h>

namespace system_info_kit_impl {

namespace {

// Clock ticks to 100-nanosecond units.
quint64 ticksTo100Ns(quint64 ticks)
{
    // Asked for once and kept. At 100 ticks per second a tick is 10000000 / 100 = 100000 units, so
    // 250 ticks give 25000000, or 2.5 seconds.
    static const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    return ticksPerSecond > 0 ? ticks * (10000000ULL / quint64(ticksPerSecond)) : 0;
}

// Appends to the list as it goes, so after a false result it may hold some of the numbers; callers
// pass a fresh list and discard it on failure.
bool parseNumbers(const QList<QByteArray>& fields, qsizetype from, qsizetype count, QList<quint64>* numbers)
{
    if (fields.size() < from + count) {
        return false;
    }
    for (qsizetype i = from; i < from + count; ++i) {
        bool ok = false;
        numbers->append(fields.at(i).toULongLong(&ok));
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The value in bytes of a "Name:   1234 kB" line.
bool findKilobytes(const QByteArray& text, const QByteArray& name, qint64* bytes)
{
    for (const QByteArray& line : text.split('\n')) {
        // The colon is part of the match, so a longer name that merely starts with this one is
        // passed over.
        if (!line.startsWith(name + ':')) {
            continue;
        }
        const QList<QByteArray> fields = line.mid(name.size() + 1).simplified().split(' ');
        if (fields.size() != 2 || fields.at(1) != "kB") {
            return false;
        }
        bool ok = false;
        const qint64 kilobytes = fields.at(0).toLongLong(&ok);
        // Checked before multiplying, as the product by 1024 could overflow.
        if (!ok || kilobytes < 0 || kilobytes > std::numeric_limits<qint64>::max() / 1024) {
            return false;
        }
        *bytes = kilobytes * 1024;
        return true;
    }
    return false;
}

} // namespace

QByteArray ProcFs::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    // Files under /proc commonly report size 0, so the content is read up to its end instead of by
    // a size asked for beforehand.
    return file.readAll();
}

bool ProcFs::readSystemTimes(CpuTimes* times)
{
    return parseSystemTimes(readFile(QStringLiteral("/proc/stat")), times);
}

bool ProcFs::readProcessTimes(CpuTimes* times)
{
    return parseTaskTimes(readFile(QStringLiteral("/proc/self/stat")), times);
}

bool ProcFs::readThreadTimes(qint64 threadId, CpuTimes* times)
{
    // A thread that has ended has no such file any more, so this returns false.
    return parseTaskTimes(readFile(QStringLiteral("/proc/self/task/%1/stat").arg(threadId)), times);
}

qint64 ProcFs::mainThreadId()
{
    return getpid();
}

bool ProcFs::parseSystemTimes(const QByteArray& procStat, CpuTimes* times)
{
    const QByteArray line = procStat.left(procStat.indexOf('\n'));
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.isEmpty() || fields.first() != "cpu") {
        return false;
    }
    // user nice system idle [iowait irq softirq steal [guest guest_nice]]; the guest times
    // are already part of user and nice.
    QList<quint64> n;
    // Takes at most eight numbers, which leaves the guest times out so they are not counted twice;
    // four are the least accepted.
    if (!parseNumbers(fields, 1, qMin<qsizetype>(fields.size() - 1, 8), &n) || n.size() < 4) {
        return false;
    }
    // Columns that the line lacks count as 0.
    n.resize(8, 0);
    const quint64 idle = n[3] + n[4];
    times->idle = ticksTo100Ns(idle);
    // Idle time goes into kernel as well, so busy time is kernel + user - idle. For "cpu 100 0 50
    // 800 50 0 0 0", in ticks: idle 850, kernel 900, user 100, hence 150 busy of 1000.
    times->kernel = ticksTo100Ns(n[2] + n[5] + n[6] + n[7] + idle);
    times->user = ticksTo100Ns(n[0] + n[1]);
    return true;
}

bool ProcFs::parseTaskTimes(const QByteArray& stat, CpuTimes* times)
{
    // The command name in parentheses may itself hold blanks and parentheses.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0) {
        return false;
    }
    // From the state (third field) on; user time is the 14th field, kernel time the 15th.
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    QList<quint64> n;
    // The list starts at the third field, so field k stands at index k - 3: the 14th at 11 and the
    // 15th at 12.
    if (!parseNumbers(fields, 11, 2, &n)) {
        return false;
    }
    times->idle = 0;
    times->user = ticksTo100Ns(n[0]);
    times->kernel = ticksTo100Ns(n[1]);
    return true;
}

bool ProcFs::parseMemInfo(const QByteArray& memInfo, qint64* total, qint64* available)
{
    // Parsed into locals first, so that a missing MemAvailable does not leave the caller with a
    // new total alone.
    qint64 t = 0;
    qint64 a = 0;
    if (!findKilobytes(memInfo, "MemTotal", &t) || !findKilobytes(memInfo, "MemAvailable", &a)) {
        return false;
    }
    *total = t;
    *available = a;
    return true;
}

bool ProcFs::parseResidentSetSize(const QByteArray& status, qint64* residentSet)
{
    return findKilobytes(status, "VmRSS", residentSet);
}

} // namespace system_info_kit_impl
