/*
 * Checks check_and_split_package, which reads a firmware package, fills its header and writes four
 * images into the package's folder. write_package builds each package from PackageImages, whose
 * default names and contents make a good package, with an optional number of bytes cut from its
 * end. A good package must leave exactly the four images; a bad one, a path that is not a regular
 * file, or an entry in an image's way must give -1 with nothing written and older files unchanged.
 * Links and files planted under image or scratch names must not be written through, and image
 * names are reduced to their last path element.
 */
#include "device/firmware/firmware_package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "tests/support/firmware_package_maker.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The names of the files in `folder` other than the package itself.
std::set<std::string> images_in(const std::string& folder) {
  // Folders count as names too, so a stray folder or the planted sub shows up.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name != "pkg.bin") names.insert(name);
  }
  return names;
}

// The default package with some of its names changed (slot, name).
PackageImages with_names(std::initializer_list<std::pair<size_t, const char*>> changes) {
  PackageImages images;
  for (const auto& [slot, name] : changes) images.names[slot] = name;
  return images;
}

class FirmwarePackage : public testing::Test {
 protected:
  // cut drops that many bytes from the end of the package.
  int split(const PackageImages& images, size_t cut = 0) {
    write_package(package_, images, cut);
    return check_and_split_package(package_, &header_);
  }

  TempFolder folder_;
  // Declared after folder_, so its path exists when this is built.
  const std::string package_ = folder_.path() + "/pkg.bin";
  OTA_HEADER header_{};
};

TEST_F(FirmwarePackage, AGoodPackageFillsTheHeaderAndSplitsIntoItsFolder) {
  const PackageImages images;
  ASSERT_EQ(split(images), 0);
  EXPECT_STREQ(header_.version, "1.0.1");
  EXPECT_EQ(image_name(header_.SSNAME), "SS_1.0.1.bin");
  EXPECT_EQ(header_.ss_size, 2049u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(read_file(folder_.path() + "/" + images.names[i]), images.contents[i])
        << images.names[i];
  }
  // Any scratch file left behind would make this five.
  EXPECT_EQ(images_in(folder_.path()).size(), 4u) << "no scratch files left";
}

TEST_F(FirmwarePackage, AFailedCheckLeavesNoImageAndKeepsOlderOnes) {
  struct Case {
    const char* what;
    PackageImages images;
    size_t cut;
  };
  // "half a header" cuts 84 bytes more than "header only".
  const Case cases[] = {
      {"one byte short", PackageImages{}, 1},
      {"header only", PackageImages{}, 700 + 2049 + 3 + 1500},
      {"half a header", PackageImages{}, 700 + 2049 + 3 + 1500 + 84},
      {"name leaving the folder", with_names({{3, ".."}}), 0},
      {"name climbing out through a folder", with_names({{2, "sub/../../SS_1.0.1.bin"}}), 0},
      {"empty name", with_names({{1, ""}}), 0},
      {"name with a backslash climbing out", with_names({{0, "..\\MS.bin"}}), 0},
      {"name ending in a folder", with_names({{1, "sub/"}}), 0},
      // Two slots writing one file: the first would be replaced, and then
      // the second found missing.
      {"two slots with one name", with_names({{2, "MS_1.0.1.bin"}}), 0},
      {"one name in two folders", with_names({{0, "a/MS_1.0.1.bin"}, {2, "b\\MS_1.0.1.bin"}}), 0},
  };
  // Each case has a fresh folder with an empty sub folder and an installed MS image, so the checks
  // show the failure wrote nothing, climbed nothing through sub and left the old image as it was.
  for (const Case& c : cases) {
    TempFolder folder;
    fs::create_directory(folder.path() + "/sub");
    std::ofstream(folder.path() + "/MS_1.0.1.bin") << "installed before";
    const std::string package = folder.path() + "/pkg.bin";
    write_package(package, c.images, c.cut);
    OTA_HEADER header{};
    EXPECT_EQ(check_and_split_package(package, &header), -1) << c.what;
    EXPECT_EQ(images_in(folder.path()), (std::set<std::string>{"MS_1.0.1.bin", "sub"})) << c.what;
    EXPECT_TRUE(fs::is_empty(folder.path() + "/sub")) << c.what;
    EXPECT_EQ(read_file(folder.path() + "/MS_1.0.1.bin"), "installed before") << c.what;
  }
}

// Splits on another thread, so that a call stuck opening a FIFO fails the
// test instead of hanging it; opening the FIFO for writing releases it.
int split_without_waiting(const std::string& path, OTA_HEADER* header) {
  // get() is waited on before the function returns, so the captured references stay valid.
  auto result = std::async(std::launch::async, [&] { return check_and_split_package(path, header); });
  if (result.wait_for(5s) == std::future_status::timeout) {
    ADD_FAILURE() << "still opening " << path.c_str();
    // Opening the FIFO for writing without blocking lets a reader stuck in open go on, so get()
    // can return; the descriptor is closed at once.
    close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
  }
  return result.get();
}

TEST_F(FirmwarePackage, OnlyARegularFileIsTakenAndNothingElseIsWaitedOn) {
  write_package(package_, PackageImages{});
  const std::string fifo = folder_.path() + "/fifo.bin";
  // /dev/zero stands for a device node, which never ends.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"absent", folder_.path() + "/absent.bin"},
      {"a folder", folder_.path()},
      {"empty", ""},
      {"a FIFO nobody writes to", fifo},
      {"a device node", "/dev/zero"},
      // A decoded "%00": the system would see the good package before it.
      {"a NUL after a package's name", package_ + std::string(1, '\0') + ".txt"},
      {"a NUL at the end", package_ + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_without_waiting(c.path, &header_), -1) << c.what;
    // images_in leaves out pkg.bin, so the FIFO is the only entry allowed: no case, the NUL ones
    // included, may split the good package.
    EXPECT_EQ(images_in(folder_.path()), std::set<std::string>{"fifo.bin"}) << c.what;
  }
}

