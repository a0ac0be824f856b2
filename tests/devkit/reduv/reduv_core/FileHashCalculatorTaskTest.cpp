/*
 * Steps hash tasks by hand on the test's own thread and checks what they report through progress
 * and finished. SteppedTask wraps one task, records its signals and calls onService() until the
 * task is finished, so a test can change the file or raise the interruption flag between two
 * steps. Outcomes are read from the recorded values once run() returns. The remaining tests cover
 * the error type's number mapping, the turn-taking of the task list and the moment at which the
 * file is closed.
 */
#include "FileHashCalculatorTask.h"
#include "FileHashCalculatorError.h"
#include "FileHashSynchronizedTaskList.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using reduv_core_file_hash_calculator_impl::FileHashCalculatorTask;
using reduv_core_file_hash_calculator_impl::SynchronizedTaskList;

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// A task stepped by hand on this thread, with everything it emitted.
struct SteppedTask {
    SteppedTask(const QString& path, qint64 start, qint64 end)
        : task(QCryptographicHash::Sha1, path, start, end)
    {
        // Without a context object the lambda runs directly inside the emitting call, so all
        // records of a step are complete when onService() returns.
        QObject::connect(&task, &FileHashCalculatorTask::progress, [this](qint64 done, qint64 total) {
            progress.append({ done, total });
        });
        QObject::connect(&task, &FileHashCalculatorTask::finished, [this](int error, const QByteArray& bytes) {
            ++finishedCount;
            fileError = error;
            result = bytes;
        });
    }

    // Steps until finished; the number of steps taken.
    int run(const std::function<void(int)>& betweenSteps = {})
    {
        // The cap of 1000 turns a task that never finishes into a failed expectation instead of a
        // hanging test.
        int steps = 0;
        while (!task.isFinished() && steps < 1000) {
            task.onService();
            ++steps;
            // The hook is skipped after the last step, so it runs only while the task still has
            // work to do. Its argument counts from 1.
            if (betweenSteps && !task.isFinished()) {
                betweenSteps(steps);
            }
        }
        return steps;
    }

    FileHashCalculatorTask task;
    QList<std::pair<qint64, qint64>> progress;
    // A count rather than a flag, so that a second finished signal would show.
    int finishedCount = 0;
    // NoError is 0, so starting at -1 keeps a task that never reported from looking like a
    // success.
    int fileError = -1;
    QByteArray result;
};

TEST(FileHashCalculatorErrorTest, NamesAndUndefinedNumbers)
{
    // The position in this list is the error's number: 0 is NoError and 7 is UnspecifiedError,
    // which makes 8 the first undefined number.
    const QStringList names = { "NoError", "NoSuchFileError", "FileReadError", "FileModifiedDuringProcessingError",
        "FileDeletedDuringProcessingError", "RangeIsOutOfBoundsError", "InterruptedError", "UnspecifiedError" };
    LogCapture log;
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(FileHashCalculatorError::fromInt(i).name(), names[i]);
        EXPECT_EQ(FileHashCalculatorError::fromInt(i).toInt(), i);
    }
    EXPECT_EQ(log.count(), 0);
    for (int undefined : { 8, -1 }) {
        // An undefined number is mapped to UnspecifiedError and logs one critical message, whereas
        // the defined ones above log nothing.
        EXPECT_EQ(FileHashCalculatorError::fromInt(undefined), FileHashCalculatorError::UnspecifiedError);
    }
    // Constructing from a Value goes around the check in fromInt(), so 9 is kept; name() then
    // falls back to the digits and logs a message of its own.
    EXPECT_EQ(FileHashCalculatorError(FileHashCalculatorError::Value(9)).name(), QStringLiteral("9"));
    EXPECT_EQ(log.texts(QtCriticalMsg),
        QStringList({ "Unexpected intValue: 8", "Unexpected intValue: -1", "Unexpected m_value: 9" }));
}

