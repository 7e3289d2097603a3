# How test programs are registered with CTest.
#
# By default every test case runs as its own process (gtest_discover_tests),
# which isolates cases and names each one in the CTest output. Under the
# sanitizers a process start costs far more than most cases, so such builds
# set VK_TEST_SHARDS and each test program runs as that many shards instead.

set(VK_TEST_SHARDS 0 CACHE STRING
    "Run each test program as this many shards instead of one process per test case (0: one process per case)")

# Every test program, with what it needs at run time through its own
# dependencies: the sanitizer trees build this target and nothing else.
if(NOT TARGET vk_tests)
    add_custom_target(vk_tests)
endif()

# Headers that nearly every test file includes, compiled once per test program.
set(VK_TEST_PCH <gtest/gtest.h> <functional> <map> <memory> <string> <vector>)

# vk_add_gtest(<target> [LABELS <label>...])
# Registers the GoogleTest program <target> with CTest; the tests run with
# TZ=UTC and carry the given labels.
function(vk_add_gtest target)
    cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
    target_precompile_headers(${target} PRIVATE ${VK_TEST_PCH})
    # Test code itself is not optimised: the libraries under test are, and
    # the optimiser's time on test bodies was more than half the build.
    target_compile_options(${target} PRIVATE -O0)
    add_dependencies(vk_tests ${target})
    if(VK_TEST_SHARDS GREATER 0)
        # Leaks of system libraries that are not ours (tests/lsan.supp).
        set(lsan "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
        math(EXPR last "${VK_TEST_SHARDS} - 1")
        foreach(i RANGE ${last})
            add_test(NAME ${target}.shard${i} COMMAND ${target})
            set_tests_properties(${target}.shard${i} PROPERTIES
                ENVIRONMENT "TZ=UTC;GTEST_TOTAL_SHARDS=${VK_TEST_SHARDS};GTEST_SHARD_INDEX=${i};${lsan}"
                LABELS "${target};${ARG_LABELS}")
        endforeach()
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "TZ=UTC" LABELS "${target};${ARG_LABELS}")
    endif()
endfunction()
