# Run by ctest once the desktop cases are discovered: the cases of today's
# Linux desktops carry a label of their own beside "desktop", so each kind can
# be run alone: "wayland" (on weston) and "sni" (the tray as a
# StatusNotifierItem on a private session bus).
foreach(test IN LISTS desktop_tests_TESTS)
  if(test MATCHES "^Wayland")
    set_tests_properties("${test}" PROPERTIES LABELS "desktop;wayland")
  elseif(test MATCHES "^StatusNotifier")
    set_tests_properties("${test}" PROPERTIES LABELS "desktop;sni")
  endif()
endforeach()
