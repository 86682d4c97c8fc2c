// "read_from_file" over the headless shell: the events every window receives, in order, and
// the answer, for small sheet files written by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "test_folder.h"
#include "timesheet/sheet_payloads.h"
#include "timesheet/timesheet_commands.h"
#include "webshell/headless/headless_shell.h"

namespace timesheet {
namespace {

using nlohmann::json;
using testing::TestFolder;
using testing::write_bytes;

const std::string header = "ann@example.org^Doe^Ann^2024-06-09^^^^";
const std::string punch_1 = "2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ACME^first";
const std::string punch_2 = "2024-06-04^1:00 PM^1:15 PM^0:15^^MEET^ACME^";
const std::string punch_3 = "2024-06-05^12:00 PM^12:45 PM^0:45^42^DEV^INT^third";

// week and row build expected entries in the shape events_of gives: the payload keys beside the
// event name under "event".
json week(const std::string& date) {
  return {{"event", "week-end-date"}, {"date", date}};
}
json row(const std::vector<std::string>& fields) {
  return {{"event", "add-row"}, {"row", fields}};
}
// Splits at every "^" with no quote handling, so it fits only unquoted lines; n separators give
// n+1 fields, and a trailing "^" gives a final empty field.
json row_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t sep; (sep = line.find('^', start)) != std::string::npos; start = sep + 1)
    fields.push_back(line.substr(start, sep - start));
  fields.push_back(line.substr(start));
  return row(fields);
}

// Only the label is set; the rest of the description stays default.
webshell::WindowDescription labelled(const std::string& label) {
  webshell::WindowDescription description;
  description.label = label;
  return description;
}

// The command's answer, paired with the events that "main" holds after delivery.
struct ReadResult {
  shell::Outcome outcome;
  json events = json::array();  // as week()/row() give them
};

// Each test gets a fresh folder and a shell with one window labelled "main".
struct SheetReading : ::testing::Test {
  TestFolder folder;
  webshell::HeadlessShell shell;  // made on this thread, so this thread is its event loop

  SheetReading() { shell.open_window(labelled("main"), {100, 50}); }

  // Each delivered event becomes its payload object, or an empty object when there is none, with
  // the name added under "event", e.g. {"date": "2024-06-09", "event": "week-end-date"}.
  static json events_of(const webshell::HeadlessWindow& window) {
    json events = json::array();
    for (const webshell::DeliveredEvent& e : window.events) {
      json entry = e.payload().value_or(json::object());
      entry["event"] = e.name;
      events.push_back(entry);
    }
    return events;
  }

  // read_from_file only queues the events; the window's list holds them only after run_pending has
  // delivered them.
  ReadResult read_path(const std::string& path) {
    ReadResult result{read_from_file(shell, path)};
    shell.run_pending();  // the events reach the windows through the event loop
    result.events = events_of(*shell.window("main"));
    return result;
  }

  // Every call writes the same "sheet.qmrk", replacing the previous case's file.
  ReadResult read(const std::string& content) {
    const std::string path = folder.file("sheet.qmrk");
    write_bytes(path, content);
    return read_path(path);
  }
};

// A sheet that reads: the events expected, then the answer null.
struct ReadCase {
  // Names the case in failure output.
  std::string name;
  std::string content;
  json events;
};

