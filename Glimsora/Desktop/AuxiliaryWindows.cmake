# The tray icon and window, the Settings window, the account screen, the call coach and the
# inspector's notice, camera and call-test rows: part of GlimsoraDesktop, included by its
# CMakeLists.
set(auxiliary_window_folders Tray Settings Account CallCoach Notices CallTest)
foreach(folder IN LISTS auxiliary_window_folders)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  target_sources(GlimsoraDesktop PRIVATE ${folder_sources})
endforeach()
target_link_libraries(GlimsoraDesktop PUBLIC GlimsoraAppModel WindowSystem)

# The views alone, and bound to a real model against the local back end and the test keyring.
# The suites of mended faults, in whichever folder they are, also carry the label app-mends.
set(app_mends_suites CallCoachDrawingTests CallTestCardDrawingTests TrayWindowClosingTest TrayIconToneTests)
foreach(folder IN LISTS auxiliary_window_folders)
  glimsora_add_tests(GlimsoraDesktop${folder}Tests DIR ${folder} DEPS ${desktop_test_deps} LocalBackend
    RUNNER ${GLIMSORA_TEST_KEYRING_RUNNER} LABEL app-mends SUITES ${app_mends_suites})
endforeach()
# The floating windows under a real X server with a window manager and a tray.
glimsora_add_tests(GlimsoraDesktopOnScreenTests DIR OnScreen DEPS ${desktop_test_deps}
  RUNNER ${CMAKE_CURRENT_SOURCE_DIR}/WindowTesting/with-x-desktop)
