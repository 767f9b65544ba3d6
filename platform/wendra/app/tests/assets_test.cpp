// The asset store over a generated table, and the generator's refusals.
#include "wendra/assets.h"
#include "wendra_test_assets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wendra {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads the whole file as raw bytes in binary mode. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Builds the CSP hash source for a script. The 32-byte SHA-256 digest encodes to 44 base64
// characters (11 groups of 4) plus a terminator, which fits in the 64-byte buffer. The result is
// quoted with the "sha256-" prefix, as the store must return it.
std::string expected_hash(const std::string& bytes) {
  unsigned char digest[32];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
  char base64[64] = {};
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64), digest, 32);
  return "'sha256-" + std::string(base64) + "'";
}

// The store must hold exactly the regular files of the asset folder outside "skip/". Each key is a
// "/"-prefixed path with forward slashes, and its bytes must equal the file on disk.
TEST(AssetStore, EveryFileRoundTripsAndTheExcludedFolderIsLeftOut) {
  AssetStore store = wendra_test_assets();
  fs::path folder = WENDRA_TEST_ASSETS;
  std::vector<std::string> walked;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    auto relative = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_regular_file() && !relative.starts_with("skip/"))
      walked.push_back("/" + relative);
  }
  // Directory iteration order is unspecified, so the walk is sorted; this also requires `keys()`
  // to come back in the same sorted order.
  std::sort(walked.begin(), walked.end());
  auto keys = store.keys();
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), walked);
  for (const auto& key : walked) {
    auto bytes = store.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(as_text(*bytes), read_file(folder / key.substr(1))) << key;
  }
  EXPECT_FALSE(store.get("/skip/ignored.txt"));
}

// Lookup adds nothing. There is no case folding, no prefix or extension match, no added leading
// slash, no index for "/" or folders, and no collapsing of "//". An empty file is present but has
// no bytes.
TEST(AssetStore, LookupIsExact) {
  AssetStore store = wendra_test_assets();
  ASSERT_TRUE(store.get("/index.html"));
  ASSERT_TRUE(store.get("/empty.txt"));
  EXPECT_TRUE(store.get("/empty.txt")->empty());
  for (const char* miss : {"/Index.html", "/index.htmlx", "/index.htm", "index.html", "/", "",
                           "/sub", "/sub/", "/style.css", "//index.html"})
    EXPECT_FALSE(store.get(miss)) << miss;
}

// Only script files get a hash, the upper-case ".MJS" included. HTML files and unknown keys give
// none.
TEST(AssetStore, ScriptFilesCarryTheirHashSource) {
  AssetStore store = wendra_test_assets();
  fs::path folder = WENDRA_TEST_ASSETS;
  EXPECT_EQ(store.csp_hash("/app.js"), expected_hash(read_file(folder / "app.js")));
  EXPECT_EQ(store.csp_hash("/sub/module.MJS"), expected_hash(read_file(folder / "sub/module.MJS")));
  EXPECT_FALSE(store.csp_hash("/index.html"));
  EXPECT_FALSE(store.csp_hash("/missing.js"));
}

// Sizes the buffer to Brotli's worst case plus slack. `size` goes in as the capacity and comes
// back as the compressed length, which the vector is then cut to.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Each table row gives a key, the compressed bytes and their length, the declared decompressed
// size, and an empty last field. The rows are static so the table's pointers stay valid for the
// rest of the run. Apart from "/good", each row breaks one rule: bytes that are not a Brotli
// stream, a declared size one below or one above the real 2000, and a stream missing its last 2
// bytes.
TEST(AssetStore, ADamagedStreamAnswersNone) {
  std::string text(2000, 'x');
  static const std::vector<std::uint8_t> good = compress(text);
  static const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 2);
  static const std::vector<std::uint8_t> garbage = {0xff, 0xfe, 0x01, 0x02, 0x03};
  static const EmbeddedAsset table[] = {
      {"/garbage", garbage.data(), garbage.size(), 10, ""},
      {"/good", good.data(), good.size(), text.size(), ""},
      {"/longer", good.data(), good.size(), text.size() - 1, ""},
      {"/shorter", good.data(), good.size(), text.size() + 1, ""},
      {"/truncated", truncated.data(), truncated.size(), text.size(), ""},
  };
  AssetStore store{table};
  // The intact stream decompresses to exactly the declared 2000 bytes.
  EXPECT_EQ(store.get("/good")->size(), text.size());
  for (const char* key : {"/garbage", "/longer", "/shorter", "/truncated"}) {
    ::testing::internal::CaptureStderr();
    // Each damaged row answers none instead of partial bytes and names its key on standard error.
    EXPECT_FALSE(store.get(key)) << key;
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(key));
  }
}

