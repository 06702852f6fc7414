// What the schema tests share: a fresh folder for script files, a handle whose
// control block names the dialect, and the message boxes shown, kept.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kvadoio/control_block.h"
#include "kvdbio/handle.h"
#include "kvui/ui.h"
#include "schema/script_file.h"

namespace kvadoio::testing_support {

// Answers IDOK at once, so the code under test goes on without a user, and drops the window and
// the caption. Both vectors get one entry per box, so the same index in each describes the same
// box.
class BoxSink : public kvui::Sink {
 public:
  int message_box(HWND, const std::string& text, const std::string&, UINT type) override {
    texts.push_back(text);
    types.push_back(type);
    return IDOK;
  }
  std::vector<std::string> texts;
  std::vector<UINT> types;
};

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/kv-schema-XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable string and
    // holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    handle_ = std::make_unique<EncyclopediaHandle>();
    cb_ = std::make_unique<ControlBlock>();
    handle_->controlBlock = cb_.get();
    UseDialect(1);
    ASSERT_TRUE(SetScriptPath(handle_.get(), ScriptPath()));
    previous_sink_ = kvui::set_sink(&boxes_);
  }
  void TearDown() override {
    // The sink goes back before boxes_ is destroyed with the fixture, or the UI layer would keep a
    // pointer to a dead object.
    kvui::set_sink(previous_sink_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void UseDialect(int serverKind) { cb_->ServerKind = serverKind; }
  std::string ScriptPath() const { return root_ + "/script.sql"; }
  // Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string, the
  // same as an empty file.
  std::string Script() const {
    std::ifstream in(ScriptPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  EncyclopediaHandle* handle() { return handle_.get(); }

  std::string root_;
  BoxSink boxes_;

 private:
  std::unique_ptr<EncyclopediaHandle> handle_;
  std::unique_ptr<ControlBlock> cb_;
  kvui::Sink* previous_sink_ = nullptr;
};

}  // namespace kvadoio::testing_support
