# Glimsora's installation folder: everything a user needs and nothing else, in one folder named
# "Glimsora" that works from wherever it lies (the app finds its files beside its program):
#
#   Glimsora/bin/glimsora                                   the desktop app
#   Glimsora/Library/SystemExtensions/co.durnvexel.glimsora.camera.systemextension/
#       Info.json, glimsora-camera                          the camera daemon the app installs
#   Glimsora/share/glimsora/Pallavorn_PallavornCore.bundle  models, kernels, masks and looks
#   Glimsora/share/glimsora/Glimsora_Fonts.bundle           the font Inter
#
# `cmake --install build` puts it into ~/Applications (the default prefix), `cpack` (in the build
# folder) packs it as an archive to unpack there, and every build assembles it in
# build/installation/Glimsora, where scripts/run starts the app.

set(GLIMSORA_CAMERA_IDENTIFIER co.durnvexel.glimsora.camera)
set(installation Glimsora)
set(camera_bundle ${installation}/Library/SystemExtensions/${GLIMSORA_CAMERA_IDENTIFIER}.systemextension)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/Applications" CACHE PATH "Where `cmake --install` puts the folder Glimsora" FORCE)
endif()

# What the app reads to find, name and install the camera daemon.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/installation-files/Info.json CONTENT [[{
  "CFBundleIdentifier": "@GLIMSORA_CAMERA_IDENTIFIER@",
  "CFBundleName": "Glimsora camera",
  "CFBundleVersion": "@PROJECT_VERSION@",
  "CFBundleExecutable": "glimsora-camera"
}
]] @ONLY)

# The programs as the installation carries them: without debug information, except in the
# sanitizer build, whose reports need it. A stripped copy is made only when its program changes.
set(installed_programs)
foreach(program glimsora glimsora-camera)
  if(GLIMSORA_SANITIZE)
    set(installed_${program} $<TARGET_FILE:${program}>)
  else()
    set(installed_${program} ${CMAKE_BINARY_DIR}/installation-files/${program})
    add_custom_command(OUTPUT ${installed_${program}}
      COMMAND ${CMAKE_STRIP} -o ${installed_${program}} $<TARGET_FILE:${program}>
      DEPENDS ${program} VERBATIM)
  endif()
  list(APPEND installed_programs ${installed_${program}})
endforeach()
add_custom_target(GlimsoraInstalledPrograms DEPENDS ${installed_programs})
add_dependencies(GlimsoraInstalledPrograms glimsora glimsora-camera)

set(CMAKE_INSTALL_MESSAGE LAZY)
install(PROGRAMS ${installed_glimsora} DESTINATION ${installation}/bin COMPONENT Glimsora)
install(PROGRAMS ${installed_glimsora-camera} DESTINATION ${camera_bundle} COMPONENT Glimsora)
install(FILES ${CMAKE_BINARY_DIR}/installation-files/Info.json DESTINATION ${camera_bundle} COMPONENT Glimsora)
install(DIRECTORY ${PALLAVORN_BUNDLE_DIR} DESTINATION ${installation}/share/glimsora COMPONENT Glimsora)

# Inter in the weights the app and the camera's cards use, with its licence (SIL Open Font
# License), for machines without the package fonts-inter.
set(inter_folder /usr/share/fonts/opentype/inter)
set(inter_faces Light Regular Medium SemiBold Bold)
list(TRANSFORM inter_faces REPLACE "(.+)" "${inter_folder}/Inter-\\1.otf")
if(EXISTS ${inter_folder}/Inter-Regular.otf)
  install(FILES ${inter_faces} DESTINATION ${installation}/share/glimsora/Glimsora_Fonts.bundle COMPONENT Glimsora)
  install(FILES /usr/share/doc/fonts-inter/copyright DESTINATION ${installation}/share/glimsora/Glimsora_Fonts.bundle
    RENAME Inter-copyright.txt COMPONENT Glimsora)
else()
  message(WARNING "Inter (Debian package fonts-inter) is missing: the installation folder goes without its fonts")
endif()

# The same folder in the build tree, brought up to date by every build.
set(GLIMSORA_INSTALLATION_DIR ${CMAKE_BINARY_DIR}/installation)
add_custom_target(GlimsoraInstallation ALL
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${GLIMSORA_INSTALLATION_DIR} --component Glimsora
  COMMENT "Assembling build/installation/${installation}"
  VERBATIM)
add_dependencies(GlimsoraInstallation GlimsoraInstalledPrograms PallavornCoreBundle)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME Glimsora)
set(CPACK_PACKAGE_VENDOR "Durnvexel")
set(CPACK_PACKAGE_FILE_NAME Glimsora-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
# The archive holds the folder Glimsora itself, ready to unpack into ~/Applications.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENTS_ALL Glimsora)
include(CPack)
