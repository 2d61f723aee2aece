// Documents and views, the single-document template, the caption, Save, the recent-file list in
// the settings, the command line and the whole start-up through RunApplication.
#include "platform/framework/atomic_file.h"
#include "platform/window/qt_bridge.h"
#include "tests/platform/framework/fifo_guard.h"
#include "tests/platform/framework/framework_fixtures.h"

#include <QIcon>
#include <QWidget>

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace fwtest;

// Drives the framework's document, template, frame and settings code through small test classes
// and checks window text, live-object counters and files on disk. The usual path is to add a
// template, open a document through it, then send menu commands to its frame as a user would.
// Hooks stand in for message boxes and file dialogs, so a test installs its answers before the
// command that asks. The fixture resets the shared application and counters around each of its
// tests, while the view test at the end does that itself. The start-up tests hand their own start
// code to the application and let RunApplication call it.
class DocumentTest : public ::testing::Test {
 protected:
  // The reset comes first so that whatever an earlier test left is gone. The hook then answers OK
  // to each box and records it; tests that need Yes, No or Cancel replace it with their own.
  void SetUp() override {
    ResetAll();
    platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
      boxes.push_back(call);
      return IDOK;
    });
  }
  void TearDown() override { ResetAll(); }

  // Null contents give just the path and create nothing, while "" creates an empty file. The
  // temporary stream closes at the end of its statement, so the bytes are on disk before the path
  // is returned. Tests share the directory, and a name used again overwrites the earlier file.
  std::string TempFile(const char* name, const char* contents = nullptr) {
    const std::string path = g_configDir + "/" + name;
    if (contents != nullptr) std::ofstream(path) << contents;
    return path;
  }

  // The boxes in the order they were shown. Hooks installed by single tests append here too, so a
  // test can tell a question from the error that follows it by its index.
  std::vector<platform::window::MessageBoxCall> boxes;
};

TEST_F(DocumentTest, UpdateAllViewsReachesEveryViewButTheSender) {
  TestDoc doc;
  auto* first = new TestView;
  auto* second = new TestView;
  doc.AddView(first);
  doc.AddView(second);
  // A null sender excludes nobody, so both counts go to 1. The next call names the first view as
  // sender: it stays at 1 and the second goes to 2.
  doc.UpdateAllViews(nullptr);
  EXPECT_EQ(first->m_updates, 1);
  EXPECT_EQ(second->m_updates, 1);
  doc.UpdateAllViews(first);
  EXPECT_EQ(first->m_updates, 1);
  EXPECT_EQ(second->m_updates, 2);
  EXPECT_EQ(second->m_lastSender, first);
  EXPECT_EQ(first->GetDocument(), &doc);
  delete first;  // a view going leaves its document
  EXPECT_EQ(doc.GetViews(), std::vector<CView*>{second});
  // Goes while doc is still alive, because a view leaving has to take itself off its document's
  // list.
  delete second;
}

