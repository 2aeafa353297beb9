// The embedded asset table on the real web build: lookups that hit and miss, and decompression of
// every asset through the table beside a raw brotli decode of the same bytes and a plain memcpy of
// the decompressed bytes. After the runs a table prints the ratios.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tessaline/asset_table.hpp"

namespace {

using tessaline::AssetRecord;
using tessaline::embedded_assets;

void lookup_hits(benchmark::State& state) {
  const auto records = embedded_assets().records();
  std::vector<std::string> keys;
  for (const AssetRecord& r : records) keys.emplace_back(r.key);
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(embedded_assets().find(key));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

void lookup_misses(benchmark::State& state) {
  const std::vector<std::string> keys = {
      "/index.htm",       "/INDEX.HTML", "/index.html/", "/", "/favicon.ico", "/assets/index-00000000.js",
      "/devices/overview"};
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(embedded_assets().find(key));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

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

// Keeps the console output and remembers the time per iteration of every run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      nanoseconds[run.benchmark_name()] =
          run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
    }
  }
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("lookup/hit", lookup_hits);
  benchmark::RegisterBenchmark("lookup/miss", lookup_misses);
  const auto records = embedded_assets().records();
  for (const AssetRecord& record : records) {
    const std::string key(record.key);
    benchmark::RegisterBenchmark(("decompress/table" + key).c_str(), through_table, &record);
    benchmark::RegisterBenchmark(("decompress/into" + key).c_str(), into_buffer, &record);
    benchmark::RegisterBenchmark(("decompress/raw" + key).c_str(), raw_brotli, &record);
    benchmark::RegisterBenchmark(("decompress/memcpy" + key).c_str(), plain_memcpy, &record);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // table: a fresh buffer per call, as the asset protocol needs; into: a reused buffer. The gap
  // between the two is the allocation (page faults of a fresh large buffer), not the decoding.
  std::printf("\n%-45s %11s %11s %11s %11s %9s %9s %10s\n", "asset (decompressed bytes)", "table ns",
              "into ns", "raw ns", "memcpy ns", "table/raw", "into/raw", "raw/memcpy");
  for (const AssetRecord& record : records) {
    const std::string key(record.key);
    const auto table = reporter.nanoseconds.find("decompress/table" + key);
    const auto into = reporter.nanoseconds.find("decompress/into" + key);
    const auto raw = reporter.nanoseconds.find("decompress/raw" + key);
    const auto copy = reporter.nanoseconds.find("decompress/memcpy" + key);
    if (table == reporter.nanoseconds.end() || into == reporter.nanoseconds.end() ||
        raw == reporter.nanoseconds.end() || copy == reporter.nanoseconds.end()) {
      continue;  // filtered out on the command line
    }
    const std::string label = key + " (" + std::to_string(record.decompressed_size) + ")";
    std::printf("%-45s %11.0f %11.0f %11.0f %11.0f %9.2f %9.2f %10.1f\n", label.c_str(), table->second,
                into->second, raw->second, copy->second, table->second / raw->second,
                into->second / raw->second, copy->second > 0 ? raw->second / copy->second : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
