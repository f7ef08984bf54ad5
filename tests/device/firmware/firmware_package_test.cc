#include "device/firmware/firmware_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/firmware_package_maker.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The names of the files in `folder` other than the package itself.
std::set<std::string> images_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name != "pkg.bin") names.insert(name);
  }
  return names;
}

class FirmwarePackage : public testing::Test {
 protected:
  int split(const PackageImages& images, size_t cut = 0) {
    write_package(package_, images, cut);
    return check_and_split_package(package_, &header_);
  }

  TempFolder folder_;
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
  EXPECT_EQ(images_in(folder_.path()).size(), 4u) << "no scratch files left";
}

TEST_F(FirmwarePackage, AFailedCheckLeavesNoImageAndKeepsOlderOnes) {
  struct Case {
    const char* what;
    PackageImages images;
    size_t cut;
  };
  PackageImages slash_name, dot_name, empty_name, backslash_name;
  slash_name.names[2] = "sub/SS_1.0.1.bin";
  dot_name.names[3] = "..";
  empty_name.names[1] = "";
  backslash_name.names[0] = "..\\MS.bin";
  const Case cases[] = {
      {"one byte short", PackageImages{}, 1},
      {"header only", PackageImages{}, 700 + 2049 + 3 + 1500},
      {"half a header", PackageImages{}, 700 + 2049 + 3 + 1500 + 84},
      {"name with a folder", slash_name, 0},
      {"name leaving the folder", dot_name, 0},
      {"empty name", empty_name, 0},
      {"name with a backslash", backslash_name, 0},
  };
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

TEST_F(FirmwarePackage, AMissingPackageOrAFolderFails) {
  EXPECT_EQ(check_and_split_package(folder_.path() + "/absent.bin", &header_), -1);
  EXPECT_EQ(check_and_split_package(folder_.path(), &header_), -1);
  EXPECT_EQ(check_and_split_package("", &header_), -1);
}

TEST_F(FirmwarePackage, AnImageThatCannotBeWrittenFailsTheCheck) {
  fs::create_directory(folder_.path() + "/SB_1.0.1.bin");  // in the last image's way
  EXPECT_EQ(split(PackageImages{}), -1);
  for (const std::string& name : images_in(folder_.path())) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

TEST_F(FirmwarePackage, APathWithoutAFolderSplitsIntoTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(folder_.path());
  write_package("pkg.bin", PackageImages{});
  const int result = check_and_split_package("pkg.bin", &header_);
  fs::current_path(before);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(read_file(folder_.path() + "/SB_1.0.1.bin"), std::string(700, 'r'));
  EXPECT_EQ(package_folder("pkg.bin"), "");
  EXPECT_EQ(package_folder("C:\\fw/x\\pkg.bin"), "C:\\fw/x\\");
  EXPECT_EQ(package_folder("/a/b\\c/pkg.bin"), "/a/b\\c/");
}

}  // namespace
