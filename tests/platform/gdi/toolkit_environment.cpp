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
    m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  int m_argc = 1;
  char m_name[32] = "test_platform_gdi";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QGuiApplication> m_app;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
