# The engine starts its two sidecar programs by the names "ffmpeg" and "shrinkle" from the
# folder of the running executable. The build links Debian's programs into the output folder
# under those names; point these options at other binaries to ship those instead.
find_program(VORNAK_FFMPEG ffmpeg DOC "FFmpeg program placed beside the executables as 'ffmpeg'")
find_program(VORNAK_SHRINKLE gifsicle DOC "Lossy GIF optimiser placed beside the executables as 'shrinkle'")

file(MAKE_DIRECTORY ${VORNAK_BIN_DIR})
foreach(pair "ffmpeg;${VORNAK_FFMPEG}" "shrinkle;${VORNAK_SHRINKLE}")
  list(GET pair 0 name)
  list(GET pair 1 program)
  if(NOT program OR NOT EXISTS "${program}")
    message(FATAL_ERROR "Sidecar '${name}' not found; run scripts/install-deps.sh or set the option")
  endif()
  file(CREATE_LINK "${program}" "${VORNAK_BIN_DIR}/${name}" SYMBOLIC)
endforeach()
