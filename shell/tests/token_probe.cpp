// Runs one application command in a process of its own and prints its outcome, so that tests can
// run a command under another environment (e.g. without a Secret Service on the bus).
// Usage: tessaline_token_probe <command> [<arguments as JSON>]
// Prints "ok <JSON value>", "error <message>" or "unhandled".

#include <cstdio>
#include <iostream>

#include "app_commands.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <command> [<arguments as JSON>]\n", argv[0]);
    return 2;
  }
  const nlohmann::json args =
      argc == 3 ? nlohmann::json::parse(argv[2], nullptr, false) : nlohmann::json::object();
  const auto result =
      tessaline::invoke_handler({"main", true, "tessaline://localhost/index.html"}, argv[1], args);
  if (!result) {
    std::cout << "unhandled\n";
  } else if (result->ok()) {
    std::cout << "ok " << result->value().dump() << "\n";
  } else {
    std::cout << "error " << result->error() << "\n";
  }
  return 0;
}
