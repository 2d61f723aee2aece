// CFile, the file dialog (its test hook and the real toolkit dialog), CString, and CDialog from a
// dialog template.
#include "tests/platform/framework/fifo_guard.h"
#include "tests/platform/framework/framework_fixtures.h"

#include "platform/framework/framework_internal.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fwtest;

// Takes the size from the file system first and then fills the string in one read, so the file
// must exist, as file_size throws otherwise. Binary mode keeps the bytes as they are on disk.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// Runs `inspect` on the modal widget once the modal loop is up (gives up after two seconds).
void WhenModal(std::function<void(QWidget*)> inspect) {
  // Call this before DoModal(), which blocks. The timer belongs to the application object because
  // it has to outlive this function, and its ticks arrive only once the modal loop handles events.
  auto* timer = new QTimer(qApp);
  timer->setInterval(5);
  // 400 ticks of 5 ms make the two seconds. The count sits behind a shared pointer because the
  // lambda is not mutable and could not change an int captured by value.
  auto left = std::make_shared<int>(400);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect = std::move(inspect), left] {
    QWidget* modal = QApplication::activeModalWidget();
    // The count goes down only while no modal widget is up. On the 400th empty tick it reaches 0
    // and control falls through, so the timer goes away without calling `inspect`.
    if (modal == nullptr && --*left > 0) return;
    // Stopped before `inspect` runs, so a later tick cannot call it a second time if it handles
    // events itself.
    timer->stop();
    // A plain delete here would destroy the lambda, with its captured `inspect`, while it is still
    // running; deleteLater() waits for the event loop.
    timer->deleteLater();
    if (modal != nullptr) inspect(modal);
  });
  timer->start();
}

TEST(FileTest, WritesReadsAndTruncates) {
  const std::string path = g_configDir + "/file-test.bin";
  {
    // No Close() in this block: leaving the scope has to close the file and leave all ten bytes on
    // disk for ReadAll().
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    f.Write("0123456789", 10);
  }
  EXPECT_EQ(ReadAll(path), "0123456789");
  {
    CFile f;
    // The file still holds ten bytes here. Without truncation the result would be "ab23456789".
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    f.Write("ab", 2);
    f.Close();
  }
  EXPECT_EQ(ReadAll(path), "ab") << "modeCreate truncates";
  CFile f;
  ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));
  char buffer[8] = {};
  // Asks for 8 bytes where the file has 2: reaching the end gives a short count, not an exception.
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");
}

TEST(FileTest, OpenFailureFillsTheException) {
  CFile f;
  CFileException error;
  // The parent directory is missing, so the system error is ENOENT, and it must show up both as
  // the portable cause and as the raw errno value.
  EXPECT_FALSE(f.Open((g_configDir + "/no/such/dir/x").c_str(), CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, ENOENT);
  // The same exception object is passed again, so the second failure has to replace the
  // fileNotFound left by the first.
  EXPECT_FALSE(f.Open(g_configDir.c_str(), CFile::modeRead, &error)) << "a directory is not a file";
  EXPECT_EQ(error.m_cause, CFileException::accessDenied);
}

// What a path names is looked at before it is opened: a FIFO (which would hold open() until a
// writer came), a socket, or a device opened for reading is refused at once, and the reason
// says what it is. Writing into a device stays possible.
TEST(FileTest, AFifoASocketOrADeviceIsRefusedWithoutBlocking) {
  const std::string fifo = g_configDir + "/pipe";
  ::unlink(fifo.c_str());
  // mkfifo() fails with EEXIST on a name already taken, hence the unlink before it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::string socketPath = g_configDir + "/socket";
  ::unlink(socketPath.c_str());
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds. The structure was zeroed above, so the path
  // stays terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  // bind() alone creates the socket's entry in the file system; nothing has to listen, since only
  // the kind of file matters here.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

  struct Case {
    std::string path;
    UINT flags;
    const char* says;
  };
  // The FIFO is tried in both directions because a plain open() waits in both: a reader for a
  // writer, a writer for a reader.
  for (const Case& c : {Case{fifo, CFile::modeRead, "FIFO"}, Case{fifo, CFile::modeWrite, "FIFO"},
                        Case{socketPath, CFile::modeRead, "socket"}, Case{"/dev/null", CFile::modeRead, "device"}}) {
    SCOPED_TRACE(c.path);
    // Made anew for each case and before Open(), so that Released() below speaks about this case
    // alone.
    FifoGuard guard(fifo);
    CFile f;
    CFileException error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &error));
    // The steady clock is not moved by changes to the system time, so the limit measures only how
    // long Open() took.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "open() waited";
    EXPECT_FALSE(guard.Released()) << "open() blocked on the FIFO";
    EXPECT_EQ(error.m_cause, CFileException::invalidFile);
    EXPECT_NE(platform::framework::FileErrorText(error, c.path).find(c.says), std::string::npos)
        << platform::framework::FileErrorText(error, c.path);
  }
  CFile device;
  EXPECT_TRUE(device.Open("/dev/null", CFile::modeWrite)) << "a device may still be written";
  ::close(sock);
  ::unlink(socketPath.c_str());
  ::unlink(fifo.c_str());
}

