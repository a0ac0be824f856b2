/*
 * Checks the text forms of DataLayerException: toString() joins place and message, while what()
 * gives the message alone as UTF-8.
 */
#include "DataLayerException.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(DataLayerExceptionTest, TextForm)
{
    EXPECT_EQ(DataLayerException(QStringLiteral("Foo::bar:12"), QStringLiteral("disk full")).toString(),
        QStringLiteral("DataLayerException at Foo::bar:12 - disk full"));
    // An empty place is not left out, hence the two spaces before the dash.
    EXPECT_EQ(
        DataLayerException(QString(), QStringLiteral("x")).toString(), QStringLiteral("DataLayerException at  - x"));
}

TEST(DataLayerExceptionTest, WhatIsUtf8AndRoundTrips)
{
    // Non-ASCII letters would expose a Latin-1 or local conversion.
    const QString text = QStringLiteral("Ошибка ü");
    const DataLayerException e(QStringLiteral("W:1"), text);
    EXPECT_EQ(QByteArray(e.what()), text.toUtf8());
    EXPECT_TRUE(e.toString().endsWith(text));
    try {
        throw e;
    } catch (const std::exception& caught) {
        EXPECT_EQ(QString::fromUtf8(caught.what()), text);
    }
}

} // namespace