TEST_F(DocumentTest, FirstOpenMakesDocumentFrameAndViewLaterNewReusesThem) {
  CSingleDocTemplate* t = App().AddTestTemplate();
  // A null path asks for a new document instead of a file.
  CDocument* doc = t->OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  CFrameWnd* frame = t->GetFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(App().m_pMainWnd, frame);
  EXPECT_EQ(App().GetMainWnd(), frame);
  EXPECT_EQ(TestDoc::s_newCount, 1);
  EXPECT_EQ(TestView::s_initialUpdates, 1);
  EXPECT_EQ(doc->GetTitle().str(), "Untitled");
  // The caption joins the document title with "FwTest", which is not the application name
  // "FwTestApp" that message boxes carry.
  EXPECT_EQ(::GetWindowTextString(frame->m_hWnd), "Untitled - FwTest");
  EXPECT_FALSE(frame->IsWindowVisible()) << "the template shows nothing yet";
  // An assertion, because the next check dereferences the widget.
  ASSERT_NE(platform::window::WidgetForWindow(frame->m_hWnd), nullptr);
  EXPECT_FALSE(platform::window::WidgetForWindow(frame->m_hWnd)->windowIcon().isNull())
      << "the icon of the resource id";

  // The view: a child of the frame with the pane id and a client edge, filling the client area.
  CView* view = frame->GetActiveView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetDocument(), doc);
  EXPECT_EQ(view->GetParentFrame(), frame);
  EXPECT_EQ(::GetWindowLongPtr(view->m_hWnd, GWLP_ID), static_cast<LONG_PTR>(AFX_IDW_PANE_FIRST));
  EXPECT_NE(::GetWindowLongPtr(view->m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  // A new size after creation shows that the view follows its frame and does not just keep its
  // first rectangle.
  frame->SetWindowPos(nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  RECT client{};
  RECT viewRect{};
  frame->GetClientRect(&client);
  view->GetWindowRect(&viewRect);
  // The client rectangle starts at 0,0, so right and bottom are its width and height. The view's
  // rectangle is in screen coordinates and has to be subtracted first.
  EXPECT_EQ(viewRect.right - viewRect.left, client.right);
  EXPECT_EQ(viewRect.bottom - viewRect.top, client.bottom);

  // A second New runs the document and view set-up again, so those counters reach 2, but the live
  // counts stay at 1 because no object is made twice.
  EXPECT_EQ(t->OpenDocumentFile(nullptr), doc);
  EXPECT_EQ(t->GetFrame(), frame);
  EXPECT_EQ(TestDoc::s_newCount, 2);
  EXPECT_EQ(TestView::s_initialUpdates, 2);
  EXPECT_EQ(TestDoc::s_live, 1);
  EXPECT_EQ(TestFrame::s_live, 1);
  EXPECT_EQ(TestView::s_live, 1);
}

TEST_F(DocumentTest, OpeningAFileSetsPathTitleCaptionAndRecentList) {
  // Gives the recent-file list room for four entries before anything is opened.
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  // Starts with a new document so that opening the file has to reuse it; the two initial updates
  // checked below are one for New and one for the file.
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  const std::string path = TempFile("picture.fw", "");
  CDocument* doc = t->OpenDocumentFile(path.c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(TestDoc::s_openCount, 1);
  EXPECT_EQ(TestView::s_initialUpdates, 2);
  EXPECT_EQ(doc->GetPathName().str(), path);
  EXPECT_EQ(::GetWindowTextString(t->GetFrame()->m_hWnd), "picture.fw - FwTest");
  EXPECT_EQ(App().RecentFiles(), std::vector<std::string>{path});

  // A file that is not there: a message, and the document stays as it was.
  const std::string missing = TempFile("missing.fw");
  // TempFile got no contents, so nothing exists at this path. The null result reports the failed
  // open and does not mean that the template lost its document.
  EXPECT_EQ(t->OpenDocumentFile(missing.c_str()), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(missing), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "FwTestApp");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(doc->GetPathName().str(), path);
}

TEST_F(DocumentTest, SaveAsksOnceThenWritesToThePathAndTheDocumentsOwnSaveAsWins) {
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  CDocument* doc = t->OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  // The target exists and holds text, so one save meets both questions: whether to replace the
  // file and whether to empty it.
  const std::string target = TempFile("saved.fw", "old contents");
  std::vector<platform::framework::FileDialogCall> dialogs;
  // The hook hands its choice back through the path reference, and IDOK makes the save use it.
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall& call, std::string& path) {
    dialogs.push_back(call);
    path = target;
    return IDOK;
  });
  boxes.clear();
  // The fixture's hook answers OK, but these are Yes/No questions, so a hook that says Yes takes
  // its place.
  platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
    boxes.push_back(call);
    return IDYES;  // replace the existing file
  });

  CFrameWnd* frame = t->GetFrame();
  EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].open);
  EXPECT_NE(dialogs[0].flags & OFN_OVERWRITEPROMPT, 0u);
  ASSERT_EQ(boxes.size(), 2u) << "asked before replacing, then before emptying a file that holds something";
  EXPECT_NE(boxes[0].text.find("already exists"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[1].text, "saved.fw is not empty.\nReplace its contents with an empty FwTestApp document?");
  EXPECT_EQ(std::filesystem::file_size(target), 0u) << "a document that stores nothing writes an empty file";
  EXPECT_EQ(doc->GetPathName().str(), target);
  EXPECT_EQ(App().RecentFiles(), std::vector<std::string>{target});
  EXPECT_EQ(::GetWindowTextString(frame->m_hWnd), "saved.fw - FwTest");

  // Puts five bytes back behind the document's back, so the next save finds a file that is not
  // empty and asks once more, taking the count from 2 to 3.
  std::ofstream(target) << "again";
  EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
  EXPECT_EQ(dialogs.size(), 1u) << "a document with a path saves without the dialog";
  EXPECT_EQ(boxes.size(), 3u) << "but asks before emptying the file";
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
  EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
  EXPECT_EQ(boxes.size(), 3u) << "an empty file is saved over without a question";

  // The test document handles this command itself and just counts it, so the framework's dialog
  // must not appear and the dialog count stays at 1.
  EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_AS));
  EXPECT_EQ(TestDoc::s_saveAsOverride, 1);
  EXPECT_EQ(dialogs.size(), 1u);
}

