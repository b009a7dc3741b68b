# Crash tests: a helper program works a card in a loop and is cut off at random
# moments; after each cut, selecting the card must leave it whole (see
# crash_run.py for what is checked). Label "crash".
add_executable(card_crash_helper "${_dir}/crash_helper.cc")
target_link_libraries(card_crash_helper PRIVATE card test_support)

# Each run's outcome is printed; the summary names every kind of problem found.
# The exFAT card "cut" is the card pulled out: exfat-fuse is killed mid-run, so
# what it had not yet written is lost; fsck.exfat -y and a remount follow.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(_kd_fs_root "${PROJECT_BINARY_DIR}/fs-cards")
  set(KD_CRASH_RUNS "200" CACHE STRING "Runs of each crash test that kills the helper")
  set(KD_CRASH_PULLS "50" CACHE STRING "Runs of the crash test that pulls the exFAT card out")
  set(_kd_crash_cases
    "tmpfs:kill:${KD_CRASH_RUNS}:tmpfs:kd_card_tmpfs"
    "exfat:kill:${KD_CRASH_RUNS}:exfat:kd_card_exfat"
    "exfat-pull:cut:${KD_CRASH_PULLS}:exfat-pull:kd_card_exfat_pull")
  foreach(_kd_case ${_kd_crash_cases})
    string(REPLACE ":" ";" _kd_parts "${_kd_case}")
    list(GET _kd_parts 0 _kd_name)
    list(GET _kd_parts 1 _kd_mode)
    list(GET _kd_parts 2 _kd_runs)
    list(GET _kd_parts 3 _kd_state)
    list(GET _kd_parts 4 _kd_fixture)
    set(_kd_mnt "${_kd_fs_root}/${_kd_state}/mnt")
    add_test(NAME crash.${_kd_name}
      COMMAND "${Python3_EXECUTABLE}" "${_dir}/crash_run.py" run
              --helper $<TARGET_FILE:card_crash_helper>
              --work "${CMAKE_CURRENT_BINARY_DIR}/crash-${_kd_name}"
              --card "${_kd_mnt}/crash" --runs ${_kd_runs} --mode ${_kd_mode}
              --mount "${_dir}/fs_card_mount.sh" --state "${_kd_fs_root}/${_kd_state}"
              --skip-if "${_kd_mnt}.skip" --time-limit 500 --label crash.${_kd_name})
    set_tests_properties(crash.${_kd_name} PROPERTIES
      LABELS crash TIMEOUT 600 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED ${_kd_fixture}
      COST 1000)  # the longest tests: started first
  endforeach()
  # The card that is pulled out has a mount of its own.
  set(_kd_state "${_kd_fs_root}/exfat-pull")
  add_test(NAME fs-exfat-pull.mount COMMAND bash "${_dir}/fs_card_mount.sh" exfat "${_kd_state}" 256)
  set_tests_properties(fs-exfat-pull.mount PROPERTIES
    FIXTURES_SETUP kd_card_exfat_pull LABELS crash TIMEOUT 120)
  add_test(NAME fs-exfat-pull.unmount COMMAND bash "${_dir}/fs_card_mount.sh" cleanup "${_kd_state}")
  set_tests_properties(fs-exfat-pull.unmount PROPERTIES
    FIXTURES_CLEANUP kd_card_exfat_pull LABELS crash TIMEOUT 120)
endif()

# The checker itself: cards damaged on purpose in each way it checks for.
if(Python3_Interpreter_FOUND)
  add_test(NAME crash.CheckerFindsEveryDamage
    COMMAND "${Python3_EXECUTABLE}" "${_dir}/crash_run.py" selftest
            --helper $<TARGET_FILE:card_crash_helper>
            --work "${CMAKE_CURRENT_BINARY_DIR}/crash-selftest")
  set_tests_properties(crash.CheckerFindsEveryDamage PROPERTIES LABELS crash TIMEOUT 300)
endif()
