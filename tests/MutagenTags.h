#pragma once

// What mutagen reads of a file's tags, through tests/dump-tags.py: an independent reader.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "AppTestFiles.h"

namespace tunevert::testing {

// The first value of each name, as dump-tags.py names them (TITLE, ISRC, PICTURE...).
inline std::map<std::string, std::string> TagsOf(const std::string& File) {
  int status = -1;
  std::istringstream lines(
      CommandOutput(std::string(TUNEVERT_TEST_SCRIPTS) + "/dump-tags.py " + Quoted(File), &status));
  EXPECT_EQ(status, 0) << "mutagen could not read " << File;
  std::map<std::string, std::string> tags;
  for (std::string line; std::getline(lines, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos)
      tags.emplace(line.substr(0, eq), line.substr(eq + 1));
  return tags;
}

}  // namespace tunevert::testing
