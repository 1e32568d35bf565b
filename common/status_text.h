// A driver status as text, through velmarerr, and the status line the main windows show.
#pragma once

#include <QString>

#include <cstdint>

namespace velmar {

// The library's text for `code`: at most 256 characters, kept by the length the library
// reports (length - 1 characters, clamped to 0..256, whatever the library wrote there).
QString StatusText(const int16_t& code);

// As StatusText, but codes -8 to -1, errors a brain reports, read "Error from Tavix
// brain" without asking the library.
QString TavixError(const int16_t& code);

// The status, shown as a number, three blanks, then its text.
QString statusLine(int16_t status, const QString& text);

}  // namespace velmar
