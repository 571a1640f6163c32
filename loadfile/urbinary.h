// The urbinary files: parts of a boot-loader image as C arrays of 32-bit
// words, for building other firmware.
#pragma once

#include <string>

#include "loadfile/image.h"

namespace mrx {

// Contents of ub_0.c (part 0: image words 0 to 0xFFF) or ub_1.c (part 1:
// image words 0x3000 to 0x7FFF): the array head, 16 "0x%08x," words per line,
// an empty line and "};", every line ended by a CR alone and no line end
// after "};". The image must hold at least 0x20000 bytes.
std::string urbinary_text(const Image& image, int part);

}  // namespace mrx
