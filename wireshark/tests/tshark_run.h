// tshark with our dissector loaded, as the tests run it: on a capture file, printing the
// fields asked for, one line a packet.
#pragma once

#include <string>
#include <vector>

namespace velmar::wireshark::test {

// Whether tshark is here to run; the tests that need it skip without it.
bool haveTshark();

// The lines tshark prints for `capture` with `-T fields` and each of `fields` (`-e`), tab
// between the fields and ',' between a field's values, after two passes (so that links to
// later packets are known); `filter` (-Y) selects the packets when not empty. An empty list,
// with the reason in `error`, when tshark failed.
std::vector<std::string> tsharkFields(const std::string& capture, const std::vector<std::string>& fields,
                                      const std::string& filter, std::string& error);

}  // namespace velmar::wireshark::test
