/*
 * Defines the shared InstallState record; its starting values come from InstallRecord's
 * initializers.
 */
#include "base/InstallState.h"

InstallRecord InstallState;
