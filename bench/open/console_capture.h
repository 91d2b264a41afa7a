// What an open writes to the console, caught instead of shown, and what a
// terminal would still show of it once carriage returns have done their
// work.
#pragma once

#include <functional>
#include <string>

// Runs `work` with standard output going to a scratch file; returns the bytes
// it wrote there.
std::string capture_stdout(const std::function<void()> &work);

// The text left on screen after `bytes`: a carriage return sends the cursor
// back to the line start, later characters overwrite, blanks at a line end
// do not show.
std::string console_remains(const std::string &bytes);

// `bytes` with control characters written as escapes (\r, \n), for printing.
std::string visible(const std::string &bytes);
