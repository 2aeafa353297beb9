// The HTTP service's commands as the page calls them: any command name and arguments. The window's
// scope admits nothing here, so no request leaves the process; every call must be answered at once,
// exactly once, with a refusal (the handles it names were never given out).
// Input: the command name, a newline, the arguments as JSON text.

#include <filesystem>
#include <memory>

#include "framework/service.hpp"
#include "fuzz_check.hpp"
#include "services/http_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  static services::HttpService http(std::filesystem::temp_directory_path() / "tessaline-fuzz-http-unused",
                                    [](std::string_view) { return false; });
  const auto lines = fuzz::lines_of(fuzz::as_text(data, size), 2);
  const std::string_view command = lines[0];
  const nlohmann::json args =
      lines.size() > 1 ? nlohmann::json::parse(lines[1], nullptr, false) : nlohmann::json::object();
  if (args.is_discarded()) return 0;
  int answers = 0;
  bool refused = false;
  framework::InvokeOrigin origin{"main", true, "tessaline://localhost/index.html"};
  http.invoke(command, args, origin, [&](framework::CommandResult result) {
    ++answers;
    refused = !result.ok();
  });
  FUZZ_CHECK(answers == 1);
  FUZZ_CHECK(refused);
  return 0;
}
