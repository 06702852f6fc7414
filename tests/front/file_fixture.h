// A fresh temporary encyclopedia folder and a handle selected on it, for the
// tests of the stored-file and identity routines.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "box_recorder.h"
#include "front_fixture.h"
#include "globals.h"
#include "kvdbio/handle.h"

namespace kvtest {

class EncyFolderTest : public FrontTest {
 protected:
  EncyFolderTest() : FrontTest("files") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FrontTest::SetUp());
    ency_ = MakeFolder("ency");
    handle_ = new EncyclopediaHandle();
    std::memset(handle_, 0, sizeof(*handle_));
    std::snprintf(handle_->encyPath, sizeof(handle_->encyPath), "%s", ency_.c_str());
    kvdbio::g_global = handle_;
  }
  void TearDown() override {
    FrontTest::TearDown();
    delete handle_;
  }

  static void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string ency_;  // ends in '/'
  EncyclopediaHandle* handle_ = nullptr;
};

}  // namespace kvtest
