// The MQTT publisher of `velmar serve`: a ServeSink that publishes the polled points and
// the devices' statuses by exception (when they change, and again every --mqtt-refresh),
// each device's statistics and each write's result to a broker (docs/serve.md, "MQTT"),
// and hands the writes asked on the set topics of writable devices to the service, or its
// refusal of them (retained, not a number), which the service tells every sink.
//
// exchanged() and wrote() only copy the event into a bounded queue in memory. One thread
// of the publisher's own turns events into messages, puts them in the outbox (on disk) and
// sends them with QoS 1, a window of them in flight, oldest first; a message leaves the
// outbox when the broker acknowledged it. A lost connection is made again (after 0.1 s,
// doubling up to 5 s) and sending starts again at the oldest message not acknowledged: a
// message may arrive twice, never out of order, and none is lost unless the outbox was
// full (the oldest are dropped and counted on PREFIX/HOST/outbox).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mqtt_options.h"
#include "serve_events.h"

namespace velmar::serve::mqtt {

// What the publisher says of its connection ("connected to ...", "the broker refused the
// connection: ...", "the outbox cannot be written: ..."), one line each, when it changes.
using MqttLog = std::function<void(const std::string& line)>;

// The publisher of checked `options`, connecting in the background, its log on standard
// error ("velmar serve: mqtt: ..."). None, with the reason in `error`, when the password
// file, the outbox or the TLS files cannot be used.
std::unique_ptr<ServeSink> startMqttPublisher(const MqttOptions& options, PointWriter& writer, std::string& error);
std::unique_ptr<ServeSink> startMqttPublisher(const MqttOptions& options, PointWriter& writer, std::string& error,
                                              MqttLog log);

// Whether the publisher `sink` (made by startMqttPublisher) is connected to its broker now,
// and how many messages wait in its outbox: for tests and status displays.
bool mqttConnected(const ServeSink& sink);
std::size_t mqttQueued(const ServeSink& sink);
// How many topics the publisher keeps a sequence number for: for tests.
std::size_t mqttTopicsKept(const ServeSink& sink);

}  // namespace velmar::serve::mqtt
