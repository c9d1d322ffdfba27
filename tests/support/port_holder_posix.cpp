/*
 * Finds the owners of a port in two steps, since the kernel's socket tables give inodes but no
 * pids. First the inodes bound to the port are gathered from the IPv4 and IPv6 tables, then the
 * descriptors of each numbered /proc folder are searched for links to those inodes.
 */
#include "support/port_holder.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace lumetra::testing {

namespace {

// The socket inodes bound to `port` in one of /proc/net/tcp and tcp6.
// A row reads "sl local_address rem_address st ... uid timeout inode", the
// local address as hex "ADDRESS:PORT".
void AddSocketInodes(const char* table, std::uint16_t port, std::set<std::string>& inodes) {
  std::ifstream rows(table);
  std::string row;
  std::getline(rows, row);  // the heading
  while (std::getline(rows, row)) {
    std::istringstream fields(row);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    // The port is the hexadecimal part after the colon: "0100007F:1F90" gives 1F90, which is 8080.
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    // Inode 0 stands for a socket that no process owns any more, such as one in TIME_WAIT. The
    // state is not looked at, so connected sockets count as well as listening ones.
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && inode != "0") inodes.insert(inode);
  }
}

std::string FirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

std::string PortHolders(std::uint16_t port) {
  std::set<std::string> inodes;
  AddSocketInodes("/proc/net/tcp", port, inodes);
  AddSocketInodes("/proc/net/tcp6", port, inodes);
  std::set<std::string> links;
  // A socket descriptor's link reads like "socket:[48213]", so whole link texts can be compared.
  for (const auto& inode : inodes) links.insert("socket:[" + inode + "]");

  std::string holders;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;  // gone meanwhile, or not ours to read
    // When the folder cannot be opened the loop has no entries, and the process is passed over.
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
      std::error_code gone;
      if (!links.contains(std::filesystem::read_symlink(fd.path(), gone).string()) || gone) continue;
      if (!holders.empty()) holders += ", ";
      holders += "pid " + pid + " (" + FirstLine(process.path() / "comm") + ")";
      // One match is enough: a process holding several such sockets is named once.
      break;
    }
  }
  return holders.empty() ? "no process of ours can see" : holders;
}

}  // namespace lumetra::testing
