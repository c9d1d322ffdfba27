#pragma once
// The words that open the text of every entry in log.txt, after its time
// stamp, as the tests expect them. Written out here rather than taken from
// the program's own texts, so a change there shows as a failing test.

namespace lumetra::testing {

/// In UTF-8; the Windows program writes it in its ANSI code page
/// (Launcher::LogText gives those bytes).
inline constexpr char kErrorLogMarker[] = "Код ошибки-";

}  // namespace lumetra::testing
