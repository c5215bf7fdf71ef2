#include "access/repository/daemon_master.h"

namespace quillon::repository {

MasterDaemon& daemonMasterInstance() {
  // A function-local static is created once even when threads race to first use.
  static auto* instance = new MasterDaemon;
  return *instance;
}

}  // namespace quillon::repository
