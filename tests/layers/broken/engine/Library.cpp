// The installer's code has no hosted runtime to include.
#include <stdint.h>
#include <string>
