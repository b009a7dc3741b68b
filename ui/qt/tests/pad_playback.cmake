# A double-click on the pad matrix widget plays through the real audio
# library into an ALSA capture file; its own process and capture file, so
# ctest -j stays safe. Skips without the configurations beside the tree.
set(_kd_audio_dir "${PROJECT_SOURCE_DIR}/../shared/audio-test")
get_filename_component(_kd_audio_dir "${_kd_audio_dir}" ABSOLUTE)
add_executable(ui_pad_playback "${_dir}/pad_playback.cc")
target_link_libraries(ui_pad_playback PRIVATE ${_libs} GTest::gtest GTest::gtest_main)
target_compile_definitions(ui_pad_playback PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_TEST_DIR="${_dir}" KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(ui_pad_playback resources_bitmaps)
set(_kd_test "PadPlayback.ADoubleClickPlaysThePad")
add_test(NAME ${_kd_test} COMMAND ui_pad_playback --gtest_filter=${_kd_test})
set(_kd_env "QT_QPA_PLATFORM=offscreen")
if(EXISTS "${_kd_audio_dir}/capture.conf")
  list(APPEND _kd_env "ALSA_CONFIG_PATH=${_kd_audio_dir}/capture.conf"
       "ALSA_CAPTURE_FILE=${CMAKE_CURRENT_BINARY_DIR}/pad-playback.raw")
endif()
set_tests_properties(${_kd_test} PROPERTIES LABELS ${T_LABEL} TIMEOUT 120 ENVIRONMENT "${_kd_env}")
