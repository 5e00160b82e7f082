// zem check: not built yet.
#include "zem/commands.h"
#include "zem/zem_common.h"

int zem_check_main(const std::vector<std::string>&) {
  zem_message("check", "not available in this build");
  return kZemCannot;
}
