#include "EnumerationTable.h"

#include "LogCapture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// A number from a client that no value has: the fallback and a warning in the enumeration's
// name, and no more than one such line a second however many come; the next line that passes
// tells how many were held back.
TEST(EnumerationTableTest, ClientNumbersWarnAtMostOnceASecond)
{
    const EnumerationTable table("Shade", { { 1, "Light" }, { 2, "Dark" } }, 1, EnumerationTable::kUnexpectedValue);
    LogCapture log;
    EXPECT_EQ(table.fromClientInt(2), 2);
    EXPECT_EQ(log.count(), 0);

    QElapsedTimer elapsed;
    elapsed.start();
    const int calls = 1000;
    for (int i = 0; i < calls; ++i) {
        ASSERT_EQ(table.fromClientInt(9), 1);
    }
    const qint64 seconds = elapsed.elapsed() / 1000;
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());
    const QList<LogCapture::Entry> entries = log.entries();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_LE(entries.size(), seconds + 1);
    EXPECT_EQ(entries.first().type, QtWarningMsg);
    EXPECT_EQ(entries.first().text, QStringLiteral("Unexpected value: 9"));
    EXPECT_EQ(entries.first().function, QStringLiteral("Shade::fromInt"));
    for (qsizetype i = 1; i < entries.size(); ++i) {
        EXPECT_TRUE(entries.at(i).text.endsWith(QLatin1String("more since the last such line)")))
            << entries.at(i).text.toStdString();
    }

    // The plain reader keeps its critical line for every number.
    log.clear();
    EXPECT_EQ(table.fromInt(9), 1);
    EXPECT_EQ(table.fromInt(8), 1);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList({ "Unexpected value: 9", "Unexpected value: 8" }));
}

} // namespace
