#pragma once

// The server's contract tests use the project's test kit: the one server launcher,
// accounts, raw HTTP exchanges and generated fixtures.
#include "testkit/accounts.h"
#include "testkit/fixtures.h"
#include "testkit/http_exchange.h"
#include "testkit/local_server.h"

namespace ostrel::test {
using namespace ostrel::testkit;
} // namespace ostrel::test
