#pragma once
// The window shows the pending queue, one URL per line: up to 101 lines of up
// to 64 KiB each. Rebuilding all of that for every poll that queues a line
// would keep the UI thread busy under a flood of long polls, so the window is
// told only which lines went and which came.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

/// How the queue's lines changed: runs of lines went, then lines joined at
/// the end. The queue only ever grows at its end, so that is all there is.
struct QueueLinesChange {
  struct Run {
    size_t first = 0;  ///< position of its first line before the change
    size_t count = 0;
    bool operator==(const Run&) const = default;
  };
  std::vector<Run> removed;        ///< ascending and apart
  std::vector<std::string> added;  ///< oldest first

  bool empty() const { return removed.empty() && added.empty(); }
  /// Turns the lines before the change into the lines after it. The runs are
  /// taken last first, so that each one's positions still hold.
  void ApplyTo(std::vector<std::string>& lines) const;
};

/// A queued URL as one line of the box. A path may carry, percent-encoded,
/// what would end a line there or cut its text short: CR, LF and NUL, and
/// the paragraph separator (U+2029) and the two frame marks (U+FDD0,
/// U+FDD1) that a rich text box reads as a new block. Each becomes "?", so
/// that every queued line stays exactly one line of the box.
std::string QueueLineText(std::string url);

/// The change from the queue lines numbered `before` to those numbered `after`
/// (oldest first both; a line keeps its number while it is queued and numbers
/// only grow). Each line of `before` that `after` lacks goes; the lines of
/// `after` numbered above `known` are new, and `new_urls` holds their text.
QueueLinesChange QueueLinesBetween(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after,
                                   uint64_t known, std::vector<std::string> new_urls);

/// The text that appends `added` to a box holding `lines` lines joined by
/// `line_end`: the lines joined the same way, with a line end before the
/// first unless the box is empty.
std::string AppendedLinesText(const std::vector<std::string>& added, size_t lines, std::string_view line_end);

/// Where a run of lines lies in a text box whose `lines` lines are joined by
/// a line end of `line_end` characters: from the run's first line to the
/// start of the line after it; a run that ends the text takes the line end
/// before it instead, so that no empty line is left behind.
struct TextSpan {
  size_t from = 0;
  size_t to = 0;
};
template <typename LineStartFn>
TextSpan SpanOfRun(QueueLinesChange::Run run, size_t lines, size_t line_end, size_t text_length,
                   LineStartFn line_start) {
  const size_t end = run.first + run.count;
  if (end < lines) return {line_start(run.first), line_start(end)};
  if (run.first == 0) return {0, text_length};
  return {line_start(run.first) - line_end, text_length};
}

}  // namespace lumetra