// The period comes first, then the rows in reverse file order: punch_3, punch_2, punch_1. Blank
// lines, CR, CR LF and a leading byte-order mark are skipped, while white space inside fields is
// kept. A quoted field turns a doubled quote into one, keeps "^" and line ends, and appends text
// after its closing quote ("a""b^c"d reads a"b^cd); quotes inside an unquoted field stay as they
// are (x"y").
TEST_F(SheetReading, SendsThePeriodThenTheRowsLastLineFirst) {
  const ReadCase cases[] = {
      {"three punches",
       header + "\n" + punch_1 + "\n" + punch_2 + "\n" + punch_3 + "\n",
       {week("2024-06-09"), row_of(punch_3), row_of(punch_2), row_of(punch_1)}},
      {"line 1 alone", header + "\n", {week("2024-06-09")}},
      {"CR LF line ends",
       header + "\r\n" + punch_1 + "\r\n" + punch_2 + "\r\n",
       {week("2024-06-09"), row_of(punch_2), row_of(punch_1)}},
      {"CR line ends",
       header + "\r" + punch_1 + "\r" + punch_2 + "\r",
       {week("2024-06-09"), row_of(punch_2), row_of(punch_1)}},
      {"last line without line end",
       header + "\n" + punch_1 + "\n" + punch_2,
       {week("2024-06-09"), row_of(punch_2), row_of(punch_1)}},
      {"blank lines",
       "\n\r\n" + header + "\n\n" + punch_1 + "\r\n\r\n\n" + punch_2 + "\n\n",
       {week("2024-06-09"), row_of(punch_2), row_of(punch_1)}},
      {"byte-order mark",
       "\xEF\xBB\xBF" + header + "\n" + punch_1 + "\n",
       {week("2024-06-09"), row_of(punch_1)}},
      {"period not a date", "a^b^c^N/A^^^^\n", {week("N/A")}},
      {"five fields",
       "a^b^c^2024-06-09^e\n1^2^3^4^5\n6^7^8^9^0\n",
       {week("2024-06-09"), row({"6", "7", "8", "9", "0"}), row({"1", "2", "3", "4", "5"})}},
      {"white space kept",
       header + "\n 2024-06-03 ^ a^b ^^^^^ \n",
       {week("2024-06-09"), row({" 2024-06-03 ", " a", "b ", "", "", "", "", " "})}},
      {"UTF-8 text",
       header + "\n2024-06-03^a^b^c^d^e^f^Müller 日本 ✓\n",
       {week("2024-06-09"), row({"2024-06-03", "a", "b", "c", "d", "e", "f", "Müller 日本 ✓"})}},
      {"quoted fields",
       header + "\n\"2024-06-03\"^\"a\"\"b^c\"d^\"\"^x\"y\"^\"\"\"\"^e^f^\"g\nh\"\n",
       {week("2024-06-09"), row({"2024-06-03", "a\"b^cd", "", "x\"y\"", "\"", "e", "f", "g\nh"})}},
      {"text after the closing quote is kept",
       header + "\na^\"b\"c\"d^e^f^g^h^i^j\n",
       {week("2024-06-09"), row({"a", "bc\"d", "e", "f", "g", "h", "i", "j"})}},
      // An unclosed quote in a note takes in the rest of the file, line ends and "^" too.
      {"unclosed quote",
       header + "\n" + punch_1 + "\n2024-06-04^a^b^c^d^e^f^\"note\n" + punch_3 + "\n",
       {week("2024-06-09"),
        row({"2024-06-04", "a", "b", "c", "d", "e", "f", "note\n" + punch_3 + "\n"}),
        row_of(punch_1)}},
      {"quoted period", "a^b^c^\"2024-06-09\"^^^^\n", {week("2024-06-09")}},
      {"empty file", "", json::array()},
      {"only line ends", "\r\n\n\r\r", json::array()},
      {"only a byte-order mark", "\xEF\xBB\xBF", json::array()},
  };
  // Every case must answer ok with a null value.
  for (const ReadCase& c : cases) {
    shell.open_window(labelled("main"), {100, 50});  // no old events
    ReadResult result = read(c.content);
    ASSERT_TRUE(result.outcome.ok) << c.name << ": " << result.outcome.value;
    EXPECT_TRUE(result.outcome.value.is_null()) << c.name;
    EXPECT_EQ(result.events, c.events) << c.name;
  }
}

// A sheet that fails: the events sent before the failure stand, and the error says where.
struct FailCase {
  // A substring that must appear in the error.
  std::string name;
  std::string content;
  json events;
  // Either a line number or "UTF-8".
  std::string in_error;
};

