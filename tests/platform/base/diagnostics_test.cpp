// The diagnostics facility: the line on standard error, the once-per-key form, the handler.
#include "platform/base/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::base::Report;
using platform::base::ReportOnce;
using platform::base::SetDiagnosticHandler;

// Takes the messages for as long as it lives, then puts the previous handler back.
class CapturedMessages {
 public:
  // The lambda holds this, so the object must stay at one address while its handler is installed;
  // that is why copying is deleted, which also rules out implicit moves.
  CapturedMessages() : m_previous(SetDiagnosticHandler([this](std::string_view m) { m_messages.emplace_back(m); })) {}
  // The body runs before the members are destroyed, so the handler is replaced while m_messages
  // still exists.
  ~CapturedMessages() { SetDiagnosticHandler(std::move(m_previous)); }
  CapturedMessages(const CapturedMessages&) = delete;
  CapturedMessages& operator=(const CapturedMessages&) = delete;
  const std::vector<std::string>& messages() const { return m_messages; }

 private:
  // Must stay declared before m_previous: members are built in declaration order, and initialising
  // m_previous installs the handler that writes here.
  std::vector<std::string> m_messages;
  platform::base::DiagnosticHandler m_previous;
};

TEST(Diagnostics, ALineOnStandardErrorStartsWithTheProgramsName) {
  testing::internal::CaptureStderr();
  Report("capture device \"/dev/video9\" does not exist");
  Report("");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tavreltest: capture device \"/dev/video9\" does not exist\ntavreltest: \n");
}

TEST(Diagnostics, OncePerKeyWhateverTheMessage) {
  CapturedMessages captured;
  // Round 0 adds "first a", "first b" and "plain"; rounds 1 and 2 add just "plain", giving the
  // five entries expected.
  for (int i = 0; i < 3; ++i) {
    ReportOnce("test-key-a", "first a");
    ReportOnce("test-key-a", "second a");  // the same key: never said, though the text differs
    ReportOnce("test-key-b", "first b");
    Report("plain");
  }
  // Built at run time, so its characters match the literal but its address does not; keys must
  // compare by content.
  ReportOnce(std::string("test-key-") + "a", "a built key is the same key");
  const std::vector<std::string> expected{"first a", "first b", "plain", "plain", "plain"};
  EXPECT_EQ(captured.messages(), expected);
}

TEST(Diagnostics, AHandlerTakesTheLinesAndStandardErrorComesBack) {
  testing::internal::CaptureStderr();
  {
    CapturedMessages captured;
    Report("to the handler");
    ReportOnce("test-key-handler", "once, to the handler");
    EXPECT_EQ(captured.messages(), (std::vector<std::string>{"to the handler", "once, to the handler"}));
  }
  Report("back on standard error");
  // The key was used up while the handler was installed, so changing handlers does not reset it.
  ReportOnce("test-key-handler", "already said");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tavreltest: back on standard error\n");
}

TEST(Diagnostics, AHandlerMayReportInTurn) {
  std::vector<std::string> seen;
  auto previous = SetDiagnosticHandler([&](std::string_view m) {
    seen.emplace_back(m);
    // "inner" fails this test, so the nesting stops after one level. Storing before reporting puts
    // "outer" first.
    if (m == "outer") Report("inner");
  });
  Report("outer");
  // The handler refers to the local seen, so it must be removed before the test returns.
  SetDiagnosticHandler(std::move(previous));
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