// Save (Ctrl+S) on a document opened from a file that holds something: the document stores
// nothing, so the file is only emptied after a Yes; No (the default) leaves every byte.
TEST_F(DocumentTest, SaveNeverEmptiesAFileThatHoldsSomethingWithoutAYes) {
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  // 1200 * 1024 is 1,228,800 bytes. The multiplier 7 is odd, so each run of 256 bytes holds every
  // byte value once, zero and newline included, and a damaged or shortened file shows up.
  std::string picture(1200 * 1024, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 + 3);
  const std::string path = TempFile("picture.bmp");
  // Written here and not through TempFile, which takes a C string: byte 219 is 219 * 7 + 3 = 1536,
  // which is zero in eight bits, so the text would end there.
  std::ofstream(path, std::ios::binary) << picture;
  ASSERT_NE(t->OpenDocumentFile(path.c_str()), nullptr);
  CFrameWnd* frame = t->GetFrame();
  // Reads the file afresh at each call, so that each round compares what is on disk at that
  // moment. A missing file makes file_size throw, which fails the test.
  const auto contents = [&] {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };

  struct Case {
    const char* name;
    int answer;
    bool emptied;
  };
  // Yes has to come last: it empties the file, and an empty file is saved over without a question,
  // so a later round would see no box.
  for (const Case c : {Case{"No keeps the file", IDNO, false}, Case{"closing the box keeps the file", IDCANCEL, false},
                       Case{"Yes empties it", IDYES, true}}) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    // Installed anew in each round, because it refers to this round's case for its answer.
    platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
      boxes.push_back(call);
      return c.answer;
    });
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "picture.bmp is not empty.\nReplace its contents with an empty FwTestApp document?");
    // The low four bits of the type hold the button set and bits 8 to 11 the default button;
    // masking keeps the icon bits out of both comparisons.
    EXPECT_EQ(boxes[0].type & 0x0Fu, MB_YESNO);
    EXPECT_EQ(boxes[0].type & 0xF00u, MB_DEFBUTTON2) << "No is the default";
    // A plain true/false check, so that a failure prints the size and not more than a megabyte of
    // bytes.
    EXPECT_TRUE(contents() == (c.emptied ? std::string() : picture))
        << "the file holds " << contents().size() << " bytes";
  }
  // The searched text starts and ends with a dot, so picture.bmp itself does not match, but a
  // leftover such as ".picture.bmp.x" would.
  for (const auto& entry : std::filesystem::directory_iterator(g_configDir)) {
    EXPECT_EQ(entry.path().filename().string().find(".picture.bmp."), std::string::npos) << "a temporary file was left";
  }
}

