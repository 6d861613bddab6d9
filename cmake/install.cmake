# The installed tree (`cmake --install build --prefix DIR`), laid out as the
# system's search paths expect it (docs/installation.md). Every program finds
# the installation from its own location, so the tree may be moved.
#   bin/                 vrwin and the tools (the runtime directory)
#   lib/                 the engine, the platform layer, the compiler back end,
#                        the runner vrlink links with, the runtime kernels
#                        vrrte.vof and vrrel.vof (libdir)
#   include/vr/          the C interface of foreign code
#   src/embed/           the message files (messages, vrlib(embed)), with
#                        english/VU_messages.vof for vrld -D
#   src/library/         the library folder (library, vrlib(library))
#   editor3.4/gnu/       the GNU Emacs interface
include(GNUInstallDirs)

install(PROGRAMS ${VRWIN_PATH} DESTINATION bin)
install(TARGETS vrld vofdump vof2obj vrlink RUNTIME DESTINATION bin)
install(TARGETS vreng vr vrc LIBRARY DESTINATION lib)
install(TARGETS vr_runner ARCHIVE DESTINATION lib)
# A library finds the libraries it needs beside itself.
set_target_properties(vreng vrc PROPERTIES INSTALL_RPATH "$ORIGIN")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vr DESTINATION include
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/embed DESTINATION src)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editor/gnu/ DESTINATION editor3.4/gnu)
install(DIRECTORY DESTINATION src/library)
# The runtime kernels vrld links programs with (runtime(...), found through
# libdir) and the message file of the development kernel.
install(FILES ${VR_RUNTIME_KERNEL} ${VR_EXTENDED_KERNEL} ${VR_DEVELOPMENT_KERNEL} DESTINATION lib)
install(FILES ${VR_MESSAGES_VOF} DESTINATION src/embed/english)
# The help files (helpsys: vantrel('src/helpsys')).
install(DIRECTORY ${VR_HELP_DIR}/ DESTINATION src/helpsys)
