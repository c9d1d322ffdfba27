/*
 * Looks a control up in kForm1Controls, comparing names exactly; the reference returned points
 * into that constant table.
 */
#include "shell_common/form_layout.hpp"

#include <stdexcept>
#include <string>

namespace lumetra::layout {

const Control& Form1Control(std::string_view name) {
  for (const Control& control : kForm1Controls) {
    if (name == control.name) return control;
  }
  throw std::out_of_range("Form1 has no control named " + std::string(name));
}

}  // namespace lumetra::layout