TEST(FileTest, FailedWriteThrowsAFileException) {
  CFile f;
  // On Linux /dev/full opens normally and answers each write with ENOSPC, so the error comes from
  // Write() and not from Open().
  ASSERT_TRUE(f.Open("/dev/full", CFile::modeWrite));
  std::vector<char> data(4096, 'x');
  // The pointer is carried out of the handler so that the checks run after the try block, and a
  // Write() that does not throw is noticed as null.
  CFileException* caught = nullptr;
  try {
    f.Write(data.data(), static_cast<UINT>(data.size()));
  } catch (CFileException* e) {
    caught = e;
  }
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(caught->m_cause, CFileException::diskFull);
  EXPECT_EQ(caught->m_lOsError, ENOSPC);
  // The exception was thrown as a pointer, so whoever catches it has to release it, and only after
  // the last look at its fields.
  caught->Delete();
}

TEST(StringTest, FormatsAndLoadsFromTheStringTable) {
  CString s;
  s.Format("REC %s %02d", "12:00:00", 7);
  EXPECT_EQ(s.str(), "REC 12:00:00 07");
  // 5000 characters plus the "!" give 5001, which shows that Format() grows its result to fit long
  // text.
  const std::string longText(5000, 'y');
  s.Format("%s!", longText.c_str());
  EXPECT_EQ(s.GetLength(), 5001);
  // The text comes from the strings of TestResources(), registered before the tests run; 12345
  // below has no entry there, so loading it fails.
  EXPECT_TRUE(s.LoadString(AFX_IDS_APP_TITLE));
  EXPECT_EQ(s.str(), "FwTestApp");
  EXPECT_FALSE(s.LoadString(12345));
}

// Resets on both sides of each test. The hooks set in these tests capture locals by reference, so
// none may stay installed once the test body has returned.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }
};

