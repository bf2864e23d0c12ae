# The retouch library's resource bundle, assembled in the build tree. foundation::Bundle finds
# "Pallavorn_PallavornCore.bundle" beside or above every test and benchmark program; programs
# that read it depend on the target PallavornCoreBundle.
set(PALLAVORN_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Pallavorn_PallavornCore.bundle)
add_custom_target(PallavornCoreBundle ALL)

# pallavorn_bundle_copy(<name> SUBDIRECTORY <dir> FILES <file>...)
# Copies files of the source tree into a subdirectory of the bundle.
function(pallavorn_bundle_copy name)
  cmake_parse_arguments(ARG "" "SUBDIRECTORY" "FILES" ${ARGN})
  set(outputs)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(source ${file} ABSOLUTE)
    get_filename_component(fileName ${file} NAME)
    set(output ${PALLAVORN_BUNDLE_DIR}/${ARG_SUBDIRECTORY}/${fileName})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
      DEPENDS ${source} VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(PallavornCoreBundle_${name} DEPENDS ${outputs})
  add_dependencies(PallavornCoreBundle PallavornCoreBundle_${name})
endfunction()

# pallavorn_bundle_generate(<name> SUBDIRECTORY <dir> OUTPUTS <file name>... COMMAND <command>...
#                           [DEPENDS <file or target>...])
# Runs a command that writes the named files into a subdirectory of the bundle; the command gets
# that folder as its last argument.
function(pallavorn_bundle_generate name)
  cmake_parse_arguments(ARG "" "SUBDIRECTORY" "OUTPUTS;COMMAND;DEPENDS" ${ARGN})
  set(folder ${PALLAVORN_BUNDLE_DIR}/${ARG_SUBDIRECTORY})
  list(TRANSFORM ARG_OUTPUTS PREPEND ${folder}/ OUTPUT_VARIABLE outputs)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${ARG_COMMAND} ${folder}
    DEPENDS ${ARG_DEPENDS} VERBATIM)
  add_custom_target(PallavornCoreBundle_${name} DEPENDS ${outputs})
  add_dependencies(PallavornCoreBundle PallavornCoreBundle_${name})
endfunction()
