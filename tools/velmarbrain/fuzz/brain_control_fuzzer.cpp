// libFuzzer target for the brain's control requests, as any process of the user may send
// anything: each line of the input is a request to one brain, in turn. No crash, no read out
// of bounds; every answer is one JSON object on one line with "ok", and a refused request
// changes neither the points nor the faults.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "control_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmarbrain::Brain brain;
    const velmarbrain::BrainIdentity identity{"/dev/pts/1", 1};
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        const std::size_t faultsBefore = brain.faultQueue().pending().size();
        const auto pointsBefore = brain.pointsAt(5);
        const std::string answer = velmarbrain::answerRequest(line, brain, identity);
        if (answer.empty() || answer.back() != '\n' || answer.find('\n') != answer.size() - 1) std::abort();
        const nlohmann::json parsed = nlohmann::json::parse(answer);
        if (!parsed.is_object() || !parsed.contains("ok")) std::abort();
        if (parsed["ok"] == false &&
            (brain.faultQueue().pending().size() != faultsBefore || brain.pointsAt(5) != pointsBefore))
            std::abort();
    }
    return 0;
}