TEST_F(FileDialogTest, HookSeesTheRequestAndTheDefaultExtensionIsAdded) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  // The extension is added exactly as the dialog was given it, in upper case, and only if the name
  // has none: "shot.bmp" stays as it is. The dot in "dir.d" belongs to a directory and does not
  // count as an extension.
  const Case cases[] = {
      {g_configDir + "/shot", g_configDir + "/shot.BMP"},
      {g_configDir + "/shot.bmp", g_configDir + "/shot.bmp"},
      {g_configDir + "/dir.d/shot", g_configDir + "/dir.d/shot.BMP"},
  };
  for (const Case& c : cases) {
    platform::framework::FileDialogCall seen{};
    // Stands in for the user: it records the request and answers with a path. It refers to this
    // pass's `seen` and `c`, so it is installed again for each case.
    platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall& call, std::string& path) {
      seen = call;
      path = c.answer;
      return IDOK;
    });
    CFileDialog dialog(FALSE, "BMP", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Image files (*.BMP)|*.BMP||");
    // Set between construction and DoModal(), so the title check below shows that m_ofn is read
    // when the dialog runs.
    dialog.m_ofn.lpstrTitle = "Save the picture";
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName().str(), c.expected);
    EXPECT_FALSE(seen.open);
    EXPECT_EQ(seen.title, "Save the picture");
    EXPECT_EQ(seen.defaultExt, "BMP");
    EXPECT_EQ(seen.filter, "Image files (*.BMP)|*.BMP||");
    EXPECT_EQ(seen.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
  }
  platform::framework::SetFileDialogHook(
      [](const platform::framework::FileDialogCall&, std::string&) { return IDCANCEL; });
  CFileDialog cancelled(FALSE, "BMP");
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST_F(FileDialogTest, OverwritePromptAsksBeforeReplacingAnExistingFile) {
  const std::string existing = g_configDir + "/exists.BMP";
  // The temporary stream is closed at the end of this statement, so the file is on disk before a
  // dialog looks for it.
  std::ofstream(existing) << "x";
  platform::framework::SetFileDialogHook([&](const platform::framework::FileDialogCall&, std::string& path) {
    path = existing;
    return IDOK;
  });
  // IDNO turns the accepted path into IDCANCEL for the caller, and IDYES lets IDOK through. Either
  // way the question comes once.
  for (const int answer : {IDNO, IDYES}) {
    int asked = 0;
    platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall& call) {
      ++asked;
      EXPECT_NE(call.text.find("exists.BMP"), std::string::npos);
      return answer;
    });
    CFileDialog dialog(FALSE, "BMP", nullptr, OFN_OVERWRITEPROMPT, "Image files (*.BMP)|*.BMP||");
    EXPECT_EQ(dialog.DoModal(), answer == IDYES ? IDOK : IDCANCEL);
    EXPECT_EQ(asked, 1);
  }
  int asked = 0;
  // The comma operator counts the call and then returns IDYES. The count must stay 0, because the
  // next dialog lacks OFN_OVERWRITEPROMPT although the file exists.
  platform::window::SetMessageBoxHook([&](const platform::window::MessageBoxCall&) { return ++asked, IDYES; });
  CFileDialog noPrompt(FALSE, "BMP", nullptr, OFN_HIDEREADONLY, nullptr);
  EXPECT_EQ(noPrompt.DoModal(), IDOK);
  EXPECT_EQ(asked, 0);
}

TEST_F(FileDialogTest, FiltersMatchInAnyLetterCase) {
  using platform::framework::detail::ToolkitNameFilters;
  // The pattern already in the label is replaced, not repeated. "*.BMP" is its own upper-case
  // form, so only the lower-case one is added.
  EXPECT_EQ(ToolkitNameFilters("Image files (*.BMP)|*.BMP||"), std::vector<std::string>{"Image files (*.BMP *.bmp)"});
  // Each pattern gives its own spelling, then lower and upper case without repeats: "*.Png" yields
  // three, "*.jpg" two, and "*.*" has no letters and stays single. A label without patterns, such
  // as "Pictures", gets them in parentheses.
  EXPECT_EQ(ToolkitNameFilters("Pictures|*.Png;*.jpg|All Files (*.*)|*.*||"),
            (std::vector<std::string>{"Pictures (*.Png *.png *.PNG *.jpg *.JPG)", "All Files (*.*)"}));
  EXPECT_TRUE(ToolkitNameFilters("").empty());
}

TEST_F(FileDialogTest, RealDialogIsTheToolkitsOwnWithTitleFiltersAndDefaultExtension) {
  const std::string dir = g_configDir + "/real-dialog";
  std::filesystem::create_directories(dir);
  QStringList filters;
  QString title;
  bool nonNative = false;
  // SetUp() cleared the hook, so DoModal() below brings up the real dialog and this lambda plays
  // the user. Its results go into locals that are checked after DoModal() returns.
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // With some other modal widget nothing is accepted or recorded here.
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    title = dialog->windowTitle();
    nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(QString::fromStdString(dir));
    // Typed without an extension, so the ".BMP" expected below has to come from the default
    // extension.
    dialog->selectFile(QStringLiteral("chosen"));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  CFileDialog dialog(FALSE, "BMP", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "Image files (*.BMP)|*.BMP||");
  dialog.m_ofn.lpstrTitle = "Pick a name";
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName().str(), dir + "/chosen.BMP");
  EXPECT_EQ(filters, QStringList{QStringLiteral("Image files (*.BMP *.bmp)")});
  EXPECT_EQ(title, QStringLiteral("Pick a name"));
  EXPECT_TRUE(nonNative);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }
};

