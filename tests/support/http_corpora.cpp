#include "support/http_corpora.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace lumetra::testing {

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> FilesEndingIn(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Decodes the backslash escapes at text[i] ("\r", "\xHH", "\OOO", ...);
// returns false for an escape this reader does not know, which then stays
// as written.
bool DecodeEscape(std::string_view text, size_t& i, std::string& out, bool greedy_hex) {
  if (i + 1 >= text.size()) return false;
  const char kind = text[i + 1];
  const std::map<char, char> simple = {{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'f', '\f'},
                                       {'"', '"'},  {'\\', '\\'}, {'\'', '\''}};
  if (kind == 'x') {
    size_t end = i + 2;
    int value = 0;
    while (end < text.size() && HexDigit(text[end]) >= 0 && (greedy_hex || end < i + 4)) {
      value = value * 16 + HexDigit(text[end++]);
    }
    if (end == i + 2) return false;
    out += static_cast<char>(value);
    i = end;
    return true;
  }
  if (IsOctal(kind)) {
    size_t end = i + 1;
    int value = 0;
    while (end < text.size() && end < i + 4 && IsOctal(text[end])) value = value * 8 + (text[end++] - '0');
    out += static_cast<char>(value);
    i = end;
    return true;
  }
  if (const auto found = simple.find(kind); found != simple.end()) {
    out += found->second;
    i += 2;
    return true;
  }
  return false;
}

// The names of one load made unique by a running number.
void NumberDuplicates(std::vector<CorpusCase>& cases) {
  std::map<std::string, int> seen;
  for (CorpusCase& c : cases) {
    const int count = ++seen[c.name];
    if (count > 1) c.name += " (" + std::to_string(count) + ")";
  }
}

// ---- llhttp ----------------------------------------------------------------

// The escape rules of llhttp's markdown tests, in their order: one trailing
// newline dropped, backslash-newline joined, newlines made CR LF, then \r \n
// \t \f \xHH and \OOO. Other backslashes stay as written.
std::string DecodeLlhttpRaw(std::string raw) {
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  std::string joined;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      ++i;
    } else if (raw[i] == '\n') {
      joined += "\r\n";
    } else {
      joined += raw[i];
    }
  }
  std::string out;
  for (size_t i = 0; i < joined.size();) {
    const bool known = joined[i] == '\\' && i + 1 < joined.size() &&
                       std::string_view("rntfx01234567").find(joined[i + 1]) != std::string_view::npos;
    if (!known || !DecodeEscape(joined, i, out, false)) out += joined[i++];
  }
  return out;
}

// A case is valid when "message complete" comes before any error line; it
// is incomplete when neither comes.
CorpusVerdict LlhttpVerdict(const std::string& log) {
  for (const std::string& line : Lines(log)) {
    if (line.find("message complete") != std::string::npos) return CorpusVerdict::kComplete;
    if (line.find(" error code=") != std::string::npos) return CorpusVerdict::kReject;
  }
  return CorpusVerdict::kIncomplete;
}

// ---- picohttpparser ----------------------------------------------------------

// Reads the C string literal starting at text[i] (adjacent literals joined).
std::optional<std::string> TakeCString(std::string_view text, size_t& i) {
  std::string out;
  bool any = false;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '"') break;
    any = true;
    for (++i; i < text.size() && text[i] != '"';) {
      if (text[i] != '\\' || !DecodeEscape(text, i, out, true)) out += text[i++];
    }
    ++i;
  }
  if (!any) return std::nullopt;
  return out;
}

// ---- http-desync-guardian ----------------------------------------------------

// One YAML scalar as this corpus writes them: plain, '...' or "..." with
// escapes. \xHH gives the byte HH.
std::string YamlScalar(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size();) {
      if (inner[i] != '\\' || !DecodeEscape(inner, i, out, false)) out += inner[i++];
    }
    return out;
  }
  return std::string(text);
}

struct DesyncRecord {
  std::string name, method, uri, version, tier;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::vector<DesyncRecord> ReadDesyncRecords(const std::string& yaml) {
  static const std::regex field(R"(^(\s*)(- )?([a-z_]+):(.*)$)");
  std::vector<DesyncRecord> records;
  std::string section;  // "headers" or "expected" while inside one
  for (const std::string& line : Lines(yaml)) {
    std::smatch m;
    if (!std::regex_match(line, m, field)) continue;
    const size_t indent = m[1].length();
    const std::string key = m[3];
    const std::string value = YamlScalar(m[4].str());
    if (indent == 0 && m[2].matched) {
      records.emplace_back();
      section.clear();
    }
    if (records.empty()) continue;
    DesyncRecord& r = records.back();
    if (indent <= 2 && (key == "headers" || key == "expected")) {
      section = key;
    } else if (indent <= 2) {
      if (key == "name") r.name = value;
      if (key == "method") r.method = value;
      if (key == "uri") r.uri = value;
      if (key == "version") r.version = value;
    } else if (section == "headers" && key == "name") {
      r.headers.emplace_back(value, "");
    } else if (section == "headers" && key == "value" && !r.headers.empty()) {
      r.headers.back().second = value;
    } else if (section == "expected" && key == "tier") {
      r.tier = value;
    }
  }
  return records;
}

}  // namespace