TEST_F(SheetReading, StopsAtTheFirstBadRecord) {
  const json period = json::array({week("2024-06-09")});
  const FailCase cases[] = {
      {"line 1 with three fields", "a^b^c\n" + punch_1 + "\n", json::array(), "line 1"},
      {"line 1 not UTF-8", "a^b\xC3^c^2024-06-09\n" + punch_1 + "\n", json::array(), "UTF-8"},
      {"a space alone", header + "\n" + punch_1 + "\n \n" + punch_2 + "\n", period, "line 3"},
      {"an extra separator", header + "\n" + punch_1 + "^x\n" + punch_2 + "\n", period, "line 2"},
      {"a missing separator", header + "\n" + punch_1 + "\n" + "a^b^c^d^e^f^g\n", period, "line 3"},
      {"a quote that swallowed a line end", header + "\nx^\"y\nz\"\n" + punch_1 + "\n", period,
       "line 2"},
      {"a later line not UTF-8", header + "\n" + punch_1 + "\n2024-06-04^\xFF^b^c^d^e^f^g\n",
       period, "line 3"},
      {"an overlong form", header + "\n2024-06-04^\xC0\xAF^b^c^d^e^f^g\n", period, "UTF-8"},
      {"a surrogate", header + "\n2024-06-04^\xED\xA0\x80^b^c^d^e^f^g\n", period, "UTF-8"},
      {"a cut sequence at the end", header + "\n2024-06-04^a^b^c^d^e^f^\xE6\x97", period, "UTF-8"},
      {"blank lines count as lines", header + "\n\n\r\n" + punch_1 + "^\n", period, "line 4"},
  };
  for (const FailCase& c : cases) {
    shell.open_window(labelled("main"), {100, 50});
    ReadResult result = read(c.content);
    ASSERT_FALSE(result.outcome.ok) << c.name;
    ASSERT_TRUE(result.outcome.value.is_string()) << c.name;
    EXPECT_NE(result.outcome.value.get<std::string>().find(c.in_error), std::string::npos)
        << c.name << ": " << result.outcome.value;
    EXPECT_EQ(result.events, c.events) << c.name;
  }
}

// A missing file, a folder, a relative name and the empty path all fail with "cannot open", and no
// event is sent.
TEST_F(SheetReading, RefusesAFileItCannotOpen) {
  std::filesystem::create_directory(folder.path / "a-folder");
  const std::string paths[] = {folder.file("missing.qmrk"), folder.file("a-folder"), "N/A", ""};
  for (const std::string& path : paths) {
    ReadResult result = read_path(path);
    ASSERT_FALSE(result.outcome.ok) << path;
    EXPECT_NE(result.outcome.value.get<std::string>().find("cannot open"), std::string::npos)
        << result.outcome.value;
    EXPECT_EQ(result.events, json::array()) << path;
  }
}

TEST_F(SheetReading, ReadsOnlyARegularFileWithinTheLimitAndNeverWaits) {
  const std::string fifo = folder.file("pipe.qmrk");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string sparse = folder.file("huge.qmrk");
  write_bytes(sparse, header + "\n");
  // The file grows to 17 MiB, one MiB over the limit named in the expected error.
  std::filesystem::resize_file(sparse, 17u * 1024 * 1024);  // holes: no disk space is taken
  write_bytes(folder.file("demo.qmrk"), header + "\n" + punch_1 + "\n");
  // A C call would stop at the embedded NUL and open demo.qmrk; the expected error names NUL
  // instead.
  const std::string nul_path = folder.file("demo.qmrk") + std::string(1, '\0') + "/../x.qmrk";
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {sparse, "more than 16 MiB"},
      {nul_path, "NUL"},
  };
  for (const auto& c : cases) {
    // A read that blocked on the FIFO would hang the test: it runs aside, and a writer frees it.
    auto outcome = std::async(std::launch::async, [&] { return read_from_file(shell, c.path); });
    // After five seconds the read counts as hung; opening the path for writing gives a blocked
    // FIFO open its writer, so get() returns instead of hanging the test.
    bool hung = outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    if (hung) std::ofstream(c.path) << "";
    shell::Outcome result = outcome.get();
    // Delivers anything the failed read may have queued, so the check below would see it.
    shell.run_pending();
    EXPECT_FALSE(hung) << c.path;
    ASSERT_FALSE(result.ok) << c.path;
    EXPECT_NE(result.value.get<std::string>().find(c.reason), std::string::npos) << result.value;
    EXPECT_EQ(events_of(*shell.window("main")), json::array()) << c.path;
  }
}

// 20000 rows of eight empty fields, yet at most two tasks wait: the period and one run. Delivery
// still yields one event per row, 20001 with the period.
TEST_F(SheetReading, ManyRowsWaitAsOneRunNotAsAQueueOfEvents) {
  std::string content = header + "\n";
  for (int i = 0; i < 20000; ++i) content += "^^^^^^^\n";
  const std::string path = folder.file("many.qmrk");
  write_bytes(path, content);
  ASSERT_TRUE(read_from_file(shell, path).ok);
  // The period, and one run that writes each row's payload as it is delivered.
  EXPECT_LE(shell.pending(), 2u);
  shell.run_pending();
  const auto& events = shell.window("main")->events;
  ASSERT_EQ(events.size(), 20001u);
  EXPECT_EQ(events.back().name, "add-row");
  EXPECT_EQ(events.back().payload_json, R"({"row":["","","","","","","",""]})");
}

