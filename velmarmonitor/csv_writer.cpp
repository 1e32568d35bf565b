/*
 * Builds CSV text by appending to the caller's string: appendCsvRow joins the fields with commas,
 * quoting each one through appendCsvField, and then ends the row.
 */
#include "csv_writer.h"

namespace velmar::monitor {

void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        // A quote inside the field is written twice, so a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void appendCsvRow(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        appendCsvField(out, fields[i]);
    }
    out += "\r\n";
}

}  // namespace velmar::monitor