fs::path CorporaDir() {
  const fs::path dir = LUMETRA_CORPORA_DIR;
  return fs::is_directory(dir) ? dir : fs::path();
}

std::vector<CorpusCase> LoadLlhttpCases(const fs::path& folder, std::string_view type) {
  static const std::regex meta(R"re(<!-- meta=\{.*"type":\s*"([^"]+)".*\} -->)re");
  std::vector<CorpusCase> cases;
  for (const fs::path& file : FilesEndingIn(folder, ".md")) {
    const std::vector<std::string> lines = Lines(ReadWhole(file));
    std::string heading;
    std::string case_type;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      if (!lines[i].empty() && lines[i][0] == '#') {
        heading = lines[i].substr(lines[i].find_first_not_of("# "));
        case_type.clear();
      } else if (std::regex_search(lines[i], m, meta)) {
        // "skipBody" tells llhttp's harness to ignore a body the bytes
        // announce; no parser reading bytes alone can follow that.
        case_type = lines[i].find("\"skipBody\": true") == std::string::npos ? m[1].str() : "";
      } else if (lines[i] == "```http" && case_type == type) {
        std::string raw;
        for (++i; i < lines.size() && lines[i] != "```"; ++i) raw += lines[i] + "\n";
        std::string log;
        while (++i < lines.size() && lines[i] != "```log") {
          if (!lines[i].empty() && lines[i][0] == '#') break;
        }
        for (++i; i < lines.size() && lines[i] != "```"; ++i) log += lines[i] + "\n";
        if (raw.find("${") == std::string::npos) {
          cases.push_back({file.stem().string() + ": " + heading, DecodeLlhttpRaw(raw), LlhttpVerdict(log)});
        }
        case_type.clear();
      }
    }
  }
  NumberDuplicates(cases);
  return cases;
}

std::vector<CorpusCase> LoadPicoCases(const fs::path& test_c, std::string_view function) {
  const std::string source = ReadWhole(test_c);
  const size_t begin = source.find("static void " + std::string(function) + "(void)");
  if (begin == std::string::npos) return {};
  const size_t end = source.find("#undef PARSE", begin);
  const std::string_view body = std::string_view(source).substr(begin, end - begin);
  std::vector<CorpusCase> cases;
  for (size_t at = body.find("    PARSE("); at != std::string_view::npos; at = body.find("    PARSE(", at)) {
    size_t i = at + 10;
    const std::optional<std::string> bytes = TakeCString(body, i);
    // PARSE(raw, last_len, expected, "comment"): the comment is the last
    // literal of the call and the expected result the number before it;
    // last_len only tells how much was parsed before and is not needed.
    const size_t close = body.find("\");", i);
    if (!bytes || close == std::string_view::npos) break;
    const size_t comment_open = body.rfind('"', close - 1);
    const size_t expected_end = body.rfind(',', comment_open);
    const size_t expected_begin = body.rfind(',', expected_end - 1) + 1;
    const int expected = std::stoi(std::string(body.substr(expected_begin, expected_end - expected_begin)));
    const CorpusVerdict verdict = expected == 0    ? CorpusVerdict::kComplete
                                  : expected == -1 ? CorpusVerdict::kReject
                                                   : CorpusVerdict::kIncomplete;
    const std::string comment(body.substr(comment_open + 1, close - comment_open - 1));
    cases.push_back({std::string(function) + ": " + comment, *bytes, verdict});
    at = close;
  }
  NumberDuplicates(cases);
  return cases;
}

std::vector<CorpusCase> LoadDesyncGuardianCases(const fs::path& folder) {
  std::vector<CorpusCase> cases;
  for (const fs::path& file : FilesEndingIn(folder, ".yaml")) {
    for (const DesyncRecord& r : ReadDesyncRecords(ReadWhole(file))) {
      if (r.tier != "Compliant" && r.tier != "Acceptable" && r.tier != "Severe") continue;
      std::string bytes = r.method + " " + r.uri + " " + r.version + "\r\n";
      for (const auto& [name, value] : r.headers) bytes += name + ":" + value + "\r\n";
      bytes += "\r\n";
      cases.push_back({file.stem().string() + ": " + r.name, bytes,
                       r.tier == "Severe" ? CorpusVerdict::kReject : CorpusVerdict::kAccept});
    }
  }
  NumberDuplicates(cases);
  return cases;
}

}  // namespace lumetra::testing
