#pragma once
// Every connection holds a descriptor while it lasts, idle ones too, and many
// desktops start programs with a soft limit of 1,024 open files: a page's few
// hundred preconnects would take half of them.

namespace lumetra {

/// Raises the process's soft limit of open files to its hard limit, as
/// servers do; the limit stays as it was when that is refused.
void RaiseOpenFilesLimit();

}  // namespace lumetra
