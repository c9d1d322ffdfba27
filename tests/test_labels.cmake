# Run by ctest once the discovered cases are defined: labels each case by the
# last word of its suite's name, so a new suite says what it needs where it
# is written and needs no entry here:
#   ...WireTest  wire: sockets over loopback (our server or client, a Relay
#                started, fake upstreams) or child processes of its own
#   ...LoadTest  load: long load tests; they run alone (RUN_SERIAL)
#   any other    unit: nothing but the build, all in memory
# In the end-to-end program every case is e2e (labelled where it is added),
# and a ...LoadTest there is e2e and load. An end-to-end or desktop suite the
# Windows program under Wine leaves to the Linux one ends in LinuxTest
# (tests/CMakeLists.txt, the Wine runs).
# A suite's name belongs to one test program (unique_suite_names.cmake).
set(load_suite "^([A-Za-z0-9_]+/)?[A-Za-z0-9_]*LoadTest\\.")
set(wire_suite "^([A-Za-z0-9_]+/)?[A-Za-z0-9_]*WireTest\\.")
foreach(program broker_tests net_tests shell_common_tests shell_tests reliability_tests)
  foreach(test IN LISTS ${program}_TESTS)
    if(test MATCHES "${load_suite}")
      set_tests_properties("${test}" PROPERTIES LABELS load RUN_SERIAL TRUE)
    elseif(test MATCHES "${wire_suite}")
      set_tests_properties("${test}" PROPERTIES LABELS wire)
    else()
      set_tests_properties("${test}" PROPERTIES LABELS unit)
    endif()
  endforeach()
endforeach()
foreach(test IN LISTS e2e_tests_TESTS)
  if(test MATCHES "${load_suite}")
    set_tests_properties("${test}" PROPERTIES LABELS "e2e;load" RUN_SERIAL TRUE)
  endif()
endforeach()

