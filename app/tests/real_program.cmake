# The fixtures find the built program, its pictures and its manual.
target_compile_definitions(app_test_fixtures PRIVATE KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(app_test_fixtures kd770mx)

# Helpers of the tests that run the real program under an X server.
add_executable(app_screen_grab "${_dir}/programs/screen_grab.cc")
target_link_libraries(app_screen_grab PRIVATE Qt6::Gui)

# Makes a card folder with the program's own controllers (for the scripts).
add_executable(app_make_card "${_dir}/programs/make_card.cc")
target_link_libraries(app_make_card PRIVATE app_test_fixtures)
target_include_directories(app_make_card PRIVATE "${_dir}")

# Start-up time from exec to the first expose of the main window (run by
# scripts/startup-bench, never by CTest).
if(KD_BUILD_BENCHMARKS)
  find_package(X11)
  if(X11_FOUND)
    add_executable(app_startup_bench "${_dir}/programs/startup_bench.cc")
    target_link_libraries(app_startup_bench PRIVATE X11::X11)
  endif()
endif()

# The scripts wait up to a minute for each step of the program (a busy
# machine may take long): the time limit only ends one that hangs.
#
# The real program under a real X server (Xvfb): its window shows the pad
# matrix and the drive list, File > Exit by keys closes it with status 0 and
# the settings written. Skips when Xvfb or xdotool is missing.
add_executable(app_screen_check "${_dir}/programs/screen_check.cc")
target_link_libraries(app_screen_check PRIVATE ui_adapters toolkit Qt6::Gui)
add_test(NAME RealProgram.ShowsItsWindowUnderXAndExitsByKeys
  COMMAND bash "${_dir}/real_program_test.sh" "$<TARGET_FILE:kd770mx>"
          "$<TARGET_FILE:app_make_card>" "$<TARGET_FILE:app_screen_grab>"
          "$<TARGET_FILE:app_screen_check>")
set_tests_properties(RealProgram.ShowsItsWindowUnderXAndExitsByKeys PROPERTIES
  LABELS ${T_LABEL} TIMEOUT 300 SKIP_RETURN_CODE 77)
add_dependencies(app_screen_check kd770mx app_make_card app_screen_grab)

# The real program under a real X server, by mouse and keys: the wheel over
# the unfocused drive list, the closed list telling two cards apart, and the
# file dialog in Japanese under a Japanese locale. Skips like the one above.
add_test(NAME RealProgram.TheDriveListAndTheFileDialogAsAUserMeetsThem
  COMMAND bash "${_dir}/real_program_lists_test.sh" "$<TARGET_FILE:kd770mx>"
          "$<TARGET_FILE:app_make_card>" "$<TARGET_FILE:app_screen_grab>")
set_tests_properties(RealProgram.TheDriveListAndTheFileDialogAsAUserMeetsThem PROPERTIES
  LABELS ${T_LABEL} TIMEOUT 300 SKIP_RETURN_CODE 77)

# The real program under a real X server with a sound device that cannot be
# opened: a double-click on a lit pad shows the playback failure each time.
add_test(NAME RealProgram.ADoubleClickedPadWithoutASoundDeviceShowsTheFailure
  COMMAND bash "${_dir}/real_program_test.sh" "$<TARGET_FILE:kd770mx>"
          "$<TARGET_FILE:app_make_card>" "$<TARGET_FILE:app_screen_grab>"
          "$<TARGET_FILE:app_screen_check>"
          "${PROJECT_SOURCE_DIR}/../shared/audio-test/no-device.conf")
set_tests_properties(RealProgram.ADoubleClickedPadWithoutASoundDeviceShowsTheFailure PROPERTIES
  LABELS ${T_LABEL} TIMEOUT 300 SKIP_RETURN_CODE 77)

# The real program under a real X server with a TMPDIR that is a file: the
# reason on the standard error stream and in an error box, which Return
# closes, then status 1. Skips like the ones above.
add_test(NAME RealProgram.AStartThatCannotUseItsTemporaryFolderSaysWhyInABox
  COMMAND bash "${_dir}/real_program_start_failure_test.sh" "$<TARGET_FILE:kd770mx>")
set_tests_properties(RealProgram.AStartThatCannotUseItsTemporaryFolderSaysWhyInABox PROPERTIES
  LABELS ${T_LABEL} TIMEOUT 300 SKIP_RETURN_CODE 77)
