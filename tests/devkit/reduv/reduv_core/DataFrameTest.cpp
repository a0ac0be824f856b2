#include "DataFrame.h"

#include "LogCapture.h"
#include "Sanitizers.h"

#include "TestBytes.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

constexpr qint32 kMax = 8388608;

QByteArray header(qint32 length, qint32 checksum)
{
    QByteArray bytes("ROVOVOZ:");
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&checksum), 4);
    return bytes;
}

TEST(DataFrameTest, WritesTheDocumentedBytes)
{
    EXPECT_EQ(DataFrame(QByteArray("abc")).toByteArray(),
        bytesFromHex("52 4F 56 4F 56 4F 5A 3A 03 00 00 00 62 78 01 00 61 62 63"));
    EXPECT_EQ(DataFrame(QByteArray()).toByteArray(), bytesFromHex("52 4F 56 4F 56 4F 5A 3A 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(DataFrame::checksum("abc"), 96354);
    EXPECT_EQ(DataFrame::checksum(bytesFromHex("FF")), -1);
    EXPECT_TRUE(DataFrame().isNull());
    EXPECT_FALSE(DataFrame(QByteArray()).isNull());
}

TEST(DataFrameTest, ChecksumWrapsAt32Bits)
{
    // Computed independently of this code. 31^7 alone overflows 32 bits; the lengths
    // around multiples of 8 and 16 cover whole blocks of bytes and the bytes after them.
    auto pattern = [](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            bytes[i] = char(i * 131 + 7);
        }
        return bytes;
    };
    const struct {
        QByteArray bytes;
        qint32 checksum;
    } cases[] = {
        { QByteArray(64, '\x7F'), -1063683072 },
        { QByteArray(64, '\x80'), 733872128 },
        { pattern(1), 7 },
        { pattern(15), -1369878500 },
        { pattern(16), 483439384 },
        { pattern(17), 2101719071 },
        { pattern(31), 393584692 },
        { pattern(32), -683776464 },
        { pattern(33), 277766199 },
        { pattern(1460), -14615218 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataFrame::checksum(c.bytes), c.checksum) << c.bytes.size();
    }
    EXPECT_EQ(DataFrame::checksum(QByteArray()), 0);
}

TEST(DataFrameTest, IncompleteInputKeepsTheBuffer)
{
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("ROVOV"),
        QByteArray("ROVOVOZ"),
        header(3, 96354).left(15),
        header(3, 96354) + "ab",
    };
    for (const QByteArray& input : inputs) {
        QByteArray buffer = input;
        LogCapture log;
        EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
        EXPECT_EQ(buffer, input);
        EXPECT_EQ(log.count(), 0);
    }
}

TEST(DataFrameTest, GarbageKeepsOnlyWhatCouldStartASignature)
{
    QByteArray buffer("garbage without signature");
    LogCapture log;
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
    EXPECT_EQ(buffer, QByteArray("gnature"));
    EXPECT_EQ(log.count(), 0);

    // A signature split across two reads of a garbage stream is still found.
    QByteArray stream(2 * 1460 - 4, 'g');
    stream += DataFrame("abc").toByteArray();
    QByteArray input;
    QList<QByteArray> frames;
    qsizetype largest = 0;
    for (qsizetype at = 0; at < stream.size(); at += 1460) {
        input += stream.mid(at, 1460);
        largest = qMax(largest, input.size());
        for (DataFrame frame = DataFrame::readFrom(&input, kMax); !frame.isNull();
             frame = DataFrame::readFrom(&input, kMax)) {
            frames << frame.data();
        }
    }
    EXPECT_EQ(frames, QList<QByteArray> { QByteArray("abc") });
    EXPECT_LE(largest, 1460 + 7);
    EXPECT_TRUE(input.isEmpty());
}

TEST(DataFrameTest, ResynchronisesAfterGarbage)
{
    QByteArray buffer = QByteArray("12345") + DataFrame("abc").toByteArray();
    LogCapture log;
    const DataFrame frame = DataFrame::readFrom(&buffer, kMax);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), QByteArray("abc"));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(log.texts(QtCriticalMsg),
        QStringList { QStringLiteral("Data frame signature  \"ROVOVOZ:\"  found at index 5  while expected at "
                                     "zero index. All previous data will be ignored.") });
}

TEST(DataFrameTest, ImpossibleLengthCostsOnlyTheSignature)
{
    for (qint32 length : { -1, kMax + 1 }) {
        // The next genuine frame starts inside the skipped header's payload area.
        QByteArray buffer = header(length, 0) + DataFrame("xyz").toByteArray();
        LogCapture log;
        const DataFrame frame = DataFrame::readFrom(&buffer, kMax);
        ASSERT_FALSE(frame.isNull()) << length;
        EXPECT_EQ(frame.data(), QByteArray("xyz"));
        const QStringList texts = log.texts(QtCriticalMsg);
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts.at(0), QStringLiteral("Invalid dataLength: %1").arg(length));
        EXPECT_TRUE(texts.at(1).contains(QStringLiteral("found at index 8 ")));
    }
    // After the 8 signature bytes, the rest holds no signature: only its last 7 bytes,
    // which could begin one, are kept.
    QByteArray alone = header(-1, 0);
    LogCapture log;
    EXPECT_TRUE(DataFrame::readFrom(&alone, kMax).isNull());
    EXPECT_EQ(alone, header(-1, 0).mid(9));
}