TEST_F(FirmwarePackage, SomethingInAnImagesWayFailsTheCheckBeforeAnythingIsReplaced) {
  std::ofstream(folder_.path() + "/MS_1.0.1.bin") << "installed before";
  // The installed MS image keeping its text shows the check failed before the first image was
  // written.
  fs::create_directory(folder_.path() + "/SB_1.0.1.bin");  // in the last image's way
  EXPECT_EQ(split(PackageImages{}), -1);
  EXPECT_EQ(images_in(folder_.path()), (std::set<std::string>{"MS_1.0.1.bin", "SB_1.0.1.bin"}));
  EXPECT_EQ(read_file(folder_.path() + "/MS_1.0.1.bin"), "installed before");
}

// Someone who can write to the package's folder plants entries under the
// names the images and their scratch files would have.
TEST_F(FirmwarePackage, EntriesPlantedBesideThePackageAreNeverWrittenThrough) {
  enum Kind { kLinkToVictim, kDanglingLink, kTheirFile };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {
      {"MS_1.0.1.bin.part", kLinkToVictim},
      {"MB_1.0.1.bin.part", kDanglingLink},
      {"SS_1.0.1.bin.part", kTheirFile},
      {"SB_1.0.1.bin", kLinkToVictim},
  };
  const PackageImages images;
  for (const auto& c : cases) {
    TempFolder folder, elsewhere;
    // The victim lives in a second folder, so a followed link would show as a changed victim or a
    // new file there.
    const std::string victim = elsewhere.path() + "/victim", planted = folder.path() + "/" + c.name;
    std::ofstream(victim) << "victim";
    if (c.kind == kTheirFile) std::ofstream(planted) << "theirs";
    if (c.kind != kTheirFile) {
      // A dangling link points at a name that does not exist in the other folder.
      fs::create_symlink(c.kind == kLinkToVictim ? victim : elsewhere.path() + "/new", planted);
    }
    write_package(folder.path() + "/pkg.bin", images);
    OTA_HEADER header{};
    // Planted entries do not make the split fail.
    EXPECT_EQ(check_and_split_package(folder.path() + "/pkg.bin", &header), 0) << c.name;

    EXPECT_EQ(read_file(victim), "victim") << c.name;
    // The other folder's first entry is still the victim.
    EXPECT_EQ(fs::directory_iterator(elsewhere.path())->path(), victim) << c.name;
    std::set<std::string> expected(images.names.begin(), images.names.end());
    for (size_t i = 0; i < 4; ++i) {
      const std::string image = folder.path() + "/" + images.names[i];
      // Each image is a regular file with the package's contents, so a link under an image name
      // was replaced, not written through.
      EXPECT_FALSE(fs::is_symlink(image)) << c.name;
      EXPECT_EQ(read_file(image), images.contents[i]) << c.name;
    }
    // insert succeeds only for the scratch names; those entries must stay as planted, a link still
    // a link and their file still "theirs". SB_1.0.1.bin is already an image name, covered by the
    // checks above.
    if (expected.insert(c.name).second) {  // a planted scratch file stays as it was
      EXPECT_EQ(fs::is_symlink(planted), c.kind != kTheirFile) << c.name;
      if (c.kind == kTheirFile) {
        EXPECT_EQ(read_file(planted), "theirs");
      }
    }
    // Besides the images, only a planted scratch entry may remain.
    EXPECT_EQ(images_in(folder.path()), expected) << c.name << ": no scratch file left";
  }
}

// The header may name an image with the folder it was built in; the file
// goes beside the package all the same, under its last path element.
TEST_F(FirmwarePackage, AnImageNameWithFoldersGoesByItsLastElement) {
  const PackageImages images = with_names(
      {{0, "fw/MS_1.0.1.bin"}, {1, "C:\\fw\\MB_1.0.1.bin"}, {2, "/abs/SS_1.0.1.bin"}, {3, "SB_1..1.bin"}});
  ASSERT_EQ(split(images), 0);
  const std::set<std::string> files = {"MS_1.0.1.bin", "MB_1.0.1.bin", "SS_1.0.1.bin",
                                       "SB_1..1.bin"};
  EXPECT_EQ(images_in(folder_.path()), files);
  EXPECT_EQ(read_file(folder_.path() + "/MB_1.0.1.bin"), images.contents[1]);
  EXPECT_EQ(image_name(header_.MSNAME), "fw/MS_1.0.1.bin") << "the header stays as it came";
}

TEST_F(FirmwarePackage, APathWithoutAFolderSplitsIntoTheWorkingFolder) {
  const fs::path before = fs::current_path();
  // Changes the process's working folder, so it is restored before any ASSERT can return early.
  fs::current_path(folder_.path());
  write_package("pkg.bin", PackageImages{});
  const int result = check_and_split_package("pkg.bin", &header_);
  fs::current_path(before);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(read_file(folder_.path() + "/SB_1.0.1.bin"), std::string(700, 'r'));
  // package_folder keeps everything up to and including the last slash or backslash, and gives an
  // empty string when there is none.
  EXPECT_EQ(package_folder("pkg.bin"), "");
  EXPECT_EQ(package_folder("C:\\fw/x\\pkg.bin"), "C:\\fw/x\\");
  EXPECT_EQ(package_folder("/a/b\\c/pkg.bin"), "/a/b\\c/");
}

}  // namespace
