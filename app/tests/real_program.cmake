# Helpers of the tests that run the real program under an X server.
add_executable(app_screen_grab "${_dir}/programs/screen_grab.cc")
target_link_libraries(app_screen_grab PRIVATE Qt6::Gui)
