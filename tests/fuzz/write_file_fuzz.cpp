// The file service's path check: the arguments of `write_file` as the page sends them, against the
// paths the save dialog has handed out. Only a text the dialog returned, byte for byte, is admitted,
// and it stands for the path chosen (a folder whose name is no UTF-8 included).

#include <map>
#include <string>

#include "fuzz_check.hpp"
#include "services/fs_service.hpp"
#include "services/save_grants.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::services;
  const nlohmann::json args = nlohmann::json::parse(tessaline::fuzz::as_text(data, size), nullptr, false);
  if (args.is_discarded()) return 0;
  SaveGrants grants;
  std::map<std::string, std::string> chosen;  // the page's text -> the path
  for (std::string path : {"/home/user/Berichte/Bericht März.pdf", "/tmp/report.pdf",
                           "/home/user/a b/../c.pdf", "/home/user/M\xFCller/r.pdf"})
    chosen[grants.grant(path)] = path;

  auto read = read_write_file_args(args);
  if (auto* request = std::get_if<WriteFileRequest>(&read)) {
    const std::optional<std::string> admitted = grants.take(request->path);
    const auto expected = chosen.find(request->path);
    FUZZ_CHECK(admitted.has_value() == (expected != chosen.end()));
    FUZZ_CHECK(!admitted || *admitted == expected->second);
    // One choice admits one write.
    FUZZ_CHECK(!grants.take(request->path));
  } else {
    FUZZ_CHECK(!std::get<std::string>(read).empty());
  }
  return 0;
}
