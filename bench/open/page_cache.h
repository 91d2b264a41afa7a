// How much of a file the kernel's page cache holds, so a figure said to be
// taken with a warm cache can show it was.
#pragma once

#include <string>

// 0 to 1, or -1 when it cannot be told.
double page_cache_resident(const std::string &path);
