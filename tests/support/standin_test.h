#pragma once

// A test fixture with one stand-in server for the whole test suite, and a fresh folder per test.

#include "standin_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace veltor::testing {

class StandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_server = new standin::StandinServer;
    ASSERT_TRUE(s_server->start());
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

  // An empty folder named after the running test, made anew (the caller removes it).
  static std::filesystem::path freshFolder(const std::string& prefix) {
    const auto folder = std::filesystem::temp_directory_path() /
                        (prefix + "-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }

  static inline standin::StandinServer* s_server = nullptr;
};

}  // namespace veltor::testing
