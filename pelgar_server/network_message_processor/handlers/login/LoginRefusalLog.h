#pragma once

class LogRateLimiter;
class QString;

namespace network_message_processor_impl {

// Logs "Login refused: " and the reason as a warning when the limiter lets it pass: any client
// may provoke a refusal as often as it likes, and the log must not grow with it.
void warnLoginRefused(LogRateLimiter& limiter, const QString& reason);

} // namespace network_message_processor_impl
