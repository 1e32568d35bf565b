// A publisher in a process of its own, for the test that kills it:
//   mqtt_publisher_child URL OUTBOX HOST
// publishes one exchange of line "north" device 5 and waits to be killed.
#include <unistd.h>

#include <iostream>

#include "mqtt_publisher.h"

namespace {

class NoWrites final : public velmar::serve::PointWriter {
public:
    void requestWrite(const velmar::serve::WriteRequest&) override {}
    void refuseWrite(const velmar::serve::WriteRequest&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: mqtt_publisher_child URL OUTBOX HOST\n";
        return 2;
    }
    velmar::serve::mqtt::MqttOptions options;
    options.url = argv[1];
    options.outbox = argv[2];
    options.hostName = argv[3];
    NoWrites writer;
    std::string error;
    auto publisher = velmar::serve::mqtt::startMqttPublisher(options, writer, error);
    if (!publisher) {
        std::cerr << error << '\n';
        return 1;
    }
    velmar::serve::ExchangeEvent event;
    event.line = "north";
    event.address = 5;
    event.values.assign(16, 7);
    event.points = {0};
    publisher->exchanged(event);
    for (;;) ::pause();
}
