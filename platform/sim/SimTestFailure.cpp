// The tests' simulated machine: a misuse it finds is a failure of the test that made it.
#include "platform/sim/SimMachine.h"

#include <gtest/gtest.h>

void SimReportFailure(const std::string& what) {
    ADD_FAILURE() << what;
}