TEST_F(SheetReading, ReadsAcrossTheReadBufferBoundary) {
  // The reader fills 8,192 bytes at a time; the doubled quote and the CR LF below straddle
  // that boundary, and the note is longer than the buffer.
  const std::string line_start = "2024-06-03^a^b^c^d^e^f^\"";
  // Worked sizes: `before` pads the content to 8191 bytes, so the doubled quote sits at bytes 8191
  // and 8192, across the first boundary. 8189 'y', the closing quote and the CR reach 16384,
  // putting CR at byte 16383 and its LF at 16384, the start of the third buffer.
  std::string content = "\xEF\xBB\xBF" + header + "\n" + line_start;
  const std::string before(8191 - content.size(), 'x');
  content += before + "\"\"" + std::string(8189, 'y') + "\"\r";
  ASSERT_EQ(content.size(), 2u * 8192);
  content += "\n" + punch_2 + "\n";

  ReadResult result = read(content);
  ASSERT_TRUE(result.outcome.ok) << result.outcome.value;
  // The doubled quote reads as one quote, so the note is before, a quote and the 8189 'y'; punch_2
  // comes first as the last line.
  EXPECT_EQ(result.events, json::array({week("2024-06-09"), row_of(punch_2),
                                        row({"2024-06-03", "a", "b", "c", "d", "e", "f",
                                             before + "\"" + std::string(8189, 'y')})}));
}

// The "settings" window opened here receives the same events as "main".
TEST_F(SheetReading, EveryOpenWindowReceivesTheEvents) {
  shell.open_window(labelled("settings"), {10, 10});
  ReadResult result = read(header + "\n" + punch_1 + "\n");
  ASSERT_TRUE(result.outcome.ok);
  const json expected = json::array({week("2024-06-09"), row_of(punch_1)});
  EXPECT_EQ(result.events, expected);
  EXPECT_EQ(events_of(*shell.window("settings")), expected);
}

// Lines written by write_to_file read back as the same period and rows.
TEST_F(SheetReading, ReadsBackWhatTheWriterWrote) {
  const std::string path = folder.file("sheet.qmrk");
  ASSERT_TRUE(write_to_file({header, punch_1, punch_2, punch_3}, path).ok);
  ReadResult result = read_path(path);
  ASSERT_TRUE(result.outcome.ok);
  EXPECT_EQ(result.events,
            json::array({week("2024-06-09"), row_of(punch_3), row_of(punch_2), row_of(punch_1)}));
}

// Compact JSON with one key: "date" for the period, "row" for a row; an empty row gives an empty
// array.
TEST(SheetPayloads, CompactObjectsWithOneKey) {
  EXPECT_EQ(serialize_week_end_date_payload("2024-06-09"), R"({"date":"2024-06-09"})");
  EXPECT_EQ(serialize_add_row_payload({"2024-06-03", "9:00 AM", "", "a \"b\""}),
            R"({"row":["2024-06-03","9:00 AM","","a \"b\""]})");
  EXPECT_EQ(serialize_add_row_payload({}), R"({"row":[]})");
}

// Compares after json::parse rather than as text, so any valid escape form passes, while the
// non-ASCII text and U+2028 must come back unchanged.
TEST(SheetPayloads, EscapesWhatJsonNeedsAndKeepsUnicode) {
  // Every control character, the quote and the backslash are escaped; the text reads back.
  std::string all_controls;
  // All 32 code points below 0x20, NUL included, in one field.
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  std::vector<std::string_view> row{all_controls, "\\ \"quoted\" \\", "Grüße ✓ \u2028", "~^|'"};
  json parsed = json::parse(serialize_add_row_payload(row));
  ASSERT_EQ(parsed["row"].size(), row.size());
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(parsed["row"][i], row[i]) << i;
  EXPECT_EQ(json::parse(serialize_week_end_date_payload("a\"b")), json({{"date", "a\"b"}}));
}

}  // namespace
}  // namespace timesheet
