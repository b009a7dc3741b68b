# The wave-file dialog's preview in real time: one program whose cases share
# a private JACK server (dummy backend) named after this build tree, so
# several build trees can run it side by side. Without the paced
# configuration beside the tree the cases skip.
set(_kd_captures "${CMAKE_CURRENT_BINARY_DIR}/captures")
file(MAKE_DIRECTORY "${_kd_captures}")
add_executable(app_wave_dialog_paced "${_dir}/wave_dialog_paced.cc")
target_link_libraries(app_wave_dialog_paced PRIVATE ${_libs} GTest::gtest GTest::gtest_main)
# The case sees the rate the preview's stream is opened at.
target_link_options(app_wave_dialog_paced PRIVATE "LINKER:--wrap=Pa_OpenStream")
target_compile_definitions(app_wave_dialog_paced PRIVATE
  KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KD_TEST_DIR="${_dir}" KD_BINARY_DIR="${PROJECT_BINARY_DIR}")
set(_kd_test "WaveDialogPaced")
add_test(NAME ${_kd_test} COMMAND app_wave_dialog_paced --gtest_filter=WaveDialogPaced.*)
kd_paced_environment(_kd_env "${_kd_captures}/wave-dialog-paced.raw" wavedialog)
list(APPEND _kd_env "QT_QPA_PLATFORM=offscreen")
# Real-time pacing: run it alone so the suite does not starve the stream. A
# machine busy with other work may still pace it slowly: the cases end a stall
# themselves, CTest's bound is only the last resort.
set_tests_properties(${_kd_test} PROPERTIES LABELS ${T_LABEL} TIMEOUT 900 RUN_SERIAL TRUE
  ENVIRONMENT "${_kd_env}")