// Two stores built from the generated table compare equal. A hand-made table with the same single
// key but empty content must compare unequal.
TEST(AssetStore, TwoGeneratedStoresAreEqualAndDifferFromAnother) {
  EXPECT_EQ(wendra_test_assets(), wendra_test_assets());
  static const std::uint8_t stream[] = {0x3b}; // an empty stream
  static const EmbeddedAsset table[] = {{"/index.html", stream, 1, 0, ""}};
  EXPECT_NE(wendra_test_assets(), AssetStore{table});
}

// The generator on a scratch folder: its exit status and standard error.
struct ToolRun {
  int status;
  std::string errors;
};

// Runs the embed tool through the shell with the input folder, the three output files and the name
// "t". Outputs go to a sibling "out" folder, and standard error is redirected into "err" so the
// refusal messages can be checked.
ToolRun run_tool(const fs::path& folder) {
  fs::path out = folder.parent_path() / "out";
  fs::create_directories(out);
  std::string command = std::string("'") + WENDRA_EMBED_TOOL + "' '" + folder.string() + "' '" +
                        (out / "t.cpp").string() + "' '" + (out / "t.h").string() + "' '" +
                        (out / "t.d").string() + "' t 2>'" + (out / "err").string() + "'";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out / "err")};
}

// Gives each test its own folder under the temp directory, named by process id and test name, so
// concurrent runs and other tests never share it. The folder is removed first in case a killed
// earlier run left files behind. It starts with one plain "index.html" as input.
class ScratchFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("wendra-embed-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
    std::ofstream(root_ / "in" / "index.html") << "<p>x</p>";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path in() const { return root_ / "in"; }

private:
  fs::path root_;
};

TEST_F(ScratchFolder, GeneratorAcceptsAPlainFolderAndListsItsInputs) {
  auto run = run_tool(in());
  EXPECT_EQ(run.status, 0) << run.errors;
  // The dependency file must name the input file.
  EXPECT_THAT(read_file(in().parent_path() / "out" / "t.d"), HasSubstr("index.html"));
}

TEST_F(ScratchFolder, GeneratorRefusesASymbolicLink) {
  // A link to a file inside the folder is still refused with exit status 1, and the message names
  // the link.
  fs::create_symlink("index.html", in() / "alias.html");
  auto run = run_tool(in());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, HasSubstr("symbolic link in the asset folder"));
  EXPECT_THAT(run.errors, HasSubstr("alias.html"));
}

TEST_F(ScratchFolder, GeneratorRefusesALinkedFolder) {
  // A link to a folder outside the asset folder is refused the same way.
  fs::create_directory_symlink("/tmp", in() / "outside");
  auto run = run_tool(in());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, HasSubstr("symbolic link in the asset folder"));
}

TEST_F(ScratchFolder, GeneratorRefusesANameThatIsNotUtf8) {
  // The 0xff byte cannot appear in valid UTF-8, so the name alone must make the tool fail.
  std::ofstream(in() / "bad\xff.txt") << "x";
  auto run = run_tool(in());
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, HasSubstr("file name is not UTF-8"));
}

} // namespace
} // namespace wendra
