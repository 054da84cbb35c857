# cmake -DFILE=<candidate> -DOUTPUT=<file> -DSHA256=<hex> -P check-sha256.cmake
# Moves the candidate to OUTPUT when its hash is the pinned one (leaving OUTPUT untouched when it
# already has that content, so nothing after it is rebuilt), else stops the build.
file(SHA256 "${FILE}" actual)
if(NOT actual STREQUAL SHA256)
    file(REMOVE "${FILE}")
    message(FATAL_ERROR
        "The RNNoise WebAssembly module is not the pinned one.\n"
        "  expected sha256 ${SHA256}\n"
        "  found    sha256 ${actual}\n"
        "  taken from ${SOURCE}\n"
        "The npm package changed; reinstall it with scripts/setup (npm ci from the lock file). "
        "A deliberate upgrade must update the pin and the export names in RnnoiseNative.cpp.")
endif()
file(COPY_FILE "${FILE}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${FILE}")
