# The card tests once more with their card folders on the file systems a card
# has or that the program meets: a tmpfs (labels "fs-tmpfs") and exFAT through
# exfat-fuse on a loop device ("fs-exfat"). A fixture mounts each before its
# tests and removes it afterwards, also when tests fail; the tests find the
# card's folder in KD_TEST_CARD_DIR, their local files stay below TMPDIR.
# Without /dev/fuse or /dev/loop-control the exFAT tests skip, saying why.
# Kernel vfat and exfat run in a virtual machine: scripts/fs-guest-tests.
set(_kd_fs_root "${PROJECT_BINARY_DIR}/fs-cards")
set(_kd_fs_mount "${_dir}/fs_card_mount.sh")

# Programs whose tests keep no files on a card (messages, records in memory,
# card types, the player's local files) run in the local pass only.
set(_kd_fs_local_only messages_test sampleinfo_test target_test player_test)
set(_kd_fs_tests "")
foreach(_kd_t ${_tests})
  get_filename_component(_kd_name "${_kd_t}" NAME_WE)
  if(NOT _kd_name IN_LIST _kd_fs_local_only)
    list(APPEND _kd_fs_tests "${_kd_t}")
  endif()
endforeach()

foreach(_kd_fs tmpfs exfat)
  set(_kd_state "${_kd_fs_root}/${_kd_fs}")
  add_test(NAME fs-${_kd_fs}.mount COMMAND bash "${_kd_fs_mount}" ${_kd_fs} "${_kd_state}" 1024)
  set_tests_properties(fs-${_kd_fs}.mount PROPERTIES
    FIXTURES_SETUP kd_card_${_kd_fs} LABELS fs-${_kd_fs} TIMEOUT 120)
  add_test(NAME fs-${_kd_fs}.unmount COMMAND bash "${_kd_fs_mount}" cleanup "${_kd_state}")
  set_tests_properties(fs-${_kd_fs}.unmount PROPERTIES
    FIXTURES_CLEANUP kd_card_${_kd_fs} LABELS fs-${_kd_fs} TIMEOUT 120)
  foreach(_kd_t ${_kd_fs_tests})
    get_filename_component(_kd_name "${_kd_t}" NAME_WE)
    gtest_discover_tests(${T_LABEL}_${_kd_name}
      TEST_PREFIX "${_kd_fs}:"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS fs-${_kd_fs} TIMEOUT 600
                 ENVIRONMENT "KD_TEST_CARD_DIR=${_kd_state}/mnt"
                 FIXTURES_REQUIRED kd_card_${_kd_fs})
  endforeach()
endforeach()

# TMPDIR naming a missing folder: every card test program ends with a clear
# message (or passes when it needs no folder), never with a crash.
set(_kd_programs "")
foreach(_kd_t ${_tests})
  get_filename_component(_kd_name "${_kd_t}" NAME_WE)
  list(APPEND _kd_programs "$<TARGET_FILE:${T_LABEL}_${_kd_name}>")
endforeach()
add_test(NAME CardTests.MissingTmpdirFailsClearly
  COMMAND bash "${_dir}/fs_missing_tmpdir.sh" ${_kd_programs})
set_tests_properties(CardTests.MissingTmpdirFailsClearly PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