// A save that fails after the question (the flush here) leaves the old file as it was, and the
// message says so; no temporary file is left beside it.
TEST_F(DocumentTest, AFailedSaveLeavesTheOldFileAndSaysSo) {
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  // The old file must hold something, or the save would skip the question and the failure would be
  // the first box instead of the second.
  const std::string path = TempFile("kept.fw", "old contents");
  ASSERT_NE(t->OpenDocumentFile(path.c_str()), nullptr);
  platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
    boxes.push_back(call);
    return IDYES;
  });
  // The hook returns an errno value for a step that should fail and 0 for one that should go on.
  // Here the steps before the sync succeed and the sync fails with EIO.
  platform::framework::SetFileFaultHookForTesting(
      [](platform::framework::FileStep step) { return step == platform::framework::FileStep::Sync ? EIO : 0; });
  // True means that the command found a handler, not that the save worked; the failure shows in
  // the box and on disk.
  EXPECT_TRUE(t->GetFrame()->ExecuteCommand(ID_FILE_SAVE));
  // Cleared straight after the save, before an assertion can leave the function, so the fault
  // covers this one save.
  platform::framework::SetFileFaultHookForTesting({});
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text,
            "Cannot write the document \"" + path + "\": " + std::strerror(EIO) + ".\nThe old file is unchanged.");
  // One line is enough, as the old contents have no newline.
  std::ifstream in(path);
  std::string contents;
  std::getline(in, contents);
  EXPECT_EQ(contents, "old contents");
  for (const auto& entry : std::filesystem::directory_iterator(g_configDir)) {
    EXPECT_EQ(entry.path().filename().string().find(".kept.fw."), std::string::npos) << "a temporary file was left";
  }
}

// A save into a folder that takes no new file (here a file stands where the folder should be,
// which refuses root too) names the folder and the reason, not only the error.
TEST_F(DocumentTest, ASaveIntoAFolderThatTakesNoFileNamesTheFolder) {
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  // A regular file used as a folder: creating "not-a-folder/saved.fw" below it fails with ENOTDIR.
  // Nothing exists at the target, so neither question comes up and the error is the single box.
  const std::string folder = TempFile("not-a-folder", "a file");
  const std::string target = folder + "/saved.fw";
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall&, std::string& path) {
    path = target;
    return IDOK;
  });
  platform::window::SetMessageBoxHook([this](const platform::window::MessageBoxCall& call) {
    boxes.push_back(call);
    return IDOK;
  });
  EXPECT_TRUE(t->GetFrame()->ExecuteCommand(ID_FILE_SAVE));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot save the document \"" + target + "\": cannot create a file in \"" + folder +
                               "\": " + std::strerror(ENOTDIR) + ".");
  // The path is taken over after a successful write, not when the dialog closes, so the document
  // still counts as one without a file.
  EXPECT_EQ(t->GetFrame()->GetActiveDocument()->GetPathName().str(), "") << "the document took a path it has not";
}

// A FIFO named on the command line, chosen in File > Open or in the recent-file list is refused
// with a message naming it and saying why; nothing waits for a writer.
TEST_F(DocumentTest, OpeningAFifoIsRefusedWithAMessageAndNeverWaits) {
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  // No contents are passed, since opening a FIFO for writing would wait for a reader. Any leftover
  // of that name is unlinked first, because mkfifo fails when the path exists.
  const std::string fifo = TempFile("pipe.fw");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Gives the template an open file whose path must survive both refusals.
  const std::string kept = TempFile("kept.fw", "");
  ASSERT_NE(t->OpenDocumentFile(kept.c_str()), nullptr);

  // Must exist before the first open. Its thread waits 1.5 seconds from here and then acts as a
  // writer, so a blocked open returns and the test fails instead of hanging.
  FifoGuard guard(fifo);
  EXPECT_EQ(t->OpenDocumentFile(fifo.c_str()), nullptr);
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall&, std::string& path) {
    path = fifo;
    return IDOK;
  });
  EXPECT_TRUE(t->GetFrame()->ExecuteCommand(ID_FILE_OPEN));
  EXPECT_FALSE(guard.Released()) << "open() blocked on the FIFO";
  ASSERT_EQ(boxes.size(), 2u);
  // Two boxes with the same text, one from the direct open and one from the dialog route.
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "Cannot open the document \"" + fifo + "\": it is a FIFO (named pipe), not a file.");
  }
  EXPECT_EQ(t->GetDocument()->GetPathName().str(), kept) << "the open document stays";
  ::unlink(fifo.c_str());
}

