#pragma once

#include "LogCapture.h"
#include "TestPrinters.h"

#include <QMap>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <type_traits>

// One table row per byte form: bytes read through a codec into a value, its text, and the
// bytes the codec writes of it again; or a refusal, which must leave the target alone.
namespace codec_testing {

template <typename T> QString textOf(const T& value);

template <typename T> QString textOfElements(const T& elements)
{
    QStringList texts;
    for (const auto& element : elements) {
        texts.append(textOf(element));
    }
    return QLatin1Char('{') + texts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

template <typename K, typename V> QString textOfMap(const QMap<K, V>& map)
{
    QStringList texts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        texts.append(QString::number(it.key()) + QLatin1Char(':') + textOf(it.value()));
    }
    return QLatin1Char('{') + texts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

template <typename T> QString textOf(const T& value)
{
    if constexpr (requires { value.toString(); }) {
        return value.toString();
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return QString::fromLatin1(value.toHex());
    } else if constexpr (std::is_arithmetic_v<T>) {
        return QString::number(value);
    } else if constexpr (requires { value.name(); }) {
        return value.name();
    } else if constexpr (requires {
                             value.roomId();
                             value.properties();
                         }) {
        // A user-to-room relation.
        return QStringLiteral("%1:%2:%3").arg(value.userId()).arg(value.roomId()).arg(value.properties().toString());
    } else if constexpr (requires { value.firstEntityId(); }) {
        // A page.
        return QStringLiteral("%1-%2:%3")
            .arg(value.firstEntityId())
            .arg(value.lastEntityId())
            .arg(QString::fromLatin1(value.checksum().toHex()));
    } else if constexpr (requires { value.keys(); }) {
        return textOfMap(value);
    } else {
        return textOfElements(value);
    }
}

struct Outcome {
    bool isRead = false;
    // On a refusal: whether the target kept its value.
    bool isTargetUntouched = true;
    QString text;
    QByteArray written;
    QStringList log;
};

// Reads with Codec::fromByteArray into T and writes back with Codec::toByteArray.
template <typename Codec, typename T> Outcome run(const QByteArray& bytes)
{
    LogCapture log;
    T value {};
    const QString before = textOf(value);
    Outcome outcome;
    outcome.isRead = Codec::fromByteArray(bytes, &value);
    outcome.text = textOf(value);
    if (outcome.isRead) {
        outcome.written = Codec::toByteArray(value);
    } else {
        outcome.isTargetUntouched = outcome.text == before;
    }
    outcome.log = log.texts(QtCriticalMsg);
    return outcome;
}

struct Case {
    const char* what;
    Outcome (*read)(const QByteArray&);
    QByteArray bytes;
    QString text; // empty: refused
    QStringList log = {};
    // What is written back when it differs from what was read.
    std::optional<QByteArray> written = std::nullopt;
};

inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

inline void check(const Case& c)
{
    const Outcome outcome = c.read(c.bytes);
    EXPECT_EQ(outcome.log, c.log);
    if (c.text.isEmpty()) {
        EXPECT_FALSE(outcome.isRead);
        EXPECT_TRUE(outcome.isTargetUntouched);
        return;
    }
    ASSERT_TRUE(outcome.isRead);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.written, c.written.value_or(c.bytes));
}

} // namespace codec_testing
