// A lower layer that reaches up: the check must refuse it.
#include "base/Fine.h"
#include "form/Field.h"
