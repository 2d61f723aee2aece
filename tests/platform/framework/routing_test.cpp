// Command routing (view, document, frame, application), update handlers, the menu bar built
// from the menu resource, and the accelerators.
#include "tests/platform/framework/framework_fixtures.h"

#include "platform/window/qt_bridge.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

using namespace fwtest;

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    CSingleDocTemplate* t = App().AddTestTemplate();
    ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
    frame = t->GetFrame();
    ASSERT_NE(frame, nullptr);
    Log().clear();
  }
  void TearDown() override { ResetAll(); }

  QMenu* Popup(const QString& title) {
    QMenuBar* bar = platform::window::WindowMenuBar(frame->m_hWnd);
    if (bar == nullptr) return nullptr;
    for (QAction* a : bar->actions()) {
      if (a->menu() != nullptr && a->text() == title) return a->menu();
    }
    return nullptr;
  }
  static QAction* Item(QMenu* menu, const QString& textStart) {
    for (QAction* a : menu->actions()) {
      if (a->text().startsWith(textStart)) return a;
    }
    return nullptr;
  }

  CFrameWnd* frame = nullptr;
};

TEST_F(RoutingTest, CommandGoesToTheFirstTargetOnTheRoute) {
  struct Case {
    UINT id;
    const char* expected;
  };
  const Case cases[] = {
      {ID_VDFA, "view:40001"},  // view before document, frame and application
      {ID_DFA, "doc:40002"},    // document before frame and application
      {ID_FA, "frame:40003"},   // frame before application
      {ID_A, "app:40004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Log().clear();
    EXPECT_TRUE(frame->ExecuteCommand(c.id));
    EXPECT_EQ(Log(), std::vector<std::string>{c.expected});
  }
}

TEST_F(RoutingTest, UpdateHandlersDecideEnabledAndChecked) {
  struct Case {
    UINT id;
    bool enabled;
    int checked;
    const char* ran;  // what ExecuteCommand runs ("" for nothing)
  };
  const Case cases[] = {
      {ID_NO_HANDLER, false, 0, ""},                // no handler anywhere: disabled
      {ID_COMMAND_ONLY, true, 0, "frame:40011"},    // a command handler, no update handler
      {ID_DISABLED, false, 0, ""},                  // the update handler disables it
      {ID_CHECKED, true, 1, "doc:40013"},           // checked, enabled through its handler
      {ID_SILENT_UPDATE, true, 0, "doc:40014"},     // a silent update handler: the handler decides
      {ID_SILENT_NO_CMD, false, 0, ""},             // a silent update handler and no command
      {ID_VIEW_UPDATE_WINS, true, 0, "doc:40016"},  // the view's update handler comes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Log().clear();
    int checked = -1;
    EXPECT_EQ(frame->IsCommandEnabled(c.id, &checked) != FALSE, c.enabled);
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(frame->ExecuteCommand(c.id) != FALSE, c.enabled);
    const std::vector<std::string> expected = *c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{};
    EXPECT_EQ(Log(), expected);
  }
}

TEST_F(RoutingTest, WmCommandToTheFrameIsNotRunWhenDisabled) {
  frame->SendMessage(WM_COMMAND, ID_DISABLED, 0);
  frame->SendMessage(WM_COMMAND, ID_CHECKED, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"doc:40013"});
}

