# The help files (help index, manuals list, manual archives) made from the
# one source src/help/manual.txt into helpsys: <build>/src/helpsys, which is
# vantrel('src/helpsys') in the build tree and in an installed one
# (docs/help.md). Included by src/CMakeLists.txt.
set(VR_HELP_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/help/manual.txt)
set(VR_HELP_DIR ${PROJECT_BINARY_DIR}/src/helpsys)
add_custom_command(
  OUTPUT ${VR_HELP_DIR}/menuindex ${VR_HELP_DIR}/manuals ${VR_HELP_DIR}/ref.a
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${VR_HELP_SOURCE} -DOUTPUT=${VR_HELP_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/help_files.cmake
  DEPENDS ${VR_HELP_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/help_files.cmake
  COMMENT "Writing the help files"
  VERBATIM)
add_custom_target(vr_help_files ALL
  DEPENDS ${VR_HELP_DIR}/menuindex ${VR_HELP_DIR}/manuals ${VR_HELP_DIR}/ref.a)
set(VR_HELP_DIR ${VR_HELP_DIR} PARENT_SCOPE)
