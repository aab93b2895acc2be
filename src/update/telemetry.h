#pragma once
// Anonymous usage events posted to the service server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// The event name as sent: trimmed, lower-cased, cut to its first 64 bytes, only a-z, 0-9, "_",
// "." and "-" kept, "_", "." and "-" trimmed at both ends. May come out empty.
std::string sanitizeTelemetryEventName(std::string_view name);

// The JSON body of one event: "event", "app_version", "success" when given, "count" when above 0.
std::string telemetryEventPayload(const std::string& event, std::optional<bool> success, int64_t count);

// Posts one event on a task of its own and returns at once; nothing is reported back, logged or
// retried. A name that cleans to nothing sends nothing; a negative count is sent as none. When
// too many events are still on their way, or no task can be started, the event is dropped.
void sendTelemetryEvent(std::string_view name, std::optional<bool> success, int64_t count);

}  // namespace zv
