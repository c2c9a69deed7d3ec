# Helpers shared by the components' build files.

# zorbix_stage_files(DEST dir FILES f...): copy run-time data into the stage,
# kept up to date on every build.
function(zorbix_stage_files)
    cmake_parse_arguments(ARG "" "DEST;TARGET" "FILES" ${ARGN})
    set(outputs)
    foreach(f ${ARG_FILES})
        get_filename_component(abs ${f} ABSOLUTE)
        file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${abs})
        set(out ${ARG_DEST}/${rel})
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${abs} ${out}
            DEPENDS ${abs} VERBATIM)
        list(APPEND outputs ${out})
    endforeach()
    add_custom_target(${ARG_TARGET} ALL DEPENDS ${outputs})
endfunction()

# Everything the tests labelled "threads" need; the ThreadSanitizer build builds
# only this. A test program given PROPERTIES LABELS threads joins it by itself;
# other tests with that label add their programs with add_dependencies.
add_custom_target(zorbix_threads_tests)

# zorbix_add_test(name SOURCES ... LIBS ... [PROPERTIES ...]): a GoogleTest
# program in build/testbin, linked against the staged libraries.
function(zorbix_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zorbix_testsupport GTest::gmock
                          GTest::gtest_main Threads::Threads)
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${ZORBIX_TEST_BIN}
        INSTALL_RPATH "$ORIGIN/../stage/bin:$ORIGIN/../stage/packages")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${ZORBIX_TEST_BIN}
        PROPERTIES ${ARG_PROPERTIES})
    if(threads IN_LIST ARG_PROPERTIES)
        add_dependencies(zorbix_threads_tests ${name})
    endif()
endfunction()
