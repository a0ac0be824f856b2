#pragma once

#include "ExecutionMonitor.h"

namespace network_message_processor_impl {

// The response a thread-pool task builds, built under the execution monitor like any other
// thread's work; null when building failed, so that the waiting handler still hears back.
template <typename Response, typename Build> Response* buildMonitoredResponse(const Build& build)
{
    Response* response = nullptr;
    ExecutionMonitor::execute([&response, &build] { response = build(); });
    return response;
}

} // namespace network_message_processor_impl
