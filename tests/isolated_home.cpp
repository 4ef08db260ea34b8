// Every test process keeps its data and configuration folders in a temporary folder, set before
// any test (or a program the tests start) can bring the runtime up, so no test writes into the
// real home.
#include <cstdlib>

#include "temp_environment.h"

namespace {

struct IsolatedHome {
    testing_support::TemporaryFolder folder;
    IsolatedHome() {
        setenv("XDG_DATA_HOME", (folder.path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (folder.path() + "/system").c_str(), 1);
    }
};

const IsolatedHome gIsolatedHome;

}  // namespace