// A reader of whole frames takes a header over the maximum off and tells its length: the
// bytes it declares, a frame among them too, are the caller's to drop. A negative length has
// no end, and costs its signature as before.
TEST(DataFrameTest, AWholeFrameReaderHandsBackAnOversizedFrame)
{
    const QByteArray body = QByteArray("ab") + DataFrame("hidden").toByteArray();
    QByteArray buffer = header(100, 0) + body;
    DataFrame::InputLog inputLog;
    LogCapture log;
    const DataFrame refused = DataFrame::readWholeFramesFrom(&buffer, 64, &inputLog);
    EXPECT_TRUE(refused.isNull());
    EXPECT_EQ(refused.oversizedDataLength(), 100);
    EXPECT_EQ(buffer, body);
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QStringLiteral("Invalid dataLength: 100") });

    QByteArray negative = header(-1, 0) + DataFrame("next").toByteArray();
    const DataFrame next = DataFrame::readWholeFramesFrom(&negative, 64, &inputLog);
    EXPECT_EQ(next.data(), QByteArray("next"));
    EXPECT_EQ(next.oversizedDataLength(), -1);
    EXPECT_TRUE(negative.isEmpty());

    // The plain reader searches on after the signature, as ever.
    QByteArray plain = header(100, 0) + body;
    EXPECT_EQ(DataFrame::readFrom(&plain, 64).data(), QByteArray("hidden"));
    EXPECT_EQ(DataFrame().oversizedDataLength(), -1);
}

// Junk logs a line every few bytes; through a stream's log each kind of line passes at most
// once a second, the first of them at once.
TEST(DataFrameTest, AStreamLogsBadInputAtMostOnceASecondPerKind)
{
    QByteArray junk;
    for (int i = 0; i < 1000; ++i) {
        junk += "?" + header(-1, 0) + header(3, 1) + "abc";
    }
    DataFrame::InputLog inputLog;
    LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    QByteArray buffer = junk;
    int calls = 0;
    while (!buffer.isEmpty() && calls < 10000) {
        DataFrame::readWholeFramesFrom(&buffer, 64, &inputLog);
        ++calls;
    }
    const qint64 seconds = elapsed.elapsed() / 1000;
    EXPECT_TRUE(buffer.size() < 8);
    const QStringList lines = log.texts(QtCriticalMsg);
    EXPECT_EQ(log.count(), lines.size());
    EXPECT_LE(lines.size(), 3 * (seconds + 1)) << lines.join('\n').toStdString();
    for (const char* kind : { "Data frame signature", "Invalid dataLength:", "Wrong checksum:" }) {
        EXPECT_FALSE(lines.filter(QLatin1String(kind)).isEmpty()) << kind;
    }
}

TEST(DataFrameTest, ManyImpossibleHeadersDoNotRecurse)
{
    // Each bad header logs two critical lines; a sanitizer build logs them ten times slower, and
    // 20,000 headers still overflow its larger frames if the cut recursed.
    const int headers = builtWithSanitizers() ? 20000 : 200000;
    QByteArray buffer;
    for (int i = 0; i < headers; ++i) {
        buffer += header(-1, 0);
    }
    buffer += DataFrame("ok").toByteArray();
    LogCapture log;
    const DataFrame frame = DataFrame::readFrom(&buffer, kMax);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), QByteArray("ok"));
}

TEST(DataFrameTest, MaximumLengthIsAcceptedAndAwaited)
{
    const QByteArray payload(64, 'p');
    QByteArray buffer = DataFrame(payload).toByteArray();
    QByteArray partial = buffer.left(40);
    EXPECT_TRUE(DataFrame::readFrom(&partial, 64).isNull());
    EXPECT_EQ(partial.size(), 40);
    const DataFrame frame = DataFrame::readFrom(&buffer, 64);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), payload);
}

TEST(DataFrameTest, TwoFramesComeOutInTwoCalls)
{
    QByteArray buffer = DataFrame("one").toByteArray() + DataFrame("two").toByteArray();
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), QByteArray("one"));
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), QByteArray("two"));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
}

// A large frame is read into a buffer of its own size: the buffer becomes the payload, with
// no copy of its bytes. Frames that share a buffer are cut out of it.
TEST(DataFrameTest, ABufferOfJustOneFrameBecomesItsPayload)
{
    const QByteArray payload(1000000, 'u');
    QByteArray buffer = DataFrame(payload).toByteArray();
    const char* payloadBytes = buffer.constData() + DataFrame::kHeaderSize;
    DataFrame::InputLog log;
    const DataFrame frame = DataFrame::readWholeFramesFrom(&buffer, kMax, &log);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), payload);
    EXPECT_EQ(frame.data().constData(), payloadBytes);
    EXPECT_TRUE(buffer.isEmpty());

    buffer = DataFrame(payload).toByteArray() + DataFrame("next").toByteArray();
    EXPECT_EQ(DataFrame::readWholeFramesFrom(&buffer, kMax, &log).data(), payload);
    EXPECT_EQ(buffer, DataFrame("next").toByteArray());
    EXPECT_EQ(DataFrame::readWholeFramesFrom(&buffer, kMax, &log).data(), QByteArray("next"));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(DataFrameTest, WrongChecksumDropsExactlyThatFrame)
{
    QByteArray buffer = header(3, 96355) + "abc" + DataFrame("next").toByteArray();
    LogCapture log;
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { QStringLiteral("Wrong checksum: 96354 , while 96355 expected") });
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), QByteArray("next"));
}

} // namespace
