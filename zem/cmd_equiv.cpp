// zem equiv: not built yet.
#include "zem/commands.h"
#include "zem/zem_common.h"

int zem_equiv_main(const std::vector<std::string>&) {
  zem_message("equiv", "not available in this build");
  return kZemCannot;
}
