# Sanitizer settings for every test of a sanitized build (QV_SANITIZE). Suppressions
# come from scripts/test.d/*.supp: "leak:" lines go to LeakSanitizer, the thread kinds
# to ThreadSanitizer, each gathered into one file in the build folder.
set(QV_SANITIZER_ENV "")
if(QV_SANITIZE)
  file(GLOB qv_supp_files ${PROJECT_SOURCE_DIR}/scripts/test.d/*.supp)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qv_supp_files})
  set(qv_lsan "")
  set(qv_tsan "")
  foreach(f ${qv_supp_files})
    file(STRINGS ${f} lines REGEX "^[a-z_]+:")
    foreach(l ${lines})
      if(l MATCHES "^leak:")
        string(APPEND qv_lsan "${l}\n")
      elseif(l MATCHES "^(race|race_top|thread|mutex|signal|deadlock|called_from_lib):")
        string(APPEND qv_tsan "${l}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/lsan.supp "${qv_lsan}")
  file(WRITE ${CMAKE_BINARY_DIR}/tsan.supp "${qv_tsan}")
  if(QV_SANITIZE MATCHES "address")
    list(APPEND QV_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan.supp:print_suppressions=0")
  endif()
  if(QV_SANITIZE MATCHES "undefined")
    list(APPEND QV_SANITIZER_ENV "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  if(QV_SANITIZE MATCHES "thread")
    list(APPEND QV_SANITIZER_ENV
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_BINARY_DIR}/tsan.supp")
  endif()
endif()

# One ctest test per test case names each failure on its own, but starts a sanitized
# process per case; the full run (scripts/test.sh) starts one per program instead.
option(QV_TEST_PER_CASE "One ctest test per GoogleTest case (else one per program)" ON)

# Test programs parse the same large headers (GoogleTest, Qt) over and over; a header
# precompiled once per folder roughly halves their compile time. Programs of a folder
# share it only while they link the same libraries: their macros must match.
# The test programs' own sources are most of the sanitized build's compile time. Built
# without debug information and without UndefinedBehaviorSanitizer they compile in about
# half the time; the code they test keeps both, and AddressSanitizer stays on everywhere.
option(QV_TEST_LEAN_COMPILE "Compile test programs' own sources without -g and UBSan" OFF)

option(QV_TEST_PCH "Precompile the common headers of each folder's test programs" OFF)

function(_qv_test_pch)
  foreach(t ${ARGN})
    set(flags "")
    foreach(p LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
      get_target_property(v ${t} ${p})
      string(APPEND flags "${p}=${v};")
    endforeach()
    string(MD5 key "${flags}")
    if(NOT DEFINED owner_${key})
      set(owner_${key} ${t})
      target_precompile_headers(${t} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/testpch.h)
    else()
      target_precompile_headers(${t} REUSE_FROM ${owner_${key}})
    endif()
  endforeach()
endfunction()

# qv_add_folder_tests([FOLDER <dir>] LIBS <targets...>)
#   One test program per <folder>/tests/*_test.cpp, linked with LIBS and GoogleTest.
#   Sources in <folder>/tests/support/*.cpp form the library <prefix>_testsupport
#   (fakes and fixtures) that this folder's tests link and later folders' tests may link.
#   <prefix> is the folder path with "/" as "_" (core, engine_api ...). Building the
#   target <prefix>_tests builds all of the folder's test programs.
function(qv_add_folder_tests)
  cmake_parse_arguments(A "" "FOLDER" "LIBS" ${ARGN})
  if(NOT A_FOLDER)
    set(A_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${A_FOLDER})
  string(REPLACE "/" "_" prefix "${rel}")
  add_custom_target(${prefix}_tests)

  set(support_lib "")
  file(GLOB support CONFIGURE_DEPENDS ${A_FOLDER}/tests/support/*.cpp)
  if(support)
    add_library(${prefix}_testsupport STATIC ${support})
    target_include_directories(${prefix}_testsupport PUBLIC ${A_FOLDER}/tests/support)
    target_link_libraries(${prefix}_testsupport PUBLIC ${A_LIBS} GTest::gtest GTest::gmock)
    set(support_lib ${prefix}_testsupport)
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${A_FOLDER}/tests/*_test.cpp)
  set(targets "")
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(target ${prefix}_${n})
    # Tests never write into the real home folder: per-user folders point into the build,
    # one home per test program, as programs run side by side and write the same files.
    set(testhome ${CMAKE_BINARY_DIR}/testhome/${target})
    file(MAKE_DIRECTORY ${testhome}/config ${testhome}/data ${testhome}/cache)
    set(env
      "QT_QPA_PLATFORM=offscreen"
      "HOME=${testhome}"
      "XDG_CONFIG_HOME=${testhome}/config"
      "XDG_DATA_HOME=${testhome}/data"
      "XDG_CACHE_HOME=${testhome}/cache"
      "QV_DATA_DIR=${PROJECT_SOURCE_DIR}/data"
      "QV_TESTDATA_DIR=${PROJECT_SOURCE_DIR}/testdata"
      "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "QV_BINARY_DIR=${CMAKE_BINARY_DIR}"
      ${QV_SANITIZER_ENV})
    add_executable(${target} ${t})
    target_link_libraries(${target} PRIVATE ${support_lib} ${A_LIBS} GTest::gtest_main GTest::gmock)
    # One source each: a unity file around it would only turn its anonymous-namespace
    # fixtures into subobject-linkage warnings.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests UNITY_BUILD OFF)
    if(QV_TEST_LEAN_COMPILE)
      target_compile_options(${target} PRIVATE -g0 -fno-sanitize=undefined,float-cast-overflow)
    endif()
    if(QV_TEST_PER_CASE)
      gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${prefix}."
        PROPERTIES LABELS "${prefix}")
      # Discovery cuts a list-valued property at its first item, so the environment and
      # the labels (the folder, and the program for picking single programs with -L) are
      # set by a script that runs after the discovered tests are added.
      set(envfile ${CMAKE_CURRENT_BINARY_DIR}/${target}_env.cmake)
      file(WRITE ${envfile}
        "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"${env}\" LABELS \"${prefix};${target}\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${envfile})
    else()
      add_test(NAME ${prefix}.${n} COMMAND ${target})
      set_tests_properties(${prefix}.${n} PROPERTIES ENVIRONMENT "${env}" LABELS "${prefix};${target}")
    endif()
    add_dependencies(${prefix}_tests ${target})
    list(APPEND targets ${target})
  endforeach()
  # Deferred to the end of the folder's list file, which may still link a program more.
  if(QV_TEST_PCH AND targets)
    # Arguments of a deferred call are read when it runs: pass the list as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _qv_test_pch ${targets})")
  endif()
endfunction()
