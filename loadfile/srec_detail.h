// Reader internals shared by the loadfile sources.
#pragma once

#include <cstddef>

#include "loadfile/srec.h"

namespace mrx::detail {

// sr2s for a line of length characters known to hold no NUL.
int sr2s_no_nul(const char* line, size_t length, rec_t& rec, AddressWindow window);

}  // namespace mrx::detail
