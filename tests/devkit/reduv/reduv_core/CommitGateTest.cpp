#include "CommitGate.h"

#include "LogCapture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Runs a script on a fresh gate: "o" a transaction opens, "c" one commits, "f" one fails, "hN"
// the sender hands over send N. Returns what became of the sends, in order: "rN" released,
// "xN" refused.
QStringList runGateScript(const QString& script)
{
    CommitGate gate;
    QStringList outcomes;
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("o")) {
            gate.transactionOpened();
        } else if (step == QLatin1String("c")) {
            gate.transactionCommitted();
        } else if (step == QLatin1String("f")) {
            gate.transactionFailed();
        } else {
            const QString id = step.mid(1);
            gate.hold([&outcomes, id] { outcomes.append(QLatin1Char('r') + id); },
                [&outcomes, id] { outcomes.append(QLatin1Char('x') + id); });
        }
    }
    return outcomes;
}

} // namespace

TEST(CommitGateTest, SendsWaitForEveryOpenTransactionAndFollowItsOutcome)
{
    struct Case {
        const char* script;
        QStringList outcomes;
    };
    const QList<Case> cases {
        // Nothing open: at once.
        { "h1 h2", { "r1", "r2" } },
        { "o h1 h2", {} },
        { "o h1 h2 c", { "r1", "r2" } },
        { "o h1 h2 f", { "x1", "x2" } },
        // Two storages of one thread: the sends wait for both, and one failure refuses them all.
        { "o o h1 c h2", {} },
        { "o o h1 c h2 c", { "r1", "r2" } },
        { "o o h1 f h2 c", { "x1", "x2" } },
        // An outcome settles only its own turn.
        { "o h1 f h2", { "x1", "r2" } },
        { "o h1 c o h2 f o h3 c", { "r1", "x2", "r3" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runGateScript(QString::fromLatin1(c.script)), c.outcomes) << c.script;
    }
}

TEST(CommitGateTest, OutcomeWithoutOpenTransactionIsReportedAndIgnored)
{
    LogCapture log;
    EXPECT_EQ(runGateScript("c f h1"), QStringList { "r1" });
    EXPECT_EQ(log.texts(QtCriticalMsg),
        (QStringList { "A commit was reported without an open transaction.",
            "A failed commit was reported without an open transaction." }));
}

TEST(CommitGateTest, ARefusedTurnIsLogged)
{
    LogCapture log;
    EXPECT_EQ(runGateScript("o h1 f"), QStringList { "x1" });
    EXPECT_EQ(log.texts(QtCriticalMsg).size(), 1);
    // A failed turn that held nothing has nobody to close.
    LogCapture quiet;
    EXPECT_TRUE(runGateScript("o f").isEmpty());
    EXPECT_TRUE(quiet.texts(QtCriticalMsg).isEmpty());
}