TEST_F(DocumentTest, OpenAsksForAFileAndAVanishedRecentFileLeavesTheList) {
  App().LoadStdProfileSettings(4);
  CSingleDocTemplate* t = App().AddTestTemplate();
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  CFrameWnd* frame = t->GetFrame();
  const std::string kept = TempFile("kept.fw", "");
  const std::string vanishing = TempFile("vanishing.fw", "");
  std::vector<platform::framework::FileDialogCall> dialogs;
  // The hook reads this by reference at each call, so changing it steers the next dialog; while it
  // is empty the dialog counts as cancelled.
  std::string answer;
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall& call, std::string& path) {
    dialogs.push_back(call);
    path = answer;
    return answer.empty() ? IDCANCEL : IDOK;
  });

  EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN));  // cancelled: nothing opens
  EXPECT_EQ(TestDoc::s_openCount, 0);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].open);
  EXPECT_EQ(dialogs[0].filter, "All Files (*.*)|*.*||");
  EXPECT_NE(dialogs[0].flags & OFN_FILEMUSTEXIST, 0u);
  // The order matters: the file opened last heads the list, so the vanishing one ends up second.
  for (const std::string& path : {vanishing, kept}) {
    answer = path;
    EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN));
  }
  EXPECT_EQ(TestDoc::s_openCount, 2);
  EXPECT_EQ(App().RecentFiles(), (std::vector<std::string>{kept, vanishing}));

  std::filesystem::remove(vanishing);
  // Index 1 is the second entry, the file just removed. The failed open drops it from the list and
  // leaves the current document open.
  EXPECT_TRUE(frame->ExecuteCommand(ID_FILE_MRU_FILE1 + 1));
  EXPECT_EQ(boxes.size(), 1u) << "the user hears why";
  EXPECT_EQ(App().RecentFiles(), std::vector<std::string>{kept});
  EXPECT_EQ(t->GetDocument()->GetPathName().str(), kept);
  // This would be the sixth entry, while the list has room for four and now holds one.
  EXPECT_FALSE(frame->IsCommandEnabled(ID_FILE_MRU_FILE1 + 5)) << "no such entry";
}

TEST_F(DocumentTest, RecentFileListKeepsFourMostRecentFirstInTheSettings) {
  // Empties the store under the same two names, so that the list starts empty whatever was saved
  // there before.
  QSettings(QStringLiteral("FwTest Organisation"), QStringLiteral("FwTestApp")).clear();
  // The key comes before the list is loaded, because it helps name the store that the list is read
  // from.
  App().SetRegistryKey("FwTest Organisation");
  App().LoadStdProfileSettings(4);
  EXPECT_TRUE(App().RecentFiles().empty());
  std::vector<std::string> paths;
  // Five paths for four places. They are names alone; no such files are created, and adding to the
  // list does not need them.
  for (int i = 0; i < 5; ++i) paths.push_back(g_configDir + "/file" + std::to_string(i) + ".fw");
  for (const std::string& p : paths) App().AddToRecentFileList(p.c_str());
  App().AddToRecentFileList(paths[2].c_str());  // again: moves to the top, no duplicate
  // After the five adds the list is 4, 3, 2, 1 and file 0 has dropped out. Adding 2 again moves it
  // to the front: 2, 4, 3, 1.
  const std::vector<std::string> expected{paths[2], paths[4], paths[3], paths[1]};
  EXPECT_EQ(App().RecentFiles(), expected);

  QSettings settings(QStringLiteral("FwTest Organisation"), QStringLiteral("FwTestApp"));
  // Proves that the store lies in the temporary directory, so the tests do not touch the settings
  // of the user who runs them.
  EXPECT_TRUE(settings.fileName().startsWith(QString::fromStdString(g_configDir)));
  settings.beginGroup(QStringLiteral("Recent File List"));
  for (int i = 0; i < 4; ++i) {
    // Stored keys count from 1 and the vector from 0, so File1 is the most recent path.
    EXPECT_EQ(settings.value(QStringLiteral("File%1").arg(i + 1)).toString().toStdString(), expected[i]);
  }
  EXPECT_FALSE(settings.contains(QStringLiteral("File5")));
  settings.endGroup();

  // The next start reads the same list back.
  App().Reset();
  App().SetRegistryKey("FwTest Organisation");
  App().LoadStdProfileSettings(4);
  EXPECT_EQ(App().RecentFiles(), expected);
}

