// Makes the dissector's Lua file from its template: the line that names
// @VELMAR_STATUS_TEXTS@ becomes the statuses a record may carry (success, the brains' errors
// and the driver's statuses, as velmarnrd.h lists them), each with velmarerr's text.
//   status_texts_lua TEMPLATE OUTPUT
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <velmar/err/status_table.h>

#include "velmarnrd.h"

namespace {

constexpr std::string_view kPlaceholder = "@VELMAR_STATUS_TEXTS@";

#define VELMAR_STATUS_CODE(name, code, text) (code),
constexpr int kCodes[] = {0, VELMARNRD_BRAIN_ERROR_LIST(VELMAR_STATUS_CODE) VELMARNRD_STATUS_LIST(VELMAR_STATUS_CODE)};
#undef VELMAR_STATUS_CODE

// A Lua string literal of `text`.
std::string luaString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: status_texts_lua TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "status_texts_lua: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::string text;
    bool replaced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find(kPlaceholder) == std::string::npos) {
            text += line + '\n';
            continue;
        }
        for (const int code : kCodes)
            text += "    [" + std::to_string(code) + "] = " + luaString(velmarerr::statusWords(code)) + ",\n";
        replaced = true;
    }
    if (!replaced) {
        std::cerr << "status_texts_lua: " << argv[1] << " has no line " << kPlaceholder << '\n';
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
        std::cerr << "status_texts_lua: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
