// A fresh temporary encyclopedia folder and a handle selected on it, for the
// tests of the stored-file and identity routines.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "globals.h"
#include "kvdbio/handle.h"

namespace kvtest {

class EncyFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ency_ = root_ + "/ency/";
    std::filesystem::create_directories(ency_);
    handle_ = new EncyclopediaHandle();
    std::memset(handle_, 0, sizeof(*handle_));
    std::snprintf(handle_->encyPath, sizeof(handle_->encyPath), "%s", ency_.c_str());
    saved_global_ = kvdbio::g_global;
    kvdbio::g_global = handle_;
  }
  void TearDown() override {
    kvdbio::g_global = saved_global_;
    delete handle_;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::string root_;
  std::string ency_;  // ends in '/'
  EncyclopediaHandle* handle_ = nullptr;
  EncyclopediaHandle* saved_global_ = nullptr;
};

}  // namespace kvtest

#include <vector>

#include "kvui/ui.h"

namespace kvtest {

// Keeps every message box text and answers OK.
class BoxRecorder : public kvui::Sink {
 public:
  BoxRecorder() { previous_ = kvui::set_sink(this); }
  ~BoxRecorder() override { kvui::set_sink(previous_); }
  int message_box(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::vector<std::string> texts;

 private:
  kvui::Sink* previous_ = nullptr;
};

}  // namespace kvtest