// The toolkit's application object carries the names the program gives the framework, so that
// the settings stores and captions of the platform layer need no names of their own.
TEST_F(DocumentTest, TheApplicationObjectGetsTheRegistryKeyAndTheApplicationName) {
  // Placeholder names, so that a value left by an earlier test cannot make the checks below pass.
  QCoreApplication::setOrganizationName(QStringLiteral("before"));
  QCoreApplication::setApplicationName(QStringLiteral("before"));
  App().SetRegistryKey("FwTest Organisation");
  EXPECT_EQ(QCoreApplication::organizationName().toStdString(), "FwTest Organisation");
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "FwTestApp");

  QCoreApplication::setApplicationName(QStringLiteral("before"));
  // A FALSE from InitInstance ends RunApplication with 1 before any message loop, which lets this
  // test look at the name without a window.
  App().m_init = [] { return FALSE; };
  // A writable array, since argv takes char* and a string literal is const.
  static char program[] = "fwtest";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(platform::framework::RunApplication(1, argv), 1);
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "FwTestApp") << "set before InitInstance";
}

TEST_F(DocumentTest, ClosingTheMainFrameDestroysFrameAndViewAndEndsTheLoopWithZero) {
  CSingleDocTemplate* t = App().AddTestTemplate();
  ASSERT_NE(t->OpenDocumentFile(nullptr), nullptr);
  EXPECT_TRUE(t->GetFrame()->ExecuteCommand(ID_APP_EXIT));
  // The counts are already zero when the command returns, so frame and view are destroyed before
  // any message loop runs.
  EXPECT_EQ(TestFrame::s_live, 0);
  EXPECT_EQ(TestView::s_live, 0);
  EXPECT_EQ(t->GetFrame(), nullptr);
  EXPECT_EQ(App().m_pMainWnd, nullptr);
  // The document outlives its frame and stays with the template, with an empty view list.
  EXPECT_TRUE(t->GetDocument()->GetViews().empty());
  // Returns at once because closing the main frame has already asked the loop to quit; without
  // that request it would wait for messages.
  EXPECT_EQ(platform::window::RunMessageLoop(), 0);
}

