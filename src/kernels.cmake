# The runtime kernels the link editor links programs with (docs/images.md),
# made from the system's own item streams. Included by src/CMakeLists.txt
# after vrwin, whose file list they share.
#   lib/vrrte.vof    the runtime kernel: the system with the standalone
#                    program's entries (kernel/runtime_entries.pl) and the
#                    English messages; `vrld prog.vof`
#   lib/vrrex.vof    the extended runtime kernel (`vrld -E`): the runtime
#                    kernel already holds the whole system, the clause
#                    compiler included, so the two are made alike
#   lib/vrrel.vof    the development kernel: the system with the top level,
#                    without the message file, which `vrld -D` adds from
#                    messages(language(VU_messages.vof))
#   src/embed/english/VU_messages.vof   that message file
# lib/ is found as runtime(...) (libdir(system(.))), src/embed/english as
# messages(language(...)), in the build tree and in an installed one.

set(vr_messages_source embed/english/VU_messages)
set(vr_messages_items ${VR_PROLOG_ITEMS_DIR}/system/${vr_messages_source}.items)
set(vr_kernel_items ${VR_SYSTEM_ITEMS})
list(REMOVE_ITEM vr_kernel_items ${vr_messages_items})
# The files vrwin adds to the system's list (src/CMakeLists.txt).
set(vr_kernel_extra_items)
foreach(f ${vrwin_sources})
  get_filename_component(base ${f} NAME)
  list(APPEND vr_kernel_extra_items ${CMAKE_CURRENT_BINARY_DIR}/prolog/vrwin/system/${base}.items)
endforeach()

set(vr_runtime_entry_items ${VR_PROLOG_ITEMS_DIR}/system/kernel/runtime_entries.pl.items)
vr_stage0_items(${CMAKE_CURRENT_SOURCE_DIR}/kernel/runtime_entries.pl system ${vr_runtime_entry_items})

set(VR_KERNEL_DIR ${PROJECT_BINARY_DIR}/lib)
set(VR_RUNTIME_KERNEL ${VR_KERNEL_DIR}/vrrte.vof)
set(VR_EXTENDED_KERNEL ${VR_KERNEL_DIR}/vrrex.vof)
set(VR_DEVELOPMENT_KERNEL ${VR_KERNEL_DIR}/vrrel.vof)
set(VR_MESSAGES_VOF ${PROJECT_BINARY_DIR}/src/embed/english/VU_messages.vof)

add_custom_command(
  OUTPUT ${VR_RUNTIME_KERNEL}
  COMMAND vrc_replay -o ${VR_RUNTIME_KERNEL} ${vr_kernel_items} ${vr_messages_items}
          ${vr_runtime_entry_items} ${vr_kernel_extra_items}
  DEPENDS vrc_replay vr_system_prolog vrwin ${vr_kernel_items} ${vr_messages_items}
          ${vr_runtime_entry_items}
  COMMENT "Writing the runtime kernel vrrte.vof"
  VERBATIM)
add_custom_command(
  OUTPUT ${VR_EXTENDED_KERNEL}
  COMMAND ${CMAKE_COMMAND} -E copy ${VR_RUNTIME_KERNEL} ${VR_EXTENDED_KERNEL}
  DEPENDS ${VR_RUNTIME_KERNEL}
  COMMENT "Writing the extended runtime kernel vrrex.vof"
  VERBATIM)
add_custom_command(
  OUTPUT ${VR_DEVELOPMENT_KERNEL}
  COMMAND vrc_replay -o ${VR_DEVELOPMENT_KERNEL} ${vr_kernel_items} ${VR_SYSTEM_ENTRY_ITEMS}
          ${vr_kernel_extra_items}
  DEPENDS vrc_replay vr_system_prolog vrwin ${vr_kernel_items} ${VR_SYSTEM_ENTRY_ITEMS}
  COMMENT "Writing the development kernel vrrel.vof"
  VERBATIM)
add_custom_command(
  OUTPUT ${VR_MESSAGES_VOF}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/src/embed/english
  COMMAND vrc_replay -o ${VR_MESSAGES_VOF} ${vr_messages_items}
  DEPENDS vrc_replay vr_system_prolog ${vr_messages_items}
  COMMENT "Writing the message file VU_messages.vof"
  VERBATIM)
add_custom_target(vr_kernels ALL
  DEPENDS ${VR_RUNTIME_KERNEL} ${VR_EXTENDED_KERNEL} ${VR_DEVELOPMENT_KERNEL} ${VR_MESSAGES_VOF})

set(VR_RUNTIME_KERNEL ${VR_RUNTIME_KERNEL} PARENT_SCOPE)
set(VR_EXTENDED_KERNEL ${VR_EXTENDED_KERNEL} PARENT_SCOPE)
set(VR_DEVELOPMENT_KERNEL ${VR_DEVELOPMENT_KERNEL} PARENT_SCOPE)
set(VR_MESSAGES_VOF ${VR_MESSAGES_VOF} PARENT_SCOPE)
