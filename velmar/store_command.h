// `velmar store`: the port store listed as velmarport's views show it, exported to a
// document, imported from one (all or nothing), and checked.
#pragma once

#include <iosfwd>
#include <string>

namespace velmar::cli {

int storeList(bool simple, std::ostream& out, std::ostream& err);
// FILE "-" is standard output / input.
int storeExport(const std::string& file, std::ostream& out, std::ostream& err);
int storeImport(const std::string& file, bool replaceAll, std::istream& in, std::ostream& out, std::ostream& err);
int storeCheck(std::ostream& out, std::ostream& err);

}  // namespace velmar::cli
