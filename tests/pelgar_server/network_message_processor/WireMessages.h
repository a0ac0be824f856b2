#pragma once

#include "ArgList.h"

#include <gtest/gtest.h>

#include <functional>

namespace wire_messages {

// A message as the wire gives it: the items written, read by the message's own reader (the
// second series has no constructors). A request's id comes first.
template <typename M> M fromWire(const std::function<void(ArgList&)>& writeItems)
{
    ArgList args;
    writeItems(args);
    const M message = M::fromArgs(args);
    EXPECT_FALSE(message.isNull()) << M().toString().toStdString();
    return message;
}

template <typename M> M requestFromWire(qint32 requestId, const std::function<void(ArgList&)>& writeItems)
{
    return fromWire<M>([&](ArgList& args) {
        args.appendInt32(requestId);
        writeItems(args);
    });
}

} // namespace wire_messages
