/*
 * Turns HTTP test corpora in three formats into lists of CorpusCase values, each with a name, the
 * raw bytes and the verdict expected of a parser. A reader for each format first pulls out the
 * records: fenced markdown blocks for llhttp, PARSE calls in C source for picohttpparser, and YAML
 * for http-desync-guardian. A loader then filters them, maps the expected result to a verdict and
 * numbers repeated names. The formats share one escape decoder, whose flag says how far a hex
 * escape may run.
 */
#include "support/http_corpora.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace lumetra::testing {

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesEndingIn(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the order of the cases, and so the numbers given
  // to repeated names, the same on every machine.
  std::sort(files.begin(), files.end());
  return files;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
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

// Decodes the backslash escape at text[i] ("\r", "\xHH", "\OOO", ...) the
// way C, YAML and llhttp's tests share; returns false for an escape this
// reader does not know, leaving it to the caller.
bool DecodeEscape(std::string_view text, size_t& i, std::string& out, bool greedy_hex) {
  // A false return leaves i and out untouched, so the caller can still treat the backslash its own
  // way.
  if (i + 1 >= text.size()) return false;
  const char kind = text[i + 1];
  static const std::map<char, char> simple = {{'r', '\r'}, {'n', '\n'},  {'t', '\t'},  {'f', '\f'}, {'v', '\v'},
                                              {'a', '\a'}, {'b', '\b'},  {'"', '"'},   {'\\', '\\'},
                                              {'\'', '\''}};
  if (kind == 'x') {
    size_t end = i + 2;
    int value = 0;
    // C takes all the hex digits that follow, the other formats two at most. For \x41B the short
    // form gives 'A' and leaves the B as text, while the greedy one reads 0x41B and keeps its low
    // byte, 0x1B.
    while (end < text.size() && HexDigit(text[end]) >= 0 && (greedy_hex || end < i + 4)) {
      value = value * 16 + HexDigit(text[end++]);
    }
    if (end == i + 2) return false;
    out += static_cast<char>(value);
    i = end;
    return true;
  }
  // One to three octal digits: \0123 takes 012, which is a line feed, and leaves the 3 as text.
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
  // Three cases named "a" become "a", "a (2)" and "a (3)"; the first keeps its name.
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
  // Real line breaks are converted before the escapes are decoded, so a line break gives CR LF but
  // a written \n gives a bare LF.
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
    // DecodeEscape knows more escapes than these rules allow, so the others, such as \" or \v, are
    // held back here and copied as written.
    const bool known = joined[i] == '\\' && i + 1 < joined.size() &&
                       std::string_view("rntfx01234567").find(joined[i + 1]) != std::string_view::npos;
    if (!known || !DecodeEscape(joined, i, out, false)) out += joined[i++];
  }
  return out;
}

// A case is valid when "message complete" comes before any error line; it
// is incomplete when neither comes.
CorpusVerdict LlhttpVerdict(const std::string& log) {
  // The first mark found decides, so an error logged after the first complete message does not
  // make the case a reject.
  for (const std::string& line : Lines(log)) {
    if (line.find("message complete") != std::string::npos) return CorpusVerdict::kComplete;
    if (line.find(" error code=") != std::string::npos) return CorpusVerdict::kReject;
  }
  return CorpusVerdict::kIncomplete;
}

// ---- C sources (picohttpparser, http-parser) ---------------------------------

void SkipBlanksAndComments(std::string_view source, size_t& pos) {
  while (pos < source.size()) {
    if (std::isspace(static_cast<unsigned char>(source[pos]))) {
      ++pos;
    } else if (source.compare(pos, 2, "/*") == 0) {
      // An unclosed comment runs to the end of the source: find gives npos, min picks size - 2,
      // and adding 2 lands on the end.
      pos = std::min(source.find("*/", pos + 2), source.size() - 2) + 2;
    } else if (source.compare(pos, 2, "//") == 0) {
      pos = std::min(source.find('\n', pos), source.size());
    } else {
      return;
    }
  }
}

// Decodes the one literal whose opening quote is at `pos`; `pos` ends after
// its closing quote. An escape C does not know gives its character.
std::string DecodeCLiteral(std::string_view source, size_t& pos) {
  std::string text;
  for (++pos; pos < source.size() && source[pos] != '"';) {
    if (source[pos] != '\\') {
      text += source[pos++];
    } else if (!DecodeEscape(source, pos, text, true) && ++pos < source.size()) {
      // For an unknown escape such as \? the condition above has stepped over the backslash, so
      // only the ? is added. An escaped quote is taken by DecodeEscape and does not end the
      // literal.
      text += source[pos++];
    }
  }
  ++pos;
  return text;
}

// ---- http-desync-guardian ----------------------------------------------------

