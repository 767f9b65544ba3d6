# Tries wendra_embed_assets in a scratch project: a plain folder builds, a folder holding a
# symbolic link stops the build with the generator's message.
# cmake -DWENDRA_EMBED_TOOL=... -DWENDRA_SOURCE_DIR=... -DSCRATCH=... -P embed_try.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/assets)
file(WRITE ${SCRATCH}/assets/index.html "<p>try</p>")

function(try_build name expect_success)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -G Ninja -S ${WENDRA_SOURCE_DIR}/tests/embed_try -B ${SCRATCH}/${name}
      -DWENDRA_EMBED_TOOL=${WENDRA_EMBED_TOOL}
      -DWENDRA_APP_INCLUDE=${WENDRA_SOURCE_DIR}/include
      -DWENDRA_CMAKE_DIR=${WENDRA_SOURCE_DIR}/cmake
      -DASSET_DIR=${SCRATCH}/assets
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configure failed: ${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/${name}
    RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_success AND NOT built EQUAL 0)
    message(FATAL_ERROR "the plain folder did not build: ${out}")
  endif()
  if(NOT expect_success)
    if(built EQUAL 0)
      message(FATAL_ERROR "a folder with a symbolic link built")
    endif()
    if(NOT out MATCHES "symbolic link in the asset folder: [^\n]*alias.html")
      message(FATAL_ERROR "no message about the link: ${out}")
    endif()
  endif()
endfunction()

try_build(plain TRUE)
file(CREATE_LINK index.html ${SCRATCH}/assets/alias.html SYMBOLIC)
try_build(linked FALSE)
file(REMOVE_RECURSE ${SCRATCH})
