/*
 * Defines the one record through which the stages share state.
 */
#include "flow/InstallState.h"

InstallRecord InstallState;