TEST_F(RoutingTest, MenuBarFollowsTheResourceAndTheUpdateHandlers) {
  QMenu* edit = Popup(QStringLiteral("&Edit"));
  ASSERT_NE(edit, nullptr);
  emit edit->aboutToShow();
  QAction* checked = Item(edit, QStringLiteral("&Checked"));
  QAction* disabled = Item(edit, QStringLiteral("&Disabled"));
  QAction* none = Item(edit, QStringLiteral("&No handler"));
  ASSERT_TRUE(checked && disabled && none);
  EXPECT_TRUE(checked->isEnabled());
  EXPECT_TRUE(checked->isCheckable());
  EXPECT_TRUE(checked->isChecked());
  EXPECT_FALSE(disabled->isEnabled());
  EXPECT_FALSE(none->isEnabled());
  EXPECT_FALSE(none->isChecked());
  // The shortcut text is shown in the menu, but the key belongs to the accelerator table only.
  EXPECT_EQ(checked->text(), QStringLiteral("&Checked\tCtrl+K"));
  EXPECT_TRUE(checked->shortcut().isEmpty());

  // A nested popup is updated when it opens.
  QAction* more = Item(edit, QStringLiteral("&More"));
  ASSERT_TRUE(more && more->menu());
  emit more->menu()->aboutToShow();
  EXPECT_TRUE(Item(more->menu(), QStringLiteral("&Silent"))->isEnabled());
  QAction* renamed = Item(more->menu(), QStringLiteral("&Renamed"));
  ASSERT_NE(renamed, nullptr) << "SetText renames the item";
  EXPECT_FALSE(renamed->isEnabled()) << "it has no command handler";

  // Choosing an item runs its command once the menu has closed.
  checked->trigger();
  EXPECT_TRUE(Log().empty());
  platform::window::PumpMessages(0);
  EXPECT_EQ(Log(), std::vector<std::string>{"doc:40013"});
}

// A filled popup: its items come from the view each time before it opens, one range update
// handler checks one of them as a radio choice and greys another, and one range command handler
// runs for each with its own id.
TEST_F(RoutingTest, FilledPopupTakesItsItemsAnewEachTimeItOpens) {
  QMenu* pick = Popup(QStringLiteral("&Pick"));
  ASSERT_NE(pick, nullptr);
  auto texts = [&] {
    std::vector<std::string> out;
    for (QAction* a : pick->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  };

  TestView::s_choices = {"&One", "&Two", "&Three", "-", "&Last"};
  TestView::s_picked = ID_CHOICE_FIRST + 1;
  TestView::s_greyed = ID_CHOICE_FIRST + 2;
  emit pick->aboutToShow();
  EXPECT_EQ(texts(), TestView::s_choices) << "the placeholder item of the resource is not shown";
  struct Expect {
    const char* text;
    bool enabled;
    bool checked;
  };
  const Expect expected[] = {
      {"&One", true, false}, {"&Two", true, true}, {"&Three", false, false}, {"&Last", true, false}};
  for (const Expect& e : expected) {
    QAction* a = Item(pick, QString::fromUtf8(e.text));
    ASSERT_NE(a, nullptr) << e.text;
    EXPECT_EQ(a->isEnabled(), e.enabled) << e.text;
    EXPECT_EQ(a->isChecked(), e.checked) << e.text;
    EXPECT_TRUE(a->isCheckable()) << e.text;
    ASSERT_NE(a->actionGroup(), nullptr) << e.text << " is a radio item";
    EXPECT_TRUE(a->actionGroup()->isExclusive());
  }

  // Opened again with other entries: the old items are gone, the check follows the handler.
  TestView::s_choices = {"&Four", "&Five"};
  TestView::s_picked = ID_CHOICE_FIRST;
  TestView::s_greyed = 0;
  emit pick->aboutToShow();
  EXPECT_EQ(texts(), TestView::s_choices);
  EXPECT_TRUE(Item(pick, QStringLiteral("&Four"))->isChecked());
  EXPECT_FALSE(Item(pick, QStringLiteral("&Five"))->isChecked());

  // Each item runs the range handler with its own id once the menu has closed.
  Item(pick, QStringLiteral("&Five"))->trigger();
  platform::window::PumpMessages(0);
  EXPECT_EQ(Log(), std::vector<std::string>{"view:choice:" + std::to_string(ID_CHOICE_FIRST + 1)});

  // The range ends at its last id; a greyed id of the range is not run.
  Log().clear();
  TestView::s_greyed = ID_CHOICE_FIRST + 3;
  frame->SendMessage(WM_COMMAND, ID_CHOICE_LAST, 0);
  frame->SendMessage(WM_COMMAND, ID_CHOICE_LAST + 1, 0);
  frame->SendMessage(WM_COMMAND, ID_CHOICE_FIRST + 3, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"view:choice:" + std::to_string(ID_CHOICE_LAST)});
  EXPECT_FALSE(frame->IsCommandEnabled(ID_CHOICE_LAST + 1));
}

