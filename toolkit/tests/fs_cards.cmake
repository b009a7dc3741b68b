# The file helpers that card operations use, run again with their folders on
# the card file systems of the card passes (fixtures in card/tests/fs_cards.cmake).
# Left out: the cases whose fixtures a card cannot hold (symbolic and hard
# links, FIFOs, permissions made with chmod) or that mount cards of their own;
# they run in the local pass.
set(_kd_fs_root "${PROJECT_BINARY_DIR}/fs-cards")
set(_kd_fs_cases
  "toolkit_filesystem_test:CopyFileWithProgress.TenMegabytes*:CopyFileWithProgress.Cancelled*:CopyFileWithProgress.EmptyFile*:CopyFileWithProgress.Overwrites*:CopyFileWithProgress.InjectedFaults*:RenameFile.FailsOnto*:RenameFile.MovesAcross*:ReplaceExistingFile.*:FreeSpace.IsThatOf*:Durability.*"
  "toolkit_shellfile_test:DeleteTree.*:CopyTree.Refuses*:CopyTree.AFailedCopy*:FileOperation.*"
  "toolkit_card_file_system_test:*"
  "toolkit_whole_file_test:WriteFileAtomically.AFailingStep*:OverwriteFileInPlace.*"
  "toolkit_held_folder_test:*:-HeldFolder.EveryPathCall*:HeldFolder.APulledCard*")
foreach(_kd_fs tmpfs exfat)
  foreach(_kd_case ${_kd_fs_cases})
    string(FIND "${_kd_case}" ":" _kd_colon)
    string(SUBSTRING "${_kd_case}" 0 ${_kd_colon} _kd_exe)
    if(NOT TARGET ${_kd_exe})
      continue()
    endif()
    math(EXPR _kd_colon "${_kd_colon} + 1")
    string(SUBSTRING "${_kd_case}" ${_kd_colon} -1 _kd_filter)
    add_test(NAME ${_kd_fs}:${_kd_exe}
      COMMAND bash "${_dir}/fs_on_card.sh" "${_kd_fs_root}/${_kd_fs}/mnt"
              $<TARGET_FILE:${_kd_exe}> "--gtest_filter=${_kd_filter}")
    set_tests_properties(${_kd_fs}:${_kd_exe} PROPERTIES
      LABELS fs-${_kd_fs} TIMEOUT 600 SKIP_RETURN_CODE 77 FIXTURES_REQUIRED kd_card_${_kd_fs})
  endforeach()
endforeach()
