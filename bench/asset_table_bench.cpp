// The embedded asset table on the real web build: lookups that hit and miss (one lookup per
// iteration, so the times are per lookup) beside a plain lookup of the same keys in a standard hash
// map, and decompression of every asset through the table beside a raw brotli decode of the same
// bytes and a plain memcpy of the decompressed bytes. Unless the command line says otherwise, every
// benchmark runs 10 repetitions of 0.1 s, the repetitions of all of them interleaved at random, so
// that a drift of the machine touches every variant alike. After the runs a summary prints each
// figure in CPU time per call (the machine may be busy; wall-clock time counts the time other
// processes had the core) as the median of the repetitions with their range, and the ratios of
// each figure to its reference, repetition beside repetition. The load average is printed at the
// start and at the end.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessaline/asset_table.hpp"

namespace {

using tessaline::AssetRecord;
using tessaline::embedded_assets;

/// One lookup per iteration, going round `keys`.
void lookups(benchmark::State& state, const std::vector<std::string>& keys) {
  const tessaline::AssetTable& table = embedded_assets();
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.find(keys[next]));
    next = next + 1 == keys.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

/// The same, through a standard hash map from every key to its record.
void map_lookups(benchmark::State& state, const std::vector<std::string>& keys) {
  std::unordered_map<std::string_view, const AssetRecord*> map;
  for (const AssetRecord& r : embedded_assets().records()) map.emplace(r.key, &r);
  std::size_t next = 0;
  for (auto _ : state) {
    const auto found = map.find(std::string_view(keys[next]));
    benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
    next = next + 1 == keys.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<std::string> hit_keys() {
  std::vector<std::string> keys;
  for (const AssetRecord& r : embedded_assets().records()) keys.emplace_back(r.key);
  return keys;
}

const std::vector<std::string> miss_keys = {
    "/index.htm",       "/INDEX.HTML", "/index.html/", "/", "/favicon.ico", "/assets/index-00000000.js",
    "/devices/overview"};

void through_table(benchmark::State& state, const AssetRecord* record) {
  for (auto _ : state) {
    auto content = tessaline::decompress(*record);
    benchmark::DoNotOptimize(content);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record->decompressed_size));
}

// The same decode into a buffer that is reused, so that only the decoding is measured.
void into_buffer(benchmark::State& state, const AssetRecord* record) {
  std::vector<std::uint8_t> out(record->decompressed_size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessaline::decompress_into(*record, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record->decompressed_size));
}

void raw_brotli(benchmark::State& state, const AssetRecord* record) {
  std::vector<std::uint8_t> out(record->decompressed_size + 1);
  std::size_t check = out.size();
  if (BrotliDecoderDecompress(record->content.size(), record->content.data(), &check, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      check != record->decompressed_size) {
    state.SkipWithError("the raw decode does not reproduce the asset");
    return;
  }
  for (auto _ : state) {
    std::size_t size = out.size();
    const auto result =
        BrotliDecoderDecompress(record->content.size(), record->content.data(), &size, out.data());
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record->decompressed_size));
}

void plain_memcpy(benchmark::State& state, const AssetRecord* record) {
  const auto source = tessaline::decompress(*record).value_or(std::vector<std::uint8_t>{});
  std::vector<std::uint8_t> out(source.size() + 1);
  for (auto _ : state) {
    std::memcpy(out.data(), source.data(), source.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

// Shows the aggregates of repeated benchmarks (every run where there is one per benchmark) and
// remembers the CPU time per iteration of every run.
class CpuTimeReporter : public benchmark::ConsoleReporter {
 public:
  // In colour on a terminal only, so that a saved run reads as plain text.
  CpuTimeReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      samples_[run.run_name.function_name].push_back(run.cpu_accumulated_time * 1e9 /
                                                     static_cast<double>(run.iterations));
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  /// The CPU nanoseconds per iteration of every repetition of `name`, in the order run; empty when it did not
  /// run.
  std::vector<double> nanoseconds(const std::string& name) const {
    const auto found = samples_.find(name);
    return found == samples_.end() ? std::vector<double>{} : found->second;
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// "median (lowest–highest)" with `digits` decimals; the value alone for one, "—" for none.
std::string spread(const std::vector<double>& values, int digits) {
  if (values.empty()) return "—";
  char text[96];
  if (values.size() == 1) {
    std::snprintf(text, sizeof text, "%.*f", digits, values[0]);
  } else {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::snprintf(text, sizeof text, "%.*f (%.*f–%.*f)", digits, median(values), digits, *low, digits, *high);
  }
  return text;
}

/// a[i] ÷ b[i], repetition beside repetition, over the repetitions both have.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (b[i] > 0) out.push_back(a[i] / b[i]);
  }
  return out;
}

/// Prints `rows` (the first one the header) as a Markdown table, columns padded to their widths.
void print_table(const std::vector<std::vector<std::string>>& rows) {
  // Widths in characters: a UTF-8 continuation byte starts no character.
  auto width = [](const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::vector<std::size_t> widths(rows.front().size(), 3);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  auto line = [&](const std::vector<std::string>& row) {
    std::string out = "|";
    for (std::size_t i = 0; i < row.size(); ++i)
      out += " " + row[i] + std::string(widths[i] - width(row[i]), ' ') + " |";
    std::printf("%s\n", out.c_str());
  };
  line(rows.front());
  std::vector<std::string> rule;
  for (const std::size_t w : widths) rule.emplace_back(w, '-');
  line(rule);
  for (std::size_t i = 1; i < rows.size(); ++i) line(rows[i]);
}

/// The 1-, 5- and 15-minute load averages as /proc/loadavg gives them.
std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + ", " + five + ", " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("asset benchmark: load average (1, 5, 15 minutes) at the start %s\n", load_average().c_str());
  const std::vector<std::string> hits = hit_keys();
  benchmark::RegisterBenchmark("lookup/hit", lookups, hits);
  benchmark::RegisterBenchmark("lookup/miss", lookups, miss_keys);
  benchmark::RegisterBenchmark("map/hit", map_lookups, hits);
  benchmark::RegisterBenchmark("map/miss", map_lookups, miss_keys);
  const auto records = embedded_assets().records();
  for (const AssetRecord& record : records) {
    const std::string key(record.key);
    benchmark::RegisterBenchmark(("decompress/table" + key).c_str(), through_table, &record);
    benchmark::RegisterBenchmark(("decompress/into" + key).c_str(), into_buffer, &record);
    benchmark::RegisterBenchmark(("decompress/raw" + key).c_str(), raw_brotli, &record);
    benchmark::RegisterBenchmark(("decompress/memcpy" + key).c_str(), plain_memcpy, &record);
  }
  // The defaults go first, so that the same option given on the command line wins.
  std::vector<char*> arguments{argv[0]};
  std::string defaults[] = {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=10",
                            "--benchmark_min_time=0.1"};
  for (std::string& option : defaults) arguments.push_back(option.data());
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  CpuTimeReporter reporter;
  if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
    std::printf("No benchmark matches the filter; the names begin with lookup/, map/ and decompress/.\n");
    benchmark::Shutdown();
    return 2;
  }

  std::printf(
      "\nCPU time per call, the median of the repetitions (in brackets: lowest–highest); each ratio "
      "pairs repetition with repetition.\n");
  std::vector<std::vector<std::string>> lookup_rows{
      {"lookup", "repetitions", "asset table ns", "std::unordered_map ns", "table ÷ map"}};
  for (const auto& [name, label] :
       {std::pair<std::string, std::string>{
            "hit", "hits (each of the " + std::to_string(hits.size()) + " keys in turn)"},
        {"miss",
         "misses (each of " + std::to_string(miss_keys.size()) + " keys not in the table in turn)"}}) {
    const auto table = reporter.nanoseconds("lookup/" + name);
    const auto map = reporter.nanoseconds("map/" + name);
    if (table.empty() && map.empty()) continue;
    lookup_rows.push_back({label, std::to_string(std::max(table.size(), map.size())), spread(table, 1),
                           spread(map, 1), spread(ratios(table, map), 2)});
  }
  if (lookup_rows.size() > 1) {
    std::printf("\n");
    print_table(lookup_rows);
  } else {
    std::printf("\nlookups: not run (filtered out)\n");
  }

  // table: a fresh buffer per call, as the asset protocol needs; into: a reused buffer. The gap
  // between the two is the allocation (page faults of a fresh large buffer), not the decoding.
  std::vector<std::vector<std::string>> rows{{"asset (decompressed bytes)", "table ns", "into ns", "raw ns",
                                              "memcpy ns", "table ÷ raw", "into ÷ raw", "raw ÷ memcpy"}};
  for (const AssetRecord& record : records) {
    const std::string key(record.key);
    const auto table = reporter.nanoseconds("decompress/table" + key);
    const auto into = reporter.nanoseconds("decompress/into" + key);
    const auto raw = reporter.nanoseconds("decompress/raw" + key);
    const auto copy = reporter.nanoseconds("decompress/memcpy" + key);
    if (table.empty() || into.empty() || raw.empty() || copy.empty()) continue;  // filtered out
    rows.push_back({key + " (" + std::to_string(record.decompressed_size) + ")", spread(table, 0),
                    spread(into, 0), spread(raw, 0), spread(copy, 0), spread(ratios(table, raw), 2),
                    spread(ratios(into, raw), 2), spread(ratios(raw, copy), 1)});
  }
  if (rows.size() > 1) {
    std::printf("\n");
    print_table(rows);
  } else {
    std::printf("decompression ratios: none, since no asset ran all four of table, into, raw and memcpy\n");
  }
  std::printf("\nasset benchmark: load average (1, 5, 15 minutes) at the end %s\n", load_average().c_str());
  benchmark::Shutdown();
  return 0;
}
