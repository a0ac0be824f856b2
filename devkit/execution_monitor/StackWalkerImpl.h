#pragma once

#include "StackFrame.h"

#include <QList>

class QString;

namespace execution_monitor_impl {

class StackWalkerImpl {
public:
    virtual ~StackWalkerImpl();

    // At most maximum frames, innermost first, after dropping the first skip ones.
    virtual QList<StackFrame> walk(int skip, int maximum) = 0;

    // The frames' texts joined by "\n"; no frames give an empty text.
    QString callStackText(int skip, int maximum);
    static QString framesText(const QList<StackFrame>& frames);
};

} // namespace execution_monitor_impl
