// Comma-separated values as RFC 4180 writes them: a field that holds a comma, a double quote,
// a carriage return or a line feed is quoted, with its double quotes doubled; every row ends
// in CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::monitor {

void appendCsvField(std::string& out, std::string_view field);
void appendCsvRow(std::string& out, const std::vector<std::string>& fields);

}  // namespace velmar::monitor
