#pragma once

// Runs veltor-cli's command table in-process, as a user's command line would, and keeps what it
// printed on each stream.

#include "app/features.h"
#include "cli/cli.h"

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace veltor::testing {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;

  // Standard output split into lines, without the line ends; a last empty line is dropped.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
  }
};

// ARGS after the program name; INPUT is what standard input holds; SECRETS the desktop's secret
// store (none by default).
inline CliResult runCli(const std::vector<cli::Command>& commands, std::vector<std::string> args,
                        const std::string& input = {}, SecretStore* secrets = nullptr) {
  std::vector<const char*> argv{"veltor-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in(input);
  CliResult result;
  result.status =
      cli::run(commands, static_cast<int>(argv.size()), argv.data(), out, err, in, secrets);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Splits LINE at every tab.
inline std::vector<std::string> tabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find('\t', start);
    fields.push_back(line.substr(start, at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

}  // namespace veltor::testing