TEST_F(DialogTest, TemplateControlsSitAtTheirConvertedPositionsAndOkCloses) {
  // The dialog font: "MS Sans Serif" 8 pt stands for DejaVu Sans at 11 pixels (96 dpi).
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  const QFontMetrics fm(font);
  // The average width of the 52 letters, rounded to the nearest pixel. An advance of 338 gives 338
  // / 26 = 13, and (13 + 1) / 2 = 7, where the exact average is 6.5.
  const int baseX =
      (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  const int baseY = fm.height();
  auto rect = [&](int x, int y, int cx, int cy) {
    // Dialog units are quarters of baseX across and eighths of baseY down. Each value is cut to a
    // whole pixel on its own: with a baseX of 6, x = 11 becomes 66 / 4 = 16. Width and height are
    // converted directly, not as differences of edges.
    return QRect(x * baseX / 4, y * baseY / 8, cx * baseX / 4, cy * baseY / 8);
  };

  QString caption;
  QString family;
  QSize size;
  QRect iconRect, textRect, okRect;
  QString text;
  bool iconHasPicture = false;
  bool okIsDefault = false;
  WhenModal([&](QWidget* modal) {
    caption = modal->windowTitle();
    // QFontInfo names the font really in use, not the one asked for, so a silent substitute would
    // show up.
    family = QFontInfo(modal->font()).family();
    size = modal->size();
    for (QLabel* label : modal->findChildren<QLabel*>()) {
      // The template has one icon and one text, and both arrive as QLabel; the picture tells them
      // apart.
      if (!label->pixmap().isNull()) {
        iconRect = label->geometry();
        iconHasPicture = true;
      } else {
        textRect = label->geometry();
        text = label->text();
      }
    }
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("OK")) {
        okRect = button->geometry();
        okIsDefault = button->isDefault();
        // Clicking OK ends the modal loop, so everything about the dialog and this button is read
        // first.
        button->click();
      }
    }
  });
  CDialog dialog(kResDialog);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption, QStringLiteral("About FwTest"));
  EXPECT_EQ(family, QStringLiteral("DejaVu Sans"));
  // Qt's size() leaves out the window frame, so the template's 235 by 55 units are compared with
  // the area inside it.
  EXPECT_EQ(size, rect(0, 0, 235, 55).size());
  EXPECT_TRUE(iconHasPicture);
  EXPECT_EQ(iconRect, rect(11, 17, 20, 20));
  EXPECT_EQ(textRect, rect(40, 10, 119, 8));
  // The template says "Fw &Version 1.0"; the ampersand marks a mnemonic and must not be visible.
  EXPECT_EQ(text, QStringLiteral("Fw Version 1.0"));
  EXPECT_EQ(okRect, rect(178, 7, 50, 14));
  EXPECT_TRUE(okIsDefault);
}

TEST_F(DialogTest, CancelAndEscapeAnswerIdCancelAndAMissingTemplateFails) {
  WhenModal([](QWidget* modal) {
    for (QPushButton* b : modal->findChildren<QPushButton*>()) {
      if (b->text() == QStringLiteral("Cancel")) b->click();
    }
  });
  CDialog cancelled(kResDialog);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

  // QDialog answers the Escape key with reject(), so calling it directly takes the same way out.
  // The earlier timer served one dialog only, hence a second WhenModal().
  WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
  CDialog escaped(kResDialog);
  EXPECT_EQ(escaped.DoModal(), IDCANCEL);

  // No template has this id, so no modal loop starts and no WhenModal() is needed. The -1 keeps
  // the failure apart from IDOK and IDCANCEL.
  CDialog missing(9999);
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
