# The self-rebuild (docs/self_rebuild.md). Stage 1 is the vrwin of the
# stage-0 pipeline (bin/vrwin). Stage N+1 is what stage N's vrwin makes of
# the same source files: each file compiled by `vrwin +l
# src/compat/vr/load.pl +z compile ...` into an item stream (one command a
# file, so the files compile in parallel), then the same vrc_replay,
# vof2obj and vrlink steps as stage 0. The stages lie in
# stage<N>/{items,bin}, so each stage's executable finds the engine by the
# same relative run path. Included by src/CMakeLists.txt after vrwin.
#
# The targets vr_stage2 and vr_stage3 are not part of `all` unless
# VR_SELF_REBUILD is on: vrwin must run the compiler first.
option(VR_SELF_REBUILD "Build the self-rebuild stages 2 and 3 with all" OFF)
if(VR_SELF_REBUILD)
  set(vr_stage_all ALL)
else()
  set(vr_stage_all)
endif()

set(VR_SELF_REBUILD_LOADER ${CMAKE_CURRENT_SOURCE_DIR}/compat/vr/load.pl)
file(GLOB VR_SELF_REBUILD_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/compiler/*.pl ${CMAKE_CURRENT_SOURCE_DIR}/compat/vr/*.pl)

# The image's files, in the replay order of the stage-0 vrwin: the
# system's list, the generated record layout, the entry file, then the
# files vrwin adds. Each entry is "<source>|<items name>", the source
# relative to the source root where it lies there.
set(vr_stage_files)
foreach(f ${VR_SYSTEM_PROLOG_SOURCES})
  list(APPEND vr_stage_files "src/${f}|system/${f}")
endforeach()
list(APPEND vr_stage_files
  "${PROJECT_BINARY_DIR}/generated/prolog/kernel_records.pl|system/generated/kernel_records.pl"
  "${VR_INSTRUCTION_PROLOG}|system/generated/instructions.pl"
  "src/${VR_SYSTEM_ENTRY_SOURCE}|system/${VR_SYSTEM_ENTRY_SOURCE}")
foreach(f ${vrwin_sources})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
  get_filename_component(base ${f} NAME)
  list(APPEND vr_stage_files "${rel}|vrwin/system/${base}")
endforeach()

# vr_self_rebuild_stage(<n> <compiler vrwin> <compiler target>): stage n,
# compiled by the given executable; sets VR_STAGE<n>_VRWIN and the list of
# its outputs (relative to its folder) VR_STAGE_OUTPUTS.
function(vr_self_rebuild_stage n compiler compiler_target)
  set(dir ${PROJECT_BINARY_DIR}/stage${n})
  set(items)
  set(relative_outputs)
  foreach(entry ${vr_stage_files})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 source)
    list(GET parts 1 name)
    set(out ${dir}/items/${name}.items)
    get_filename_component(out_dir ${out} DIRECTORY)
    if(IS_ABSOLUTE ${source})
      set(depend ${source})
    else()
      set(depend ${PROJECT_SOURCE_DIR}/${source})
    endif()
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${compiler} +l ${VR_SELF_REBUILD_LOADER} +z compile ${VR_INSTRUCTION_PROLOG}
              ${source} system ${out}
      DEPENDS ${compiler_target} ${depend} ${VR_SELF_REBUILD_SOURCES} ${VR_INSTRUCTION_PROLOG}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      COMMENT "Stage ${n}: compiling ${source}"
      VERBATIM)
    list(APPEND items ${out})
    list(APPEND relative_outputs items/${name}.items)
  endforeach()
  add_custom_command(
    OUTPUT ${dir}/vrwin.vof
    COMMAND vrc_replay -o ${dir}/vrwin.vof ${items}
    DEPENDS vrc_replay ${items}
    COMMENT "Stage ${n}: writing vrwin.vof"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/vrwin.obj
    COMMAND vof2obj -w ${dir}/vrwin.vof -o ${dir}/vrwin.obj
    DEPENDS vof2obj ${dir}/vrwin.vof
    COMMENT "Stage ${n}: converting vrwin.vof"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/bin/vrwin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/bin
    COMMAND vrlink -o ${dir}/bin/vrwin ${dir}/vrwin.obj
    DEPENDS vrlink vr_runner vreng vr ${dir}/vrwin.obj
    COMMENT "Stage ${n}: linking vrwin"
    VERBATIM)
  add_custom_target(vr_stage${n} ${vr_stage_all} DEPENDS ${dir}/bin/vrwin)
  set(VR_STAGE${n}_VRWIN ${dir}/bin/vrwin PARENT_SCOPE)
  list(APPEND relative_outputs vrwin.vof vrwin.obj bin/vrwin)
  set(VR_STAGE_OUTPUTS ${relative_outputs} PARENT_SCOPE)
endfunction()

vr_self_rebuild_stage(2 ${PROJECT_BINARY_DIR}/bin/vrwin vrwin)
vr_self_rebuild_stage(3 ${VR_STAGE2_VRWIN} vr_stage2)
set(VR_STAGE_OUTPUTS ${VR_STAGE_OUTPUTS} PARENT_SCOPE)
set(VR_STAGE_FILES ${vr_stage_files} PARENT_SCOPE)
