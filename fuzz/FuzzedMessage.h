#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// The first steps of a target that fuzzes a message reader: the readers' log lines for bad
// input are dropped, and a message that reads must not be null.
namespace fuzzed_message {

inline void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Ends the run as a finding, naming the target and what it found, when the condition fails.
inline void require(bool condition, const char* target, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s: %s\n", target, what);
        std::abort();
    }
}

template <typename Message> [[noreturn]] void fail(const char* what, const Message& message)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(message.toString()));
    std::abort();
}

// The message of the payload, as Message::createFromByteArray reads it; null when it does not.
template <typename Message> std::unique_ptr<Message> read(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler(&ignoreMessages);
        return true;
    }();
    Q_UNUSED(quiet);
    const QByteArray payload(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<Message> message(Message::createFromByteArray(payload));
    if (message && message->isNull()) {
        fail("the reader returned a null message", *message);
    }
    return message;
}

} // namespace fuzzed_message
