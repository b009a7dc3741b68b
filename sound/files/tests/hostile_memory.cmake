# The hostile-input tests once more with memory held to 1 GB, so that an
# allocation sized from a declared value fails the run instead of passing on
# a machine with memory to spare. Address-sanitizer builds reserve far more
# address space than that, so they are bounded by the sanitizer's own limits
# (resident memory and the largest allocation); other builds by ulimit -v.
set(_hostile_programs files_chunk_hostile_test files_probe_test
    files_wavebuilder_files_test)
foreach(_hostile_prog ${_hostile_programs})
  if(NOT TARGET ${_hostile_prog})
    continue()
  endif()
  if(KD_SANITIZE STREQUAL "address")
    add_test(NAME ${_hostile_prog}_1gb COMMAND ${_hostile_prog})
    set_tests_properties(${_hostile_prog}_1gb PROPERTIES
      ENVIRONMENT "ASAN_OPTIONS=hard_rss_limit_mb=1024:max_allocation_size_mb=1024")
  elseif(KD_SANITIZE STREQUAL "")
    add_test(NAME ${_hostile_prog}_1gb COMMAND sh -c "ulimit -v 1048576 && exec \"$0\"" $<TARGET_FILE:${_hostile_prog}>)
  else()
    continue()
  endif()
  set_tests_properties(${_hostile_prog}_1gb PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
endforeach()
