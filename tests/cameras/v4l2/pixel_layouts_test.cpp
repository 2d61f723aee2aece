// The table of pixel layouts, walked row by row: every layout converts a frame of exactly
// its minimum size and refuses one byte less, and every format the conversion code names
// has its row.
#include "cameras/v4l2/frame_convert.h"
#include "cameras/v4l2/pixel_format.h"
#include "cameras/v4l2/plane_gather.h"
#include "tests/cameras/v4l2/test_pictures.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cameras::v4l2 {
namespace {

// `bytes` bytes that end right before a page no one may read, so that a conversion reading
// one byte past the frame stops the test with a fault.
class GuardedBytes {
 public:
  explicit GuardedBytes(std::size_t bytes) : m_bytes(bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t data = (bytes + page - 1) / page * page;
    m_size = data + page;
    void* map = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    m_map = static_cast<std::uint8_t*>(map);
    mprotect(m_map + data, page, PROT_NONE);
    m_data = m_map + data - bytes;
    for (std::size_t i = 0; i < bytes; ++i) m_data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  }
  ~GuardedBytes() { munmap(m_map, m_size); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const std::uint8_t* Data() const { return m_data; }
  std::size_t Size() const { return m_bytes; }

 private:
  std::uint8_t* m_map = nullptr;
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_bytes = 0;
};

// Converts a guarded frame of exactly `bytes` bytes and one of a byte less.
void ExpectExactConvertsAndShortIsRefused(FrameConverter& converter, std::size_t bytes) {
  std::vector<std::uint8_t> dib(converter.OutputBytes());
  {
    const GuardedBytes exact(bytes);
    EXPECT_EQ(converter.Convert(exact.Data(), exact.Size(), dib.data()), ConvertResult::kOk) << converter.LastError();
  }
  const GuardedBytes shortFrame(bytes - 1);
  EXPECT_EQ(converter.Convert(shortFrame.Data(), shortFrame.Size(), dib.data()), ConvertResult::kShortBuffer);
}

TEST(PixelLayouts, EveryRowConvertsAnExactFrameAndRefusesAShortOne) {
  constexpr std::uint32_t kWidth = 32, kHeight = 16;  // whole blocks and groups for every row
  std::set<std::uint32_t> seen;
  int converted = 0;
  for (const PixelLayout& row : PixelLayouts()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(seen.insert(row.fourcc).second) << "a second row for " << FourccToString(row.fourcc);
    EXPECT_EQ(FindLayout(row.fourcc), &row);
    if (row.refused != nullptr) {
      EXPECT_EQ(ConversionOf(row.fourcc), Conversion::kNone);
      EXPECT_EQ(WhyNotShown(row.fourcc, true), row.refused);
      continue;
    }
    ASSERT_NE(ConversionOf(row.fourcc), Conversion::kNone);
    EXPECT_EQ(WhyNotShown(row.fourcc, false), "");
    if (row.gatheredAs != 0) {
      // The planes, each exact, gather; any one of them a byte short does not.
      const unsigned planes = 1 + row.planes.chromaPlanes;
      PlaneGather gather;
      ASSERT_TRUE(gather.Configure(row.fourcc, kWidth, kHeight, std::vector<std::uint32_t>(planes, 0)));
      EXPECT_EQ(gather.Equivalent(), ConvertedAs(row.fourcc));
      std::vector<std::vector<std::uint8_t>> bytes;
      std::vector<PlaneGather::Plane> parts;
      for (unsigned i = 0; i < planes; ++i) bytes.emplace_back(gather.MinimumPlaneBytes(i), 0x80);
      for (unsigned i = 0; i < planes; ++i) parts.push_back({bytes[i].data(), bytes[i].size()});
      std::vector<std::uint8_t> gathered(gather.GatheredBytes());
      EXPECT_TRUE(gather.Gather(parts.data(), planes, gathered.data()));
      for (unsigned i = 0; i < planes; ++i) {
        std::vector<PlaneGather::Plane> shortParts = parts;
        --shortParts[i].bytes;
        EXPECT_FALSE(gather.Gather(shortParts.data(), planes, gathered.data())) << "plane " << i;
      }
      FrameConverter converter;
      ASSERT_TRUE(converter.Configure({gather.Equivalent(), kWidth, kHeight, gather.Line(), {}}, 24));
      EXPECT_EQ(converter.MinimumInputBytes(), gather.GatheredBytes());
      ExpectExactConvertsAndShortIsRefused(converter, converter.MinimumInputBytes());
      ++converted;
      continue;
    }
    for (const int bits : {24, 32}) {
      SCOPED_TRACE(bits);
      FrameConverter converter;
      ASSERT_TRUE(converter.Configure({row.fourcc, kWidth, kHeight, 0, {}}, bits));
      if (row.layout == SourceLayout::kJpeg) {
        const std::vector<std::uint8_t> jpeg = tavrel_test::EncodeJpeg(tavrel_test::MakeBlockPicture(kWidth, kHeight));
        std::vector<std::uint8_t> dib(converter.OutputBytes());
        EXPECT_EQ(converter.Convert(jpeg.data(), jpeg.size(), dib.data()), ConvertResult::kOk);
        EXPECT_NE(converter.Convert(jpeg.data(), jpeg.size() / 2, dib.data()), ConvertResult::kOk);
        continue;
      }
      if (row.family == ColourFamily::kCompressed) {
        // No fixed size: any frame is taken, and a blank one is read safely.
        EXPECT_EQ(converter.MinimumInputBytes(), 1u);
        const GuardedBytes blank(64);
        std::vector<std::uint8_t> dib(converter.OutputBytes());
        converter.Convert(blank.Data(), blank.Size(), dib.data());
        continue;
      }
      ASSERT_GT(converter.MinimumInputBytes(), 0u);
      EXPECT_EQ(converter.MinimumInputBytes(), MinimumFrameBytes(row, kWidth, kHeight, 0));
      ExpectExactConvertsAndShortIsRefused(converter, converter.MinimumInputBytes());
      if (!row.planes.blocks) {
        // Padded lines: the frame ends after the last line's samples.
        const auto line = static_cast<std::uint32_t>(MinimumLineBytes(row, kWidth) + 12);
        FrameConverter padded;
        ASSERT_TRUE(padded.Configure({row.fourcc, kWidth, kHeight, line, {}}, bits));
        EXPECT_GT(padded.MinimumInputBytes(), converter.MinimumInputBytes());
        ExpectExactConvertsAndShortIsRefused(padded, padded.MinimumInputBytes());
      }
    }
    ++converted;
  }
  EXPECT_GE(converted, 110) << "every layout the table knows";
}

// The names a source file gives V4L2 pixel formats (V4L2_PIX_FMT_...), flags aside.
std::set<std::string> FormatNames(const std::string& text) {
  static const std::regex kName("V4L2_PIX_FMT_[A-Z0-9_]+");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kName); it != std::sregex_iterator(); ++it) {
    const std::string name = it->str();
    if (name.rfind("V4L2_PIX_FMT_FLAG_", 0) == 0 || name == "V4L2_PIX_FMT_PRIV_MAGIC") continue;
    names.insert(name);
  }
  return names;
}

// Every format the conversion code (the V4L2 driver and its fuzzers) names has a row, and
// only the table's own file chooses by format: no switch over formats anywhere else.
TEST(PixelLayouts, EveryFormatTheConversionCodeNamesHasARow) {
  std::set<std::string> rows;
  for (const PixelLayout& row : PixelLayouts()) rows.insert(row.name);
  const std::filesystem::path root = std::filesystem::path(TAVREL_SOURCE_DIR) / "cameras" / "v4l2";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    for (const std::string& name : FormatNames(text.str())) {
      EXPECT_TRUE(rows.count(name) != 0) << relative << " names " << name << ", which has no row in the table";
    }
    if (relative != "pixel_format.cpp") {
      EXPECT_EQ(text.str().find("case V4L2_PIX_FMT_"), std::string::npos) << relative << " switches over formats";
    }
  }
  EXPECT_GE(files, 30) << root;
}

}  // namespace
}  // namespace cameras::v4l2
