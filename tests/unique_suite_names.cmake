# Run by ctest once the cases of every test program are defined: a suite's
# name belongs to one program, so that `ctest -R 'RestartTest\.'` runs one
# suite and a label or filter given by name reaches the cases it means. While
# two programs share a suite name, the entry unique_suite_names fails and
# names them.
set(shared_suites "")
foreach(program broker_tests net_tests shell_common_tests shell_tests reliability_tests e2e_tests desktop_tests)
  set(suites "")
  foreach(test IN LISTS ${program}_TESTS)
    string(REGEX REPLACE "^([A-Za-z0-9_]+/)?([A-Za-z0-9_]+)\\..*" "\\2" suite "${test}")
    list(APPEND suites "${suite}")
  endforeach()
  list(REMOVE_DUPLICATES suites)
  foreach(suite IN LISTS suites)
    if(DEFINED programs_of_${suite})
      list(APPEND shared_suites "${suite} (${programs_of_${suite}} ${program})")
    endif()
    list(APPEND programs_of_${suite} ${program})
  endforeach()
endforeach()
if(shared_suites)
  string(REPLACE ";" ", " shared_suites "${shared_suites}")
  add_test(unique_suite_names sh -c "echo \"suite names in two test programs: $0\" >&2; exit 1" "${shared_suites}")
else()
  add_test(unique_suite_names true)
endif()
set_tests_properties(unique_suite_names PROPERTIES LABELS unit)
