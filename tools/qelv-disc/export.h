// qelv-disc export: a disc written to a standard ISO 9660 image that any
// system reads without this program (export/iso_export.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// qelv-disc export [--versions] [--as-of YYYY-MM-DD] VOLUME OUT.iso, given
// the words after "export": 0 when every version went in, 1 when one was
// left out or the image could not be made (each named), 2 for words it does
// not take.
int exportDisc(int argc, char** argv);

// The name as a terminal may show it (main.cpp): control characters and
// bytes that are not UTF-8 as \xHH.
std::string printable(std::string_view name);
// A count of bytes as "3.2 GB" (main.cpp).
std::string bytesFigure(std::uint64_t bytes);
// True when the path is a regular file; else says why (main.cpp).
bool isImageFile(const std::string& image);