// One YAML scalar as this corpus writes them: plain, '...' or "..." with
// escapes. \xHH gives the byte HH.
std::string YamlScalar(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      out += inner[i];
      // A doubled quote stands for one: 'it''s' gives it's.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return out;
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    std::string out;
    const std::string_view inner = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < inner.size();) {
      // An unknown escape keeps its backslash, unlike in DecodeCLiteral.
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
  // Groups: indent, list dash, key and the rest of the line. Lines of another shape, such as blank
  // ones, are skipped.
  static const std::regex field(R"(^(\s*)(- )?([a-z_]+):(.*)$)");
  std::vector<DesyncRecord> records;
  std::string section;  // "headers" or "expected" while inside one
  for (const std::string& line : Lines(yaml)) {
    std::smatch m;
    if (!std::regex_match(line, m, field)) continue;
    const size_t indent = m[1].length();
    const std::string key = m[3];
    const std::string value = YamlScalar(m[4].str());
    // Only a dash at the margin opens a record; the dashes of header entries are indented.
    if (indent == 0 && m[2].matched) {
      records.emplace_back();
      section.clear();
    }
    if (records.empty()) continue;
    DesyncRecord& r = records.back();
    // Indent tells a record's own fields from nested ones. "- name:" and "  uri:" belong to the
    // record, while "    - name:" under "  headers:" is a header's name. Header entries at indent
    // 2 or less would overwrite the record's own name.
    if (indent <= 2 && (key == "headers" || key == "expected")) {
      section = key;
    } else if (indent <= 2) {
      if (key == "name") r.name = value;
      if (key == "method") r.method = value;
      if (key == "uri") r.uri = value;
      if (key == "version") r.version = value;
    } else if (section == "headers" && key == "name") {
      // The header starts with an empty value, which a following "value" line fills in; without
      // one it stays empty.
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

// An empty path means that the configured folder does not exist.
fs::path CorporaDir() {
  const fs::path dir = ConfiguredCorporaDir();
  return fs::is_directory(dir) ? dir : fs::path();
}

bool UnderCi() {
  const char* ci = std::getenv("CI");
  // Only the exact text "true" counts; "1" does not.
  return ci != nullptr && std::string_view(ci) == "true";
}

std::string ReadCorpusFile(const fs::path& file) {
  // Binary mode keeps line ends as stored. A file that cannot be opened reads as empty text, so it
  // yields no cases rather than an error.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<LlhttpCase> ReadLlhttpCases(const fs::path& folder) {
  static const std::regex type(R"re("type":\s*"([^"]+)")re");
  std::vector<LlhttpCase> cases;
  for (const fs::path& file : FilesEndingIn(folder, ".md")) {
    std::string heading, meta, fence, block, raw;
    bool raw_pending = false;  // an http block waits for its log
    for (const std::string& line : Lines(ReadCorpusFile(file))) {
      // While fence is empty the reader is outside a block; inside one, a line starting with # is
      // content, not a heading.
      if (fence.empty() && line.rfind("#", 0) == 0) {
        heading = line.substr(line.find_first_not_of("# "));
        // Metadata holds for one heading only, so a section without its own does not inherit the
        // previous type.
        meta.clear();
      } else if (fence.empty() && line.rfind("<!-- meta=", 0) == 0) {
        meta = line;
      } else if (fence.empty() && (line == "```http" || line == "```log")) {
        fence = line;
        block.clear();
      } else if (!fence.empty() && line == "```") {
        if (fence == "```http") {
          raw = block;
          raw_pending = true;
        } else if (raw_pending && raw.find("${") == std::string::npos) {
          // An http block becomes a case only here, when its log closes. Blocks containing "${"
          // are left out, as nothing here expands it.
          std::smatch m;
          const std::string type_name = std::regex_search(meta, m, type) ? m[1].str() : "";
          const bool skip_body = meta.find("\"skipBody\": true") != std::string::npos;
          cases.push_back({file, heading, type_name, skip_body, DecodeLlhttpRaw(raw), block});
          raw_pending = false;
        }
        fence.clear();
      } else if (!fence.empty()) {
        // Puts back the newline that Lines removed; DecodeLlhttpRaw later drops the one after the
        // last line.
        block += line + "\n";
      }
    }
  }
  return cases;
}

std::vector<PicoParseCall> ReadPicoParseCalls(const fs::path& test_c, std::string_view function) {
  const std::string source = ReadCorpusFile(test_c);
  const size_t begin = source.find("static void " + std::string(function) + "(void)");
  if (begin == std::string::npos) return {};
  const size_t end = std::min(source.find("#undef PARSE", begin), source.size());
  std::vector<PicoParseCall> calls;
  // The bound also ends the loop when find gives npos, since end is at most the size of the
  // source.
  for (size_t at = source.find("PARSE(", begin); at < end; at = source.find("PARSE(", at + 1)) {
    const std::vector<std::string> arguments = CallArguments(source, at + 6);
    // PARSE("GET", 0, -2, "partial") gives the bytes GET, the expected result -2 and the comment
    // "partial"; the second argument is not used.
    const std::optional<std::string> bytes = arguments.size() == 4 ? LiteralArgument(arguments[0]) : std::nullopt;
    if (!bytes) continue;  // the macro's own definition
    // The stored source text runs up to the next call, so it includes the checks written after
    // this one.
    const size_t next = std::min(source.find("PARSE(", at + 1), end);
    calls.push_back({*bytes, static_cast<int>(IntArgument(arguments[2])), LiteralArgument(arguments[3]).value_or("?"),
                     source.substr(at, next - at)});
  }
  return calls;
}

std::optional<std::string> ReadCStringLiterals(std::string_view source, size_t& pos) {
  SkipBlanksAndComments(source, pos);
  if (pos >= source.size() || source[pos] != '"') return std::nullopt;
  std::string text;
  while (pos < source.size() && source[pos] == '"') {
    // Neighbouring literals are joined as C does, each decoded on its own: "\x1" "2" is the byte 1
    // and then the character 2, not the byte 0x12.
    text += DecodeCLiteral(source, pos);
    SkipBlanksAndComments(source, pos);
  }
  return text;
}

// Expects pos just after the opening parenthesis. An empty list still gives one empty argument.
std::vector<std::string> CallArguments(std::string_view source, size_t pos) {
  std::vector<std::string> arguments(1);
  for (int depth = 0; pos < source.size(); ++pos) {
    const char c = source[pos];
    if (c == '"') {
      const size_t start = pos;
      // Decoded only to find its end; the literal is copied raw, so commas and parentheses inside
      // it do not split arguments. The step back makes up for the loop's ++pos.
      DecodeCLiteral(source, pos);
      arguments.back() += source.substr(start, pos - start);
      --pos;
      continue;
    }
    if (c == ')' && depth == 0) break;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // Only commas outside nested parentheses split: a, f(b, c), d gives three arguments.
    if (c == ',' && depth == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += c;
    }
  }
  return arguments;
}

std::optional<std::string> LiteralArgument(std::string_view argument) {
  size_t pos = 0;
  return ReadCStringLiterals(argument, pos);
}

long IntArgument(std::string_view argument) {
  while (!argument.empty() && std::isspace(static_cast<unsigned char>(argument.front()))) argument.remove_prefix(1);
  // A sizeof expression is not worked out but gives 1. Other text must start with a number, or
  // stol throws.
  if (argument.rfind("sizeof", 0) == 0) return 1;
  return std::stol(std::string(argument));
}

std::vector<CorpusCase> LoadLlhttpCases(const fs::path& folder, std::string_view type) {
  std::vector<CorpusCase> cases;
  for (const LlhttpCase& c : ReadLlhttpCases(folder)) {
    if (c.type != type || c.skip_body) continue;
    cases.push_back({c.file.stem().string() + ": " + c.heading, c.bytes, LlhttpVerdict(c.log)});
  }
  // Numbered after filtering, so the numbers count only the cases of the requested type.
  NumberDuplicates(cases);
  return cases;
}

std::vector<CorpusCase> LoadPicoCases(const fs::path& test_c, std::string_view function) {
  std::vector<CorpusCase> cases;
  for (const PicoParseCall& call : ReadPicoParseCalls(test_c, function)) {
    // 0 means a complete message and -1 a rejected one; other values, such as -2, count as
    // incomplete.
    const CorpusVerdict verdict = call.expected == 0    ? CorpusVerdict::kComplete
                                  : call.expected == -1 ? CorpusVerdict::kReject
                                                        : CorpusVerdict::kIncomplete;
    cases.push_back({std::string(function) + ": " + call.comment, call.bytes, verdict});
  }
  NumberDuplicates(cases);
  return cases;
}

std::vector<CorpusCase> LoadDesyncGuardianCases(const fs::path& folder) {
  std::vector<CorpusCase> cases;
  for (const fs::path& file : FilesEndingIn(folder, ".yaml")) {
    for (const DesyncRecord& r : ReadDesyncRecords(ReadCorpusFile(file))) {
      // A record with another tier, or none, maps to no verdict and gives no case.
      if (r.tier != "Compliant" && r.tier != "Acceptable" && r.tier != "Severe") continue;
      std::string bytes = r.method + " " + r.uri + " " + r.version + "\r\n";
      // No space is added after the colon: a quoted " x" in the YAML gives "name: x", a plain x
      // gives "name:x".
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
