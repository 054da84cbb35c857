# Compiler warnings for our own targets. nivola_warnings(<target>…) turns them on for the sources
# of those targets; with NIVOLA_WARNINGS_AS_ERRORS (the dev preset, hence CI) any warning fails the
# build. Qt's generated sources in the same targets (moc, QML type registrations, QML caches,
# resources) keep their warnings visible but never fail the build: they cannot be fixed here.
option(NIVOLA_WARNINGS_AS_ERRORS "Fail the build on a compiler warning in our own sources" OFF)

set(NIVOLA_WARNING_FLAGS -Wall -Wextra)

function(nivola_warnings)
    foreach(target IN LISTS ARGN)
        target_compile_options(${target} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:${NIVOLA_WARNING_FLAGS}>"
            "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${NIVOLA_WARNINGS_AS_ERRORS}>>:-Werror>")
        # Qt adds its generated sources when the directory is finished, so they are marked then.
        cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _nivola_tolerate_generated [[${target}]])")
    endforeach()
endfunction()

function(_nivola_tolerate_generated target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(generated "${binary_dir}/${target}_autogen/mocs_compilation.cpp")
    foreach(source IN LISTS sources)
        if(IS_ABSOLUTE "${source}")
            set(path "${source}")
        else()
            get_target_property(source_dir ${target} SOURCE_DIR)
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE path)
        endif()
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
        if(in_build AND path MATCHES "\\.(cpp|cxx|cc)$")
            list(APPEND generated "${path}")
        endif()
    endforeach()
    set_source_files_properties(${generated} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-error)
endfunction()
