/*
 * Reduces a change of the queue to small edits on a list of lines. Two lists of line numbers are
 * compared into runs of removed positions plus the texts that joined; the change can then be
 * applied to a list, or its added texts joined for appending. The texts are taken as given here,
 * so a URL has to pass through QueueLineText beforehand.
 */
#include "broker/queue_lines.hpp"

#include <iterator>
#include <string_view>
#include <stdexcept>

namespace lumetra {

std::string QueueLineText(std::string url) {
  // Each mark is three bytes long, which the fixed skip of 3 below relies on.
  static constexpr std::string_view kBlockMarks[] = {"\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91"};
  std::string line;
  line.reserve(url.size());
  for (size_t i = 0; i < url.size();) {
    const std::string_view rest = std::string_view(url).substr(i);
    bool mark = false;
    for (std::string_view block_mark : kBlockMarks) mark = mark || rest.starts_with(block_mark);
    if (mark) {
      line += '?';
      i += 3;
      continue;
    }
    const char c = url[i++];
    line += (c == '\r' || c == '\n' || c == '\0') ? '?' : c;
  }
  return line;
}

void QueueLinesChange::ApplyTo(std::vector<std::string>& lines) const {
  for (auto run = removed.rbegin(); run != removed.rend(); ++run) {
    const auto first = lines.begin() + static_cast<std::ptrdiff_t>(run->first);
    lines.erase(first, first + static_cast<std::ptrdiff_t>(run->count));
  }
  lines.insert(lines.end(), added.begin(), added.end());
}

QueueLinesChange QueueLinesBetween(const std::vector<uint64_t>& before, const std::vector<uint64_t>& after,
                                   uint64_t known, std::vector<std::string> new_urls) {
  QueueLinesChange change;
  auto remove = [&change](size_t position) {
    // Positions arrive ascending, so checking the last run is enough: 2, 3, 5 become the runs {2,
    // 2} and {5, 1}.
    if (!change.removed.empty() && change.removed.back().first + change.removed.back().count == position) {
      ++change.removed.back().count;
    } else {
      change.removed.push_back({position, 1});
    }
  };
  // The known lines of `after` are those of `before` that stayed, in the
  // same order: one walk finds the ones that went.
  size_t kept = 0;
  for (size_t position = 0; position < before.size(); ++position) {
    if (kept < after.size() && after[kept] <= known && after[kept] == before[position]) {
      ++kept;
    } else {
      remove(position);
    }
  }
  // With before 4, 5, 6, after 5, 6, 7 and known 6, kept ends at 2, leaving one new line that
  // needs one text.
  if (after.size() - kept != new_urls.size()) {
    throw std::logic_error("QueueLinesBetween: the new lines and their texts do not match");
  }
  change.added = std::move(new_urls);
  return change;
}

std::string AppendedLinesText(const std::vector<std::string>& added, size_t lines, std::string_view line_end) {
  std::string text;
  for (const std::string& line : added) {
    // Compares addresses, not texts, so a later line equal to the first still gets its line end.
    if (lines > 0 || &line != &added.front()) text += line_end;
    text += line;
  }
  return text;
}

}  // namespace lumetra
