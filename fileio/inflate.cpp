// Placeholder until the Deflate decoder lands.
#include "fileio/inflate.h"

int32_t inflate_data(const uint8_t*, const uint8_t*, uint8_t*, uint32_t) { return 0; }
