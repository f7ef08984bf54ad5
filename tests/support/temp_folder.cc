/*
 * Creates a unique folder under /tmp with mkdtemp and deletes its whole tree on destruction;
 * read_file and file_exists help tests check what was written there.
 */
#include "tests/support/temp_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempFolder::TempFolder() {
  char pattern[] = "/tmp/zelpra-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  // If mkdtemp fails, the path falls back to /tmp itself, and the destructor then leaves it alone.
  path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps remove_all from throwing inside the destructor.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}
