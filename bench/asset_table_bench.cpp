// The embedded asset table on the real web build: lookups that hit and miss (one lookup per
// iteration, so the times are per lookup) beside a plain lookup of the same keys in a standard hash
// map, and decompression of every asset through the table beside a raw brotli decode of the same
// bytes and a plain memcpy of the decompressed bytes; and the benchmark loop alone, which every
// figure includes. Unless the command line says otherwise, every benchmark runs 10 repetitions of
// 0.1 s, the repetitions of all of them interleaved at random, so that a drift of the machine
// touches every variant alike. The console shows the repetitions' aggregates; bench/asset-bench.mjs
// runs this program, keeps every repetition (--benchmark_out) and prints the summary.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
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
  state.counters["bytes"] = static_cast<double>(record->decompressed_size);
}

// The same decode into a buffer that is reused, so that only the decoding is measured.
void into_buffer(benchmark::State& state, const AssetRecord* record) {
  std::vector<std::uint8_t> out(record->decompressed_size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tessaline::decompress_into(*record, out));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record->decompressed_size));
  state.counters["bytes"] = static_cast<double>(record->decompressed_size);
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
  state.counters["bytes"] = static_cast<double>(record->decompressed_size);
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

/// The loop of the benchmark library alone: what every figure above includes besides its own work.
void empty_loop(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
  state.SetItemsProcessed(state.iterations());
}

// Shows the aggregates of repeated benchmarks (every run where there is one per benchmark).
class AggregateReporter : public benchmark::ConsoleReporter {
 public:
  // In colour on a terminal only, so that a saved run reads as plain text.
  AggregateReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("loop/empty", empty_loop);
  const std::vector<std::string> hits = hit_keys();
  benchmark::RegisterBenchmark("lookup/hit", lookups, hits);
  benchmark::RegisterBenchmark("lookup/miss", lookups, miss_keys);
  benchmark::RegisterBenchmark("map/hit", map_lookups, hits);
  benchmark::RegisterBenchmark("map/miss", map_lookups, miss_keys);
  for (const AssetRecord& record : embedded_assets().records()) {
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
  AggregateReporter reporter;
  if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
    std::printf(
        "No benchmark matches the filter; the names begin with loop/, lookup/, map/ and decompress/.\n");
    benchmark::Shutdown();
    return 2;
  }
  benchmark::Shutdown();
  return 0;
}
