// The form and the engine stand side by side: neither may use the other.
#include "engine/Reader.h"
#include "screen/Fine.h"
