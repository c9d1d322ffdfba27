# Run by ctest once the discovered cases are defined: gives each case of the
# in-process test programs the label that says what it needs.
#   unit  nothing but the build
#   wire  sockets over loopback (our server, our client, fake upstreams) or
#         child processes of its own
#   load  long load tests; they run alone (RUN_SERIAL)
# The end-to-end, desktop and Windows cases are labelled where they are added.
set(wire_suites "DownloadWorkerTest|RelayTest|CloseOnExecTest|HttpClientTest|HttpServerTest|ServerConnectionTest|MainWindowDesignTest|MainWindowStartupTest|StatusTest|TrayTest|RestartTest|BrowserRefusalTest")
set(load_suites "HttpServerBehindTest|LoadTest")
foreach(program broker_tests net_tests shell_common_tests shell_tests reliability_tests)
  foreach(test IN LISTS ${program}_TESTS)
    if(test MATCHES "^([A-Za-z0-9_]+/)?(${load_suites})\\.")
      set_tests_properties("${test}" PROPERTIES LABELS load RUN_SERIAL TRUE)
    elseif(test MATCHES "^([A-Za-z0-9_]+/)?(${wire_suites})\\.")
      set_tests_properties("${test}" PROPERTIES LABELS wire)
    else()
      set_tests_properties("${test}" PROPERTIES LABELS unit)
    endif()
  endforeach()
endforeach()
foreach(test IN LISTS e2e_tests_TESTS)
  if(test MATCHES "^(RelayLoadTest|ChaosTest)\\.")
    set_tests_properties("${test}" PROPERTIES LABELS "e2e;load" RUN_SERIAL TRUE)
  endif()
endforeach()