TEST(FileHashCalculatorTaskTest, RangesAndTheirOutcomes)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("hash-ranges"));
    // Three full blocks and a remainder of 5 bytes, so the whole file takes 4 steps. From kMiB to
    // the end there are 2 * kMiB + 5 bytes, hence 3 steps.
    const qint64 size = 3 * kMiB + 5;
    const QByteArray bytes = patternBytes(size);
    const QString path = dir + QStringLiteral("/f");
    writeTestFile(path, bytes);
    const QString n = QString::number(size);
    struct Case {
        const char* name;
        QString path;
        qint64 start;
        // The value -1 stands for the end of the file; other negative values are out of bounds.
        qint64 end;
        FileHashCalculatorError::Value error;
        int steps;
        // The critical messages expected, with the spaces that Qt's debug stream puts between its
        // items.
        QStringList log;
    };
    // Bounds are inclusive of the file size: starting at size gives a valid empty range, while
    // size + 1 fails. The case with both a bad start and a bad end logs only the start, which
    // shows that the start is checked first. A directory is treated like a missing file and logs
    // nothing critical.
    const QList<Case> cases = {
        { "whole file", path, 0, -1, FileHashCalculatorError::NoError, 4, {} },
        { "exact end", path, kMiB, size, FileHashCalculatorError::NoError, 3, {} },
        { "middle range", path, 100, 200, FileHashCalculatorError::NoError, 1, {} },
        { "empty range at end", path, size, -1, FileHashCalculatorError::NoError, 1, {} },
        { "end -5", path, 0, -5, FileHashCalculatorError::RangeIsOutOfBoundsError, 1,
            { "Invalid m_endPos= -5 ; m_startPos= 0 , m_fileSize= " + n } },
        { "end past size", path, 0, size + 1, FileHashCalculatorError::RangeIsOutOfBoundsError, 1,
            { "Invalid m_endPos= " + QString::number(size + 1) + " ; m_startPos= 0 , m_fileSize= " + n } },
        { "end before start", path, 10, 9, FileHashCalculatorError::RangeIsOutOfBoundsError, 1,
            { "Invalid m_endPos= 9 ; m_startPos= 10 , m_fileSize= " + n } },
        { "start past size, end not examined", path, size + 1, -5, FileHashCalculatorError::RangeIsOutOfBoundsError, 1,
            { "Invalid m_startPos= " + QString::number(size + 1) + " ; m_fileSize= " + n } },
        { "negative start", path, -1, -1, FileHashCalculatorError::RangeIsOutOfBoundsError, 1,
            { "Invalid m_startPos= -1 ; m_fileSize= " + n } },
        { "directory", dir, 0, -1, FileHashCalculatorError::NoSuchFileError, 1, {} },
        { "missing", dir + "/missing", 0, -1, FileHashCalculatorError::NoSuchFileError, 1, {} },
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that messages of an earlier case cannot satisfy a
        // later one.
        LogCapture log;
        SteppedTask stepped(c.path, c.start, c.end);
        EXPECT_EQ(stepped.run(), c.steps) << c.name;
        EXPECT_EQ(stepped.finishedCount, 1) << c.name;
        EXPECT_EQ(stepped.fileError, int(c.error)) << c.name;
        EXPECT_EQ(log.texts(QtCriticalMsg), c.log) << c.name;
        if (c.error == FileHashCalculatorError::NoError) {
            // Resolves -1 as the task does. For the range 100 to 200 this gives 100 bytes and a
            // last progress of (100, 100); for the empty range it gives the digest of no bytes and
            // (0, 0).
            const qint64 end = c.end == -1 ? size : c.end;
            EXPECT_EQ(stepped.result, sha1(bytes.mid(c.start, end - c.start))) << c.name;
            // Stops the test here because last() must not be called on an empty list.
            ASSERT_FALSE(stepped.progress.isEmpty()) << c.name;
            EXPECT_EQ(stepped.progress.last(), std::make_pair(end - c.start, end - c.start)) << c.name;
        } else {
            EXPECT_TRUE(stepped.result.isEmpty()) << c.name;
            // These failures end the task in its first step, before any progress is emitted.
            EXPECT_TRUE(stepped.progress.isEmpty()) << c.name;
        }
    }
}

TEST(FileHashCalculatorTaskTest, ChangesBetweenStepsAreNoticed)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("hash-changes"));
    const QByteArray original = patternBytes(3 * kMiB);
    const QByteArray rewritten = patternBytes(3 * kMiB, 7);

    // Same size, new bytes: only the modification time tells.
    const auto rewrite = [&](const QString& path, bool keepTime) {
        QFile file(path);
        // Read before writing, since the write itself moves the modification time.
        const QDateTime time = QFileInfo(path).lastModified();
        // ReadWrite does not truncate an existing file, so its size stays the same throughout the
        // rewrite.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(rewritten), rewritten.size());
        // Going back ten seconds gives a difference that even a file system with coarse timestamps
        // can store.
        const QDateTime newTime = keepTime ? time : time.addSecs(-10);
        ASSERT_TRUE(file.setFileTime(newTime, QFileDevice::FileModificationTime));
    };
    struct Case {
        const char* name;
        // An ASSERT that fails inside one of these lambdas leaves only the lambda; the test
        // records the failure and goes on.
        std::function<void(const QString&)> change;
        FileHashCalculatorError::Value error;
        QByteArray result;
    };
    // The last case marks the limit of the detection: with size and time unchanged the task
    // succeeds, and its digest mixes the first kMiB of the old bytes with the rest of the new
    // ones.
    const QList<Case> cases = {
        { "appended",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("x");
            },
            FileHashCalculatorError::FileModifiedDuringProcessingError, {} },
        { "deleted", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
            FileHashCalculatorError::FileDeletedDuringProcessingError, {} },
        { "rewritten, time changed", [&](const QString& path) { rewrite(path, false); },
            FileHashCalculatorError::FileModifiedDuringProcessingError, {} },
        { "rewritten, time kept", [&](const QString& path) { rewrite(path, true); }, FileHashCalculatorError::NoError,
            sha1(original.left(kMiB) + rewritten.mid(kMiB)) },
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, so no change or timestamp carries over to the next.
        const QString path = dir + QStringLiteral("/f%1").arg(index++);
        writeTestFile(path, original);
        SteppedTask stepped(path, 0, -1);
        stepped.run([&](int step) {
            // By now the first kMiB has been hashed. The hook is called again after later steps,
            // and the change must not be repeated there.
            if (step == 1) {
                c.change(path);
            }
        });
        EXPECT_EQ(stepped.fileError, int(c.error)) << c.name;
        EXPECT_EQ(stepped.result, c.result) << c.name;
    }
}