TEST_F(RoutingTest, AcceleratorsRunOnlyEnabledCommands) {
  QWidget* widget = platform::window::WidgetForWindow(frame->m_hWnd);
  ASSERT_NE(widget, nullptr);
  frame->ShowWindow(SW_SHOW);
  widget->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
  QTest::keyClick(widget, Qt::Key_K, Qt::ControlModifier);      // enabled
  QTest::keyClick(widget, Qt::Key_D, Qt::ControlModifier);      // disabled by its update handler
  QTest::keyClick(widget, Qt::Key_Backspace, Qt::AltModifier);  // no handler
  QTest::keyClick(widget, Qt::Key_Insert, Qt::ShiftModifier);   // enabled
  platform::window::PumpMessages(0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"doc:40013", "frame:40011"}));
}

TEST_F(RoutingTest, RecentFileItemsReplaceThePlaceholder) {
  App().LoadStdProfileSettings(4);
  QMenu* file = Popup(QStringLiteral("&File"));
  ASSERT_NE(file, nullptr);
  emit file->aboutToShow();
  QAction* placeholder = Item(file, QStringLiteral("Recent File"));
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_FALSE(placeholder->isEnabled());

  const std::string a = g_configDir + "/first&one.fw";
  const std::string b = g_configDir + "/second.fw";
  for (const std::string& path : {a, b}) {
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
  }
  App().AddToRecentFileList(a.c_str());
  App().AddToRecentFileList(b.c_str());
  emit file->aboutToShow();
  EXPECT_FALSE(placeholder->isVisible());
  QAction* first = Item(file, QStringLiteral("&1 "));
  QAction* second = Item(file, QStringLiteral("&2 "));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->text().toStdString(), "&1 " + b);
  EXPECT_EQ(second->text(),
            QStringLiteral("&2 ") + QString::fromStdString(g_configDir) + QStringLiteral("/first&&one.fw"));
  EXPECT_TRUE(second->isEnabled());

  // Choosing an entry opens that file; it becomes the first entry.
  second->trigger();
  platform::window::PumpMessages(0);
  EXPECT_EQ(TestDoc::s_openCount, 1);
  EXPECT_EQ(frame->GetActiveDocument()->GetPathName().str(), a);
  EXPECT_EQ(App().RecentFiles(), (std::vector<std::string>{a, b}));
  emit file->aboutToShow();
  EXPECT_EQ(Item(file, QStringLiteral("&1 "))->text(),
            QStringLiteral("&1 ") + QString::fromStdString(g_configDir) + QStringLiteral("/first&&one.fw"));
}

// A path with a tab and one of 3,000 characters: the menu shows them safely and short, the
// list keeps them as they are, and choosing the short entry opens the full path.
TEST_F(RoutingTest, RecentFileItemsShowHostilePathsSafelyAndOpenTheFullPath) {
  App().LoadStdProfileSettings(4);
  QMenu* file = Popup(QStringLiteral("&File"));
  ASSERT_NE(file, nullptr);
  const std::string tabbed = g_configDir + "/a\tb.fw";
  std::string deep = g_configDir;
  while (deep.size() < 2990) deep += "/level";
  const std::string longPath = deep + "/deep.fw";
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  for (const std::string& path : {tabbed, longPath}) {
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    App().AddToRecentFileList(path.c_str());
  }
  emit file->aboutToShow();
  QAction* first = Item(file, QStringLiteral("&1 "));
  QAction* second = Item(file, QStringLiteral("&2 "));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->text().endsWith(QStringLiteral("/\u2026/deep.fw"))) << first->text().toStdString();
  EXPECT_LE(first->text().size(), 3 + 60);
  EXPECT_FALSE(second->text().contains(QLatin1Char('\t'))) << "a tab would start the shortcut column";
  EXPECT_TRUE(second->text().endsWith(QStringLiteral("/a\uFFFDb.fw"))) << second->text().toStdString();
  EXPECT_EQ(App().RecentFiles(), (std::vector<std::string>{longPath, tabbed})) << "the stored list is unchanged";
  first->trigger();
  platform::window::PumpMessages(0);
  EXPECT_EQ(frame->GetActiveDocument()->GetPathName().str(), longPath);
}

}  // namespace
