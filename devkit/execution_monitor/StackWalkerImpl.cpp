/*
 * Turns stack frames into text, one line per frame; callStackText adds the walk, while framesText
 * also serves frames collected elsewhere.
 */
#include "StackWalkerImpl.h"

#include <QStringList>

namespace execution_monitor_impl {

StackWalkerImpl::~StackWalkerImpl() = default;

QString StackWalkerImpl::callStackText(int skip, int maximum)
{
    return framesText(walk(skip, maximum));
}

QString StackWalkerImpl::framesText(const QList<StackFrame>& frames)
{
    QStringList lines;
    for (const StackFrame& frame : frames) {
        lines.append(frame.toString());
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace execution_monitor_impl
