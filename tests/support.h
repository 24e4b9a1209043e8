// Helpers shared by the test programs: a fresh store per test and a full invariant check.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Allocates the store once per program and empties it before each test that uses it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// Empty when the store keeps every invariant; otherwise the first broken one.
std::string CheckStoreInvariants();
