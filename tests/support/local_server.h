#pragma once

#include "testkit/local_server.h"

namespace ostrel::testing {
using testkit::LocalServer;
} // namespace ostrel::testing
