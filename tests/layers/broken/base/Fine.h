// What the layers allow passes.
#pragma once

#include "platform/Platform.h"

#include <stddef.h>
