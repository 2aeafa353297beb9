// The file service's path check: the arguments of `write_file` as the page sends them, against the
// paths the save dialog has handed out. Only a path the dialog returned, byte for byte, is admitted.

#include <set>
#include <string>

#include "fuzz_check.hpp"
#include "services/fs_service.hpp"
#include "services/save_grants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::services;
  const nlohmann::json args = nlohmann::json::parse(tessaline::fuzz::as_text(data, size), nullptr, false);
  if (args.is_discarded()) return 0;
  const std::set<std::string> chosen = {"/home/user/Berichte/Bericht März.pdf", "/tmp/report.pdf",
                                        "/home/user/a b/../c.pdf"};
  SaveGrants grants;
  for (const std::string& path : chosen) grants.grant(path);

  auto read = read_write_file_args(args);
  if (auto* request = std::get_if<WriteFileRequest>(&read)) {
    const bool admitted = grants.take(request->path);
    FUZZ_CHECK(admitted == (chosen.count(request->path) == 1));
    // One choice admits one write.
    FUZZ_CHECK(!grants.take(request->path));
  } else {
    FUZZ_CHECK(!std::get<std::string>(read).empty());
  }
  return 0;
}
