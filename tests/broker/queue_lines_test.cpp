/*
 * Checks how a change between two numbered queues is worked out and replayed. QueueLinesBetween
 * names the runs that went and the texts that came, and ApplyTo replays them on the old lines, so
 * each case is tested against expected runs and by a round trip. SpanOfRun turns a run of lines
 * into a character range of the joined text, and QueueLineText turns a URL into the text of one
 * line.
 */
#include "broker/queue_lines.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra {
namespace {

using LineRun = QueueLinesChange::Run;
using Numbers = std::vector<uint64_t>;

std::vector<std::string> Texts(const Numbers& numbers) {
  std::vector<std::string> texts;
  for (uint64_t n : numbers) texts.push_back("line " + std::to_string(n));
  return texts;
}

TEST(QueueLinesTest, ChangeNamesTheRunsThatWentAndTheLinesThatCame) {
  struct Case {
    const char* what;
    Numbers before;
    Numbers after;
    uint64_t known;
    std::vector<LineRun> removed;
    Numbers added;
  };
  // A run is {first, count} in zero-based positions of the before list, not line numbers, and the
  // positions do not shift as earlier runs go: from {1, 2, 3, 4, 5} to {2, 4} the runs start at 0,
  // 2 and 4.
  const Case cases[] = {
      {"nothing changed", {1, 2, 3}, {1, 2, 3}, 3, {}, {}},
      {"first lines", {}, {1, 2}, 0, {}, {1, 2}},
      {"one joins at the end", {1, 2}, {1, 2, 3}, 2, {}, {3}},
      {"the newest taken by a worker", {1, 2, 3}, {1, 2}, 3, {{2, 1}}, {}},
      {"the oldest goes", {1, 2, 3}, {2, 3}, 3, {{0, 1}}, {}},
      {"lines apart go as separate runs", {1, 2, 3, 4, 5}, {2, 4}, 5, {{0, 1}, {2, 1}, {4, 1}}, {}},
      {"neighbours go as one run", {1, 2, 3, 4, 5}, {1, 5}, 5, {{1, 3}}, {}},
      {"the queue wiped", {1, 2, 3}, {}, 3, {{0, 3}}, {}},
      {"wiped, then new lines", {1, 2, 3}, {7, 8}, 6, {{0, 3}}, {7, 8}},
      {"lines that came and went unseen", {1, 2}, {1, 2, 9}, 2, {}, {9}},
      {"one went, two came", {4, 5, 6}, {4, 6, 7, 8}, 6, {{1, 1}}, {7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> new_texts;
    for (uint64_t n : c.after) {
      if (n > c.known) new_texts.push_back("line " + std::to_string(n));
    }
    const QueueLinesChange change = QueueLinesBetween(c.before, c.after, c.known, new_texts);
    EXPECT_EQ(change.removed, c.removed) << c.what;
    EXPECT_EQ(change.added, Texts(c.added)) << c.what;
    EXPECT_EQ(change.empty(), c.removed.empty() && c.added.empty()) << c.what;
    std::vector<std::string> lines = Texts(c.before);
    change.ApplyTo(lines);
    EXPECT_EQ(lines, Texts(c.after)) << c.what;
  }
}

TEST(QueueLinesTest, WhatWouldEndOrCutALineBecomesAQuestionMark) {
  struct Case {
    std::string url;
    std::string line;
  };
  // CR LF gives two marks, while a three-byte UTF-8 character gives one. The explicit length 6
  // keeps the NUL from ending the literal.
  const Case cases[] = {
      {"http://up/d?k#1", "http://up/d?k#1"},
      {std::string("a\r\nb\0c", 6), "a??b?c"},
      {"\n", "?"},
      {"p\xE2\x80\xA9q", "p?q"},                   // paragraph separator
      {"\xEF\xB7\x90\xEF\xB7\x91", "??"},          // frame marks
      {"x\xE2\x80\xA8y", "x\xE2\x80\xA8y"},        // a line separator stays inside its block
      {"\xD0\xBA\xE2\x80", "\xD0\xBA\xE2\x80"},  // Cyrillic, and a cut sequence, untouched
  };
  for (const Case& c : cases) EXPECT_EQ(QueueLineText(c.url), c.line) << c.line;
}

TEST(QueueLinesTest, NewLinesWithoutTheirTextsAreRefused) {
  EXPECT_THROW(QueueLinesBetween({1}, {1, 2}, 1, {}), std::logic_error);
}

// A text box of lines joined by CR LF, as the Windows one holds them: each
// run removed from it by its span leaves what ApplyTo leaves.
TEST(QueueLinesTest, SpanOfARunRemovesExactlyItsLinesFromTheText) {
  struct Case {
    std::vector<std::string> lines;
    LineRun run;
    std::string left;
  };
  const Case cases[] = {
      {{"a", "bb", "ccc"}, {0, 1}, "bb\r\nccc"},
      {{"a", "bb", "ccc"}, {1, 1}, "a\r\nccc"},
      {{"a", "bb", "ccc"}, {2, 1}, "a\r\nbb"},
      {{"a", "bb", "ccc"}, {1, 2}, "a"},
      {{"a", "bb", "ccc"}, {0, 3}, ""},
      {{"only"}, {0, 1}, ""},
      {{"", "x", ""}, {2, 1}, "\r\nx"},
  };
  for (const Case& c : cases) {
    std::string text;
    std::vector<size_t> starts;
    for (const std::string& line : c.lines) {
      if (!starts.empty()) text += "\r\n";
      starts.push_back(text.size());
      text += line;
    }
    // "a", "bb" and "ccc" start at 0, 3 and 7 in ten characters. Removing the last two must erase
    // 1 to 10, taking the CR LF before them because none follows; removing the first erases 0 to
    // 3.
    const TextSpan span =
        SpanOfRun(c.run, c.lines.size(), 2, text.size(), [&starts](size_t line) { return starts.at(line); });
    EXPECT_EQ(text.erase(span.from, span.to - span.from), c.left) << c.run.first << "+" << c.run.count;
  }
}

}  // namespace
}  // namespace lumetra
