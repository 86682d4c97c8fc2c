// "read_from_file" of a large sheet over the headless shell, to its last event, beside a
// baseline that only reads the same file's lines and splits them at "^".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "timesheet/sheet_payloads.h"
#include "timesheet/sheet_reader.h"
#include "timesheet/timesheet_commands.h"
#include "webshell/headless/headless_shell.h"

namespace {

// A sheet of `punches` punch lines after its header, in the temporary folder; made once per
// size and removed at exit.
const std::string& sheet_with(int punches) {
  static std::vector<std::pair<int, std::string>> made;
  for (const auto& [count, path] : made)
    if (count == punches) return path;
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("bench-sheet-" + std::to_string(getpid()) + "-" + std::to_string(punches) + ".qmrk"))
          .string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "ann.doe@example.org^Doe^Ann^2024-06-09^^^^\n";
  const char* notes[] = {"", "fixed the login prompt", "weekly planning with the support team",
                         "reviewed ticket backlog"};
  for (int i = 0; i < punches; ++i) {
    const int start = 8 * 60 + (i % 32) * 15;
    const int end = start + 15 + (i % 5) * 15;
    char line[256];
    std::snprintf(line, sizeof line,
                  "2024-06-0%d^%d:%02d %s^%d:%02d %s^%d:%02d^%d^DEV%02d^ORG%03d^%s\n", 3 + i % 7,
                  (start / 60 + 11) % 12 + 1, start % 60, start < 720 ? "AM" : "PM",
                  (end / 60 + 11) % 12 + 1, end % 60, end < 720 ? "AM" : "PM", (end - start) / 60,
                  (end - start) % 60, 4000 + i % 997, i % 13, i % 41, notes[i % 4]);
    out << line;
  }
  out.close();
  made.emplace_back(punches, path);
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    cleanup_registered = true;
    std::atexit([] {
      for (const auto& [count, p] : made) std::filesystem::remove(p);
    });
  }
  return made.back().second;
}

webshell::WindowDescription main_window() {
  webshell::WindowDescription description;
  description.label = "main";
  return description;
}

void BM_read_from_file(benchmark::State& state) {
  const std::string& path = sheet_with(static_cast<int>(state.range(0)));
  webshell::HeadlessShell shell;  // no observer
  for (auto _ : state) {
    state.PauseTiming();
    shell.open_window(main_window(), {100, 50});  // a fresh window without the last run's events
    state.ResumeTiming();
    shell::Outcome outcome = timesheet::read_from_file(shell, path);
    shell.run_pending();  // the events reach the window
    if (!outcome.ok) state.SkipWithError(outcome.value.get<std::string>().c_str());
    benchmark::DoNotOptimize(shell.window("main")->events.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The cost split up: the sheet reader alone (every record to a row held in memory), and the
// reader with the event payloads built but not handed to a shell.
void read_rows(benchmark::State& state, bool with_payloads) {
  const std::string& path = sheet_with(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    timesheet::SheetReader reader;
    if (timesheet::open_sheet(reader, path)) state.SkipWithError("cannot open");
    timesheet::SheetRecord rows;  // held as the command holds them: all in one text
    rows.text.reserve(reader.size_at_open);
    std::string error;
    while (timesheet::append_sheet_record(reader, rows, error) == timesheet::SheetRead::record) {
    }
    const std::size_t count = timesheet::field_count(rows);
    std::size_t total = count;
    if (with_payloads) {
      std::vector<std::string_view> fields;
      for (std::size_t i = 0; i + 8 <= count; i += 8) {
        fields.clear();
        for (std::size_t k = 0; k < 8; ++k) fields.push_back(timesheet::field(rows, i + k));
        total += timesheet::serialize_add_row_payload(fields).size();
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_reader_only(benchmark::State& state) {
  read_rows(state, false);
}
void BM_reader_and_payloads(benchmark::State& state) {
  read_rows(state, true);
}

void BM_baseline_lines_split(benchmark::State& state) {
  const std::string& path = sheet_with(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::vector<std::string> fields;
    std::size_t total = 0;
    while (std::getline(in, line)) {
      fields.clear();
      std::size_t start = 0;
      for (std::size_t sep; (sep = line.find('^', start)) != std::string::npos; start = sep + 1)
        fields.emplace_back(line, start, sep - start);
      fields.emplace_back(line, start);
      total += fields.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_read_from_file)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reader_only)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reader_and_payloads)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_lines_split)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
