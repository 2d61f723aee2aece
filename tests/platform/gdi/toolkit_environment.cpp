// Starts the toolkit's application object for the whole test program (text needs it), on the
// offscreen platform unless the environment chose one.
#include <gtest/gtest.h>
#include <QGuiApplication>

#include <string>

#include <memory>

namespace {

class ToolkitEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "gdi_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
