/*
 * Reads the options and runs skelvo only when the reader returns -1; otherwise it exits with the
 * reader's status.
 */
#include <string>
#include <vector>

#include "skelvo/command_line.h"
#include "skelvo/run_flow.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  skelvo_options options;
  const int status = read_skelvo_options(args, options);
  if (status >= 0) return status;
  return run_skelvo(options);
}
