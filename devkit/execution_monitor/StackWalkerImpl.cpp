#include "StackWalkerImpl.h"

#include <QStringList>

namespace execution_monitor_impl {

StackWalkerImpl::~StackWalkerImpl() = default;

QString StackWalkerImpl::callStackText(int skip, int maximum)
{
    QStringList lines;
    for (const StackFrame& frame : walk(skip, maximum)) {
        lines.append(frame.toString());
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace execution_monitor_impl
