# The tray icon and window, the Settings window, the account screen, the call coach, the update
# window and the inspector's notice, camera and call-test rows: part of GlimsoraDesktop, included
# by its CMakeLists.
set(auxiliary_window_folders Tray Settings Account CallCoach Notices CallTest Updates)
foreach(folder IN LISTS auxiliary_window_folders)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  target_sources(GlimsoraDesktop PRIVATE ${folder_sources})
endforeach()
target_link_libraries(GlimsoraDesktop PUBLIC GlimsoraAppModel GlimsoraUpdates WindowSystem)

# The views alone, and bound to a real model against the local back end and the test keyring.
# Suites that check the app's behaviour under faults and odd input carry the label app-mends.
set(app_mends_suites_Account "AccountNoticeMends*")
set(app_mends_suites_Updates "UpdateWindowMends*")
set(app_mends_suites_CallCoach "CallCoachDrawingTests")
set(app_mends_suites_CallTest "CallTestCardDrawingTests")
set(app_mends_suites_Tray "TrayWindowClosingTest" "TrayIconToneTests")
# Those of the app's faults found in use carry the label app-faults.
set(app_faults_suites_Updates "UpdateWindowFaults" "UpdateNotesFaults")
set(app_faults_suites_Tray "SettingsLoadingFaults")
set(app_faults_suites_Settings "SettingsWindowFaults")
set(app_faults_suites_Account "SignOutPlaceFaults")
# What the windows show of the camera's installation, and how its need for approval reaches the
# user, carry the label install.
set(install_suites_Notices "UninstallNoticeTest" "ObstacleNotice*" "FailureNotice*" "CameraStateAcrossWindows"
  "CameraApprovalNotificationTest")
set(install_suites_Tray "CameraApprovalTray*")
foreach(folder IN LISTS auxiliary_window_folders)
  set(labels)
  if(app_mends_suites_${folder})
    list(APPEND labels LABEL app-mends SUITES ${app_mends_suites_${folder}})
  endif()
  if(app_faults_suites_${folder})
    list(APPEND labels LABEL app-faults SUITES ${app_faults_suites_${folder}})
  endif()
  if(install_suites_${folder})
    list(APPEND labels LABEL install SUITES ${install_suites_${folder}})
  endif()
  glimsora_add_tests(GlimsoraDesktop${folder}Tests DIR ${folder} DEPS ${desktop_test_deps} LocalBackend
    RUNNER ${GLIMSORA_TEST_KEYRING_RUNNER} ${labels})
endforeach()
# The floating windows under a real X server with a window manager and a tray.
glimsora_add_tests(GlimsoraDesktopOnScreenTests DIR OnScreen DEPS ${desktop_test_deps}
  RUNNER ${CMAKE_CURRENT_SOURCE_DIR}/WindowTesting/with-x-desktop)
