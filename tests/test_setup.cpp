// Every test runs with the start-up tables built, as the engine has them.
#include <gtest/gtest.h>
#include "uci.h"

namespace {
struct EngineTables : ::testing::Environment {
    void SetUp() override { engine_init(); }
};
const auto* const tables = ::testing::AddGlobalTestEnvironment(new EngineTables);
}  // namespace
