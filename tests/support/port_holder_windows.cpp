#include "support/port_holder.hpp"

namespace lumetra::testing {

// The Windows tests never bind a fixed port: nothing more to say.
std::string PortHolders(std::uint16_t) { return "another program"; }

}  // namespace lumetra::testing
