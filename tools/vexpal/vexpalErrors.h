// The two ways vexpal fails; each maps to its own exit status so scripts can tell a bad
// command line from a full disk.
#pragma once

#include <stdexcept>

// The command line or a stop list is wrong (exit status 2). The message is one line.
class vexpalInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file could not be read or written (exit status 1). The message names the file.
class vexpalIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