TEST(FileHashCalculatorTaskTest, InterruptionEndsTheNextStep)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("hash-interrupt"));
    writeTestFile(dir + QStringLiteral("/f"), patternBytes(3 * kMiB));
    // Declared outside the block so that this shared reference is still held after the task is
    // destroyed.
    auto mark = std::shared_ptr<std::atomic<bool>>();
    {
        SteppedTask stepped(dir + QStringLiteral("/f"), 0, -1);
        mark = stepped.task.interruptionMark();
        // The first step hashes normally, the hook then sets the mark, and the second step ends
        // the task without reading the file to its end.
        EXPECT_EQ(stepped.run([&](int) { mark->store(true); }), 2);
        EXPECT_EQ(stepped.fileError, int(FileHashCalculatorError::InterruptedError));
        EXPECT_TRUE(stepped.result.isEmpty());
        EXPECT_EQ(stepped.finishedCount, 1);
        stepped.task.onService();
        EXPECT_EQ(stepped.finishedCount, 1) << "a finished task stays finished";
    }
    // The mark outlives the task.
    mark->store(false);
}

TEST(FileHashCalculatorTaskTest, TaskListServesInTurn)
{
    FileHashCalculatorTask* tasks[3];
    // A QPointer becomes null when its object is deleted, so deletion can be checked without
    // touching freed memory.
    QPointer<FileHashCalculatorTask> guards[3];
    for (int i = 0; i < 3; ++i) {
        // The empty path does not matter, because these tasks are only listed and never stepped.
        // They live on the heap because the list asks for their deletion.
        tasks[i] = new FileHashCalculatorTask(QCryptographicHash::Sha1, QString(), 0, -1);
        guards[i] = tasks[i];
    }
    {
        SynchronizedTaskList list;
        EXPECT_EQ(list.next(), nullptr);
        LogCapture log;
        for (FileHashCalculatorTask* task : tasks) {
            list.add(task);
        }
        // The duplicate is refused; the order served below confirms that tasks[0] is listed once.
        list.add(tasks[0]);
        EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Already contains this task" }));

        QList<FileHashCalculatorTask*> served;
        for (int i = 0; i < 4; ++i) {
            served << list.next();
        }
        // Four calls on three tasks show the wrap-around to the first.
        EXPECT_EQ(served, QList<FileHashCalculatorTask*>({ tasks[0], tasks[1], tasks[2], tasks[0] }));
        // Cursor now at 1; removing the last task leaves it past the end once.
        list.next();
        // The call above served tasks[1] and moved the cursor to 2. With only two tasks left, 2 is
        // past the end, so the next call returns null and starts over. Callers must therefore
        // expect null even from a list that is not empty.
        list.remove(tasks[2]);
        served.clear();
        for (int i = 0; i < 4; ++i) {
            served << list.next();
        }
        EXPECT_EQ(served, QList<FileHashCalculatorTask*>({ nullptr, tasks[0], tasks[1], tasks[0] }));
        // A removed task no longer belongs to the list, so the test has to delete it.
        delete tasks[2];
    }
    // The tasks still listed are asked to delete themselves.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // deleteLater() only posts an event; the guards become null because sendPostedEvents() has
    // just delivered it.
    EXPECT_TRUE(guards[0].isNull());
    EXPECT_TRUE(guards[1].isNull());
}

// Whoever hears the result may move or delete the file at once: it is closed by then.
TEST(FileHashCalculatorTaskTest, TheFileIsClosedWhenTheResultIsReported)
{
    const QString dir = test_support::makeScratchDir(QStringLiteral("hash-closed"));
    const QString path = dir + QStringLiteral("/f");
    writeTestFile(path, patternBytes(kMiB + 3));
    SteppedTask stepped(path, 0, -1);
    // Starts as true so that the test fails if the handler is never called.
    bool wasHeldOpen = true;
    // The handler runs directly inside the emission, so it sees the file as it is at that very
    // moment.
    QObject::connect(&stepped.task, &FileHashCalculatorTask::finished,
        [&wasHeldOpen, &path] { wasHeldOpen = test_support::isHeldOpen(path); });
    stepped.run();
    // Checked first, because a task that failed to open its file would also leave it closed.
    ASSERT_EQ(stepped.fileError, int(FileHashCalculatorError::NoError));
    EXPECT_FALSE(wasHeldOpen);
}

} // namespace
