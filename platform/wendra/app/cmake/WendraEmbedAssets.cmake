# wendra_embed_assets(TARGET <library> DIR <folder> [EXCLUDE <glob>...])
# Builds the static library <library> holding the asset table of every regular file under
# <folder> (relative paths matched against EXCLUDE, where "*" also crosses "/", are left out).
# The library's header "<library>.h" declares `wendra::AssetStore <library>()`.
#
# The generator runs again when an embedded file changes (its depfile lists them) and when a
# file or folder is added, removed or renamed (each folder's time stamp is a dependency, and the
# glob is checked again at build time).
function(wendra_embed_assets)
  cmake_parse_arguments(ARG "" "TARGET;DIR" "EXCLUDE" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_DIR)
    message(FATAL_ERROR "wendra_embed_assets: TARGET and DIR are required")
  endif()
  get_filename_component(folder "${ARG_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  string(MAKE_C_IDENTIFIER "${ARG_TARGET}" function)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_generated)
  set(source ${out_dir}/${ARG_TARGET}.cpp)
  set(header ${out_dir}/${ARG_TARGET}.h)

  file(GLOB_RECURSE entries CONFIGURE_DEPENDS LIST_DIRECTORIES true "${folder}/*")
  set(inputs "${folder}")
  foreach(entry IN LISTS entries)
    # A link is the generator's to refuse; as a dependency a dangling one would stop the build
    # with a less helpful message first.
    if(NOT IS_SYMLINK "${entry}")
      list(APPEND inputs "${entry}")
    endif()
  endforeach()

  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND wendra_embed_tool "${folder}" ${source} ${header} ${source}.d ${function} ${ARG_EXCLUDE}
    DEPENDS wendra_embed_tool ${inputs}
    DEPFILE ${source}.d
    COMMENT "Embedding the assets of ${ARG_DIR}"
    VERBATIM)
  add_library(${ARG_TARGET} STATIC ${source})
  target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
  target_link_libraries(${ARG_TARGET} PUBLIC wendra_assets)
endfunction()