TEST_F(DocumentTest, CommandLineChoosesNewOrOpen) {
  struct Case {
    std::vector<std::string> args;
    CCommandLineInfo::ShellCommand command;
    std::string file;
  };
  // The first argument that is not a flag is the file, and later ones are ignored. A leading slash
  // alone does not make a flag: "/tmp/dir/picture.fw" is a path, but "/p" is skipped and leaves
  // New.
  const Case cases[] = {
      {{}, CCommandLineInfo::FileNew, ""},
      {{"picture.fw"}, CCommandLineInfo::FileOpen, "picture.fw"},
      {{"-flag", "/tmp/dir/picture.fw", "other.fw"}, CCommandLineInfo::FileOpen, "/tmp/dir/picture.fw"},
      {{"/p"}, CCommandLineInfo::FileNew, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage{"program"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // Pointers are taken once storage is complete, because a vector that grows may move its
    // strings and leave them dangling.
    for (std::string& s : storage) argv.push_back(s.data());
    // The closing null belongs to the argv convention and is not counted in m_argc.
    argv.push_back(nullptr);
    App().m_argc = static_cast<int>(storage.size());
    App().m_argv = argv.data();
    CCommandLineInfo info;
    App().ParseCommandLine(info);
    EXPECT_EQ(info.m_nShellCommand, c.command);
    EXPECT_EQ(info.m_strFileName.str(), c.file);
  }
  // The pointers referred to vectors local to the loop, so they must not stay in the shared
  // application object.
  App().m_argc = 0;
  App().m_argv = nullptr;
}

TEST_F(DocumentTest, RunApplicationStartsShowsRunsAndEndsWithTheQuitCode) {
  // Filled in by the start code and read after the run. By then the frame is gone, so the pointer
  // is compared with null and not dereferenced.
  CFrameWnd* shown = nullptr;
  bool visible = false;
  App().m_init = [&] {
    App().AddTestTemplate();
    CCommandLineInfo info;
    App().ParseCommandLine(info);
    if (!App().ProcessShellCommand(info)) return FALSE;
    shown = dynamic_cast<CFrameWnd*>(App().m_pMainWnd);
    // Sampled here because the frame no longer exists once RunApplication returns. The template by
    // itself leaves the frame hidden, so this shows that processing the command line made it
    // visible.
    visible = shown != nullptr && shown->IsWindowVisible();
    // The user chooses File > Exit once the loop runs.
    ::PostMessage(shown->m_hWnd, WM_COMMAND, ID_APP_EXIT, 0);
    // TRUE lets the run go on to the message loop, where the posted exit command is waiting. It
    // was posted and not sent, so the frame does not close during start-up.
    return TRUE;
  };
  static char program[] = "fwtest";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(platform::framework::RunApplication(1, argv), 0);
  EXPECT_NE(shown, nullptr);
  EXPECT_TRUE(visible);
  EXPECT_EQ(TestDoc::s_newCount, 1);
  EXPECT_EQ(TestFrame::s_live, 0);
  EXPECT_EQ(TestDoc::s_live, 0) << "the documents go at exit";
}

TEST_F(DocumentTest, RunApplicationFailsWhenTheCommandLineFileCannotBeOpened) {
  App().m_init = [&] {
    App().AddTestTemplate();
    CCommandLineInfo info;
    App().ParseCommandLine(info);
    // The failed open comes back as FALSE and becomes the result of InitInstance, so the run ends
    // with 1 and needs no quit message.
    return App().ProcessShellCommand(info);
  };
  std::string program = "fwtest";
  // Built as a path and not created, so the open has to fail; the box must name it.
  std::string missing = g_configDir + "/not-there.fw";
  char* argv[] = {program.data(), missing.data(), nullptr};
  EXPECT_EQ(platform::framework::RunApplication(2, argv), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(missing), std::string::npos);
  EXPECT_EQ(TestFrame::s_live, 0);
  EXPECT_EQ(TestDoc::s_live, 0);
  EXPECT_EQ(App().m_pMainWnd, nullptr);
}

}  // namespace

namespace {

// Counts paints and updates for a view that the test owns. Unlike TestView it passes OnUpdate on
// to CView, whose invalidation is what the test measures.
class PaintView : public CView {
 public:
  int m_draws = 0;
  // Overwritten by each draw, so it describes the latest paint.
  bool m_hadDc = false;
  int m_updates = 0;
  void OnDraw(CDC* dc) override {
    ++m_draws;
    m_hadDc = dc != nullptr && dc->GetSafeHdc() != nullptr;
  }
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override {
    ++m_updates;
    CView::OnUpdate(sender, hint, hintObject);
  }
  // The view lives on the test's stack, so the end of its window must not delete the object.
  void PostNcDestroy() override {}  // a member of the test, not made by a template
};

// Uses no fixture, so it has to reset the shared state itself.
TEST(ViewTest, RepaintsCallOnDrawWithThePaintDcAndInitialUpdateRepaints) {
  fwtest::ResetAll();
  auto* frame = new CFrameWnd;  // deletes itself with its window
  ASSERT_TRUE(frame->LoadFrame(fwtest::kResFrame));
  PaintView view;
  RECT client{};
  frame->GetClientRect(&client);
  ASSERT_TRUE(view.CreateEx(WS_EX_CLIENTEDGE, nullptr, WS_CHILD | WS_VISIBLE, client, frame, AFX_IDW_PANE_FIRST));
  frame->SetActiveView(&view);
  frame->ShowWindow(SW_SHOW);
  view.UpdateWindow();
  // A baseline, since how many paints showing the frame takes is not the point; the check below
  // needs just the difference.
  const int drawsAfterShow = view.m_draws;

  view.OnInitialUpdate();  // the default: OnUpdate, which invalidates
  EXPECT_EQ(view.m_updates, 1);
  // The update marked the view as needing a repaint, and this call paints it at once, so exactly
  // one more draw is expected without running a message loop.
  view.UpdateWindow();
  EXPECT_EQ(view.m_draws, drawsAfterShow + 1);
  EXPECT_TRUE(view.m_hadDc);
  EXPECT_EQ(view.GetParentFrame(), frame);

  // Done while the view object still exists, so its window goes first and the cleared handle can
  // be checked.
  frame->DestroyWindow();
  EXPECT_EQ(view.m_hWnd, nullptr) << "the view goes with its frame";
}

}  // namespace
