// Helpers shared by the test programs: a fresh store per test, and the store's invariant check.
#pragma once

#include <gtest/gtest.h>

#include <string>


// Allocates the store once per program and empties it before each test that uses it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// Empty when the store keeps every invariant (BrokenStoreInvariant, model/invariants.h) and what
// the tests' scenes keep besides: capacities in whole growth steps, logic operands that name
// items that exist; otherwise the first broken one.
std::string CheckStoreInvariants();

