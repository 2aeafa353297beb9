// The embedded asset table on the real web build: lookups that hit and miss (one lookup per
// iteration, so the times are per lookup), and decompression of every asset through the table beside
// a raw brotli decode of the same bytes and a plain memcpy of the decompressed bytes. After the runs
// a summary prints each figure in CPU time per call (the machine may be busy; wall-clock time counts
// the time other processes had the core) with the decompression ratios.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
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

// Keeps the console output and remembers the CPU time per iteration of every run (of every
// repetition; with only aggregates reported, their medians).
class CpuTimeReporter : public benchmark::ConsoleReporter {
 public:
  // In colour on a terminal only, so that a saved run reads as plain text.
  CpuTimeReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double ns = run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration) {
        samples_[run.run_name.function_name].push_back(ns);
      } else if (run.aggregate_name == "median") {
        aggregate_medians_[run.run_name.function_name] = ns;
      }
    }
  }

  /// The median CPU nanoseconds per iteration of `name`, or a negative value when it did not run.
  double nanoseconds(const std::string& name) const {
    if (const auto found = samples_.find(name); found != samples_.end()) {
      std::vector<double> values = found->second;
      std::sort(values.begin(), values.end());
      const std::size_t middle = values.size() / 2;
      return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
    const auto found = aggregate_medians_.find(name);
    return found == aggregate_medians_.end() ? -1 : found->second;
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
  std::map<std::string, double> aggregate_medians_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> hits = hit_keys();
  benchmark::RegisterBenchmark("lookup/hit", lookups, hits);
  benchmark::RegisterBenchmark("lookup/miss", lookups, miss_keys);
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
  CpuTimeReporter reporter;
  if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
    std::printf("No benchmark matches the filter; the names begin with lookup/ and decompress/.\n");
    benchmark::Shutdown();
    return 2;
  }

  std::printf("\nCPU time per call (the median where --benchmark_repetitions asks for several runs):\n");
  const double hit = reporter.nanoseconds("lookup/hit");
  const double miss = reporter.nanoseconds("lookup/miss");
  if (hit < 0 && miss < 0) std::printf("lookups: not run (filtered out)\n");
  if (hit >= 0) std::printf("lookup that hits (each of the %zu keys in turn): %.1f ns\n", hits.size(), hit);
  if (miss >= 0) {
    std::printf("lookup that misses (each of %zu keys that are not in the table in turn): %.1f ns\n",
                miss_keys.size(), miss);
  }

  // table: a fresh buffer per call, as the asset protocol needs; into: a reused buffer. The gap
  // between the two is the allocation (page faults of a fresh large buffer), not the decoding.
  bool header = false;
  for (const AssetRecord& record : records) {
    const std::string key(record.key);
    const double table = reporter.nanoseconds("decompress/table" + key);
    const double into = reporter.nanoseconds("decompress/into" + key);
    const double raw = reporter.nanoseconds("decompress/raw" + key);
    const double copy = reporter.nanoseconds("decompress/memcpy" + key);
    if (table < 0 || into < 0 || raw < 0 || copy < 0) continue;  // filtered out on the command line
    if (!header) {
      std::printf("\n%-45s %11s %11s %11s %11s %9s %9s %10s\n", "asset (decompressed bytes)", "table ns",
                  "into ns", "raw ns", "memcpy ns", "table/raw", "into/raw", "raw/memcpy");
      header = true;
    }
    const std::string label = key + " (" + std::to_string(record.decompressed_size) + ")";
    std::printf("%-45s %11.0f %11.0f %11.0f %11.0f %9.2f %9.2f %10.1f\n", label.c_str(), table, into, raw,
                copy, table / raw, into / raw, copy > 0 ? raw / copy : 0.0);
  }
  if (!header) {
    std::printf("decompression ratios: none, since no asset ran all four of table, into, raw and memcpy\n");
  }
  benchmark::Shutdown();
  return 0;
}
