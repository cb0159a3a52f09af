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
    # The runtime's hook on dynamic thread-local blocks (clang 14, gcc 12) takes a block
    # that merely starts 16 bytes into a page for a pre-2.25 glibc one and reads its
    # "header" from the heap: the leak check at exit then scans a wild range and dies.
    # Off, the leak check still reaches those blocks from the thread's own data. The fuzz
    # scripts set the same.
    # A global whose initial value reads another source's global is read before that one
    # is made wherever the link puts the reader's initialisers first: the static build of
    # everything (scripts/build.sh) runs a library's after those of what links it, these
    # shared libraries the other way round. The strict check refuses any such read here.
    list(APPEND QV_SANITIZER_ENV
      "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:check_initialization_order=1:strict_init_order=1"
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
# precompiled once roughly halves their compile time.
# The test programs' own sources are most of the sanitized build's compile time. Built
# without debug information and without UndefinedBehaviorSanitizer they compile in about
# half the time; the code they test keeps both, and AddressSanitizer stays on everywhere.
option(QV_TEST_LEAN_COMPILE "Compile test programs' own sources without -g and UBSan" OFF)

option(QV_TEST_PCH "Precompile the common headers of the test programs once" OFF)
# The folders' own headers of the program in the precompiled header save most of the rest
# of a test program's parsing. Off, the programs share headers of outside headers only.
option(QV_TEST_FOLDER_PCH "With QV_TEST_PCH, also precompile each folder's common program headers" ON)

# The headers a source reads, directly or through other project headers: a scan of its
# #include lines. A "..." name is looked up beside the file, at the top, in the engine's
# own root and in the test fixtures' folders; a <...> name (an outside header) is kept as
# written. Only includes every build reads count: those outside any #if block, or inside
# the one include guard of a header without #pragma once. Each file is scanned once per
# configure. Sets <out> to the project headers and <out>_outside to the outside names, and
# <out>_macros to the files among them that define or undefine a macro (an include guard's
# aside) before an include: what such a file includes after it is read with the macro,
# while a precompiled header has it read without.
function(_qv_include_closure src out)
  get_property(bases GLOBAL PROPERTY _QV_INCLUDE_BASES)
  if(NOT bases)
    file(GLOB bases LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*/tests/support ${PROJECT_SOURCE_DIR}/*/*/tests/support)
    list(PREPEND bases ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/engine)
    set_property(GLOBAL PROPERTY _QV_INCLUDE_BASES ${bases})
  endif()
  set(todo ${src})
  set(done "")
  set(outside "")
  set(macros "")
  while(todo)
    list(POP_FRONT todo f)
    string(MAKE_C_IDENTIFIER "${f}" id)
    get_property(known GLOBAL PROPERTY _QV_INC_${id} SET)
    if(NOT known)
      set(direct "")
      set(angled "")
      get_filename_component(here ${f} DIRECTORY)
      file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*(if|endif|include|define|undef|pragma[ \t]+once)|/\\*|\\*/|R\"|\\)[^ ()\\\\\"]*\"")
      # A bracket in a line would join list items up to the next one.
      string(REPLACE "[" "(" lines "${lines}")
      string(REPLACE "]" ")" lines "${lines}")
      set(top 0)
      list(FILTER lines EXCLUDE REGEX "^$")
      set(first "")
      foreach(l ${lines})
        if(l MATCHES "^[ \t]*#")
          set(first "${l}")
          break()
        endif()
      endforeach()
      if(f MATCHES "\\.(h|hpp)$" AND NOT lines MATCHES "#[ \t]*pragma[ \t]+once" AND first MATCHES "^[ \t]*#[ \t]*ifndef")
        set(top 1)
      endif()
      set(guard "")
      if(top AND first MATCHES "^[ \t]*#[ \t]*ifndef[ \t]+([A-Za-z0-9_]+)")
        set(guard ${CMAKE_MATCH_1})
      endif()
      set(depth 0)
      set(comment OFF)
      set(raw OFF)
      set(defined OFF)
      set(macro OFF)
      foreach(l ${lines})
        # Nor is a line of a raw string literal (text a test writes out, such as a header).
        if(raw)
          string(FIND "${l}" ")${delim}\"" at)
          if(at GREATER -1)
            set(raw OFF)
          endif()
          continue()
        endif()
        if(NOT comment AND l MATCHES "(^|[^A-Za-z0-9_])R\"([^ ()\\\\\"]*)\\((.*)$")
          set(delim "${CMAKE_MATCH_2}")
          string(FIND "${CMAKE_MATCH_3}" ")${delim}\"" at)
          if(at EQUAL -1)
            set(raw ON)
            continue()
          endif()
        endif()
        # A directive inside a block comment is no directive.
        if(comment)
          if(l MATCHES "\\*/")
            set(comment OFF)
          endif()
          continue()
        endif()
        # A comment is open after the line when its last "/*" comes after its last "*/".
        string(FIND "${l}" "/*" opened REVERSE)
        string(FIND "${l}" "*/" closed REVERSE)
        if(opened GREATER -1 AND opened GREATER closed)
          set(comment ON)
        endif()
        if(NOT l MATCHES "^[ \t]*#")
          continue()
        endif()
        if(l MATCHES "^[ \t]*#[ \t]*(define|undef)[ \t]+([A-Za-z0-9_]+)")
          if(NOT CMAKE_MATCH_2 STREQUAL guard)
            set(defined ON)
          endif()
          continue()
        endif()
        if(defined AND l MATCHES "^[ \t]*#[ \t]*include")
          set(macro ON)
        endif()
        if(l MATCHES "^[ \t]*#[ \t]*if")
          math(EXPR depth "${depth} + 1")
        elseif(l MATCHES "^[ \t]*#[ \t]*endif")
          math(EXPR depth "${depth} - 1")
        elseif(depth GREATER top)
        elseif(l MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
          list(APPEND angled ${CMAKE_MATCH_1})
        elseif(l MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
          set(h ${CMAKE_MATCH_1})
          foreach(base ${here} ${bases})
            if(EXISTS ${base}/${h} AND NOT IS_DIRECTORY ${base}/${h})
              get_filename_component(found ${base}/${h} ABSOLUTE)
              list(APPEND direct ${found})
              break()
            endif()
          endforeach()
        endif()
      endforeach()
      set_property(GLOBAL PROPERTY _QV_INC_${id} ${direct})
      set_property(GLOBAL PROPERTY _QV_ANG_${id} ${angled})
      set_property(GLOBAL PROPERTY _QV_MAC_${id} ${macro})
    endif()
    get_property(macro GLOBAL PROPERTY _QV_MAC_${id})
    if(macro)
      list(APPEND macros ${f})
    endif()
    get_property(direct GLOBAL PROPERTY _QV_INC_${id})
    get_property(angled GLOBAL PROPERTY _QV_ANG_${id})
    list(APPEND outside ${angled})
    foreach(h ${direct})
      if(NOT h IN_LIST done)
        list(APPEND done ${h})
        list(APPEND todo ${h})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES outside)
  set(${out} ${done} PARENT_SCOPE)
  set(${out}_outside ${outside} PARENT_SCOPE)
  set(${out}_macros ${macros} PARENT_SCOPE)
endfunction()

# What every test program's own sources compile with; the precompiled headers are made
# with the same. -fPIC comes last so that programs with and without Qt (which asks for it)
# agree with the header.
set(_QV_TEST_COPTS ${QV_NOT_FUZZED})
if(QV_TEST_LEAN_COMPILE)
  list(APPEND _QV_TEST_COPTS -g0 -fno-sanitize=undefined,float-cast-overflow)
endif()
if(QV_TEST_PCH)
  list(APPEND _QV_TEST_COPTS -fPIC)
endif()

# A precompiled header only ever holds headers that each program given it reads through
# its own includes (the scan above), so that a program that leaves out a header it uses
# fails here as in the builds without one (scripts/build.sh). A folder's programs share
# one made of the headers most of them read; the others take the first of these shared
# ones whose every header they read (a list per header, "," between its names), or none.
set(_QV_TEST_PCH_SHARED
  "gtest/gtest.h,QApplication,string,vector,memory,functional,filesystem"
  "gtest/gtest.h,string,vector,memory,functional,filesystem"
  "gtest/gtest.h"
  "benchmark/benchmark.h,string,vector,memory")

# The target that makes a precompiled header of <text> for programs with or without Qt
# (with every Qt module the header may want); the programs reuse it. Macros a program
# defines beyond it (the folders' QT_TESTCASE_* paths, their libraries' own) only add to
# the header, and the flags that must agree (sanitizers, position-independent code) are
# the same for all.
function(_qv_test_pch_owner name qt text)
  if(TARGET ${name})
    return()
  endif()
  set(libs ${ARGN})
  set(header ${CMAKE_BINARY_DIR}/pch/${name}.h)
  set(text "#pragma once\n${text}")
  if(EXISTS ${header})
    file(READ ${header} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${header} "${text}")
  endif()
  set(src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Owns a precompiled header that test programs reuse.\n")
  endif()
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest GTest::gmock nlohmann_json::nlohmann_json)
  if(qt)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    # The test library's headers and switch, without its per-folder path macros.
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE QT_TESTLIB_LIB)
  endif()
  target_compile_options(${name} PRIVATE ${_QV_TEST_COPTS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
  target_precompile_headers(${name} PRIVATE ${header})
endfunction()

# A program takes nothing of its header's owner but the header: no library, folder or switch
# that the builds without one would not give it too.
function(_qv_test_pch_use target owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# Programs with Qt and without are given headers of their own: Qt's keyword macros (slots,
# emit) would meet the layout engine's names.
function(_qv_test_pch folder prefix)
  set(qt_targets "")
  set(plain_targets "")
  foreach(t ${ARGN})
    get_target_property(l ${t} LINK_LIBRARIES)
    if(l MATCHES "(^|;)(Qt6::|qv_)")
      list(APPEND qt_targets ${t})
    else()
      list(APPEND plain_targets ${t})
    endif()
  endforeach()
  if(qt_targets)
    _qv_test_pch_group(${folder} ${prefix} ON ${qt_targets})
  endif()
  if(plain_targets)
    _qv_test_pch_group(${folder} ${prefix}_noqt OFF ${plain_targets})
  endif()
endfunction()

# The headers read by at least k of <targets>, k chosen so that the bytes they spare (their
# size times the programs that read all of them) are the most; sets <common> and the
# programs that read all of them, <readers>. Reads items_<target> and size_<id> of the
# caller.
function(_qv_test_pch_pick common_out readers_out)
  set(targets ${ARGN})
  list(LENGTH targets n)
  set(seen "")
  foreach(t ${targets})
    foreach(h ${items_${t}})
      string(MAKE_C_IDENTIFIER "${h}" id)
      set(reads_${t}_${id} ON)
      if(NOT DEFINED cnt_${id})
        set(cnt_${id} 0)
        list(APPEND seen ${h})
      endif()
      math(EXPR cnt_${id} "${cnt_${id}} + 1")
    endforeach()
  endforeach()
  # A program reads every header read by at least k programs when k is above the
  # largest count among the headers it does not read.
  foreach(t ${targets})
    set(miss_${t} 0)
    foreach(h ${seen})
      string(MAKE_C_IDENTIFIER "${h}" id)
      if(NOT reads_${t}_${id} AND cnt_${id} GREATER miss_${t})
        set(miss_${t} ${cnt_${id}})
      endif()
    endforeach()
  endforeach()
  set(best 0)
  set(common "")
  set(readers "")
  foreach(k RANGE 2 ${n})
    set(bytes 0)
    foreach(h ${seen})
      string(MAKE_C_IDENTIFIER "${h}" id)
      if(cnt_${id} GREATER_EQUAL k)
        math(EXPR bytes "${bytes} + ${size_${id}}")
      endif()
    endforeach()
    set(these "")
    foreach(t ${targets})
      if(miss_${t} LESS k)
        list(APPEND these ${t})
      endif()
    endforeach()
    list(LENGTH these m)
    math(EXPR score "${bytes} * (${m} - 1)")
    if(score GREATER best)
      set(best ${score})
      set(readers ${these})
      set(common "")
      foreach(h ${seen})
        string(MAKE_C_IDENTIFIER "${h}" id)
        if(cnt_${id} GREATER_EQUAL k)
          list(APPEND common ${h})
        endif()
      endforeach()
    endif()
  endforeach()
  set(${common_out} ${common} PARENT_SCOPE)
  set(${readers_out} ${readers} PARENT_SCOPE)
endfunction()

# A folder's programs share headers of the headers most of them read, picked again among
# those left out, a few times; an outside header counts as a fixed size (what it pulls in
# is not scanned). A fixture's own header stays out: its names (fakes, namespace aliases)
# would meet the local ones of programs that do not include it. The programs left take
# a shared one, or none.
function(_qv_test_pch_group folder prefix qt)
  set(targets ${ARGN})
  set(libs "")
  foreach(t ${targets})
    get_target_property(l ${t} LINK_LIBRARIES)
    list(APPEND libs ${l})
  endforeach()
  list(REMOVE_DUPLICATES libs)
  set(unshared "")
  foreach(t ${targets})
    # With several sources, only what every one of them reads.
    get_target_property(tsrcs ${t} SOURCES)
    set(items_${t} "")
    set(firstsrc ON)
    foreach(tsrc ${tsrcs})
      if(NOT tsrc MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${tsrc})
        set(tsrc ${folder}/tests/${tsrc})
      endif()
      _qv_include_closure(${tsrc} closure)
      if(closure_macros)
        list(APPEND unshared ${t})
      endif()
      set(these "")
      foreach(h ${closure_outside})
        list(APPEND these "<${h}>")
      endforeach()
      foreach(h ${closure})
        if(NOT h MATCHES "/tests/")
          list(APPEND these ${h})
        endif()
      endforeach()
      if(firstsrc)
        set(items_${t} ${these})
        set(firstsrc OFF)
      else()
        set(kept "")
        foreach(h ${items_${t}})
          if(h IN_LIST these)
            list(APPEND kept ${h})
          endif()
        endforeach()
        set(items_${t} ${kept})
      endif()
    endforeach()
    foreach(h ${items_${t}})
      string(MAKE_C_IDENTIFIER "${h}" id)
      set(reads_${t}_${id} ON)
      if(NOT DEFINED size_${id})
        if(h MATCHES "^<")
          set(size_${id} 20000)
        else()
          file(SIZE ${h} size_${id})
        endif()
      endif()
    endforeach()
  endforeach()
  set(left ${targets})
  # A program that defines a macro before an include (or reads a fixture that does) takes
  # no precompiled header: the headers in it would be read before the macro, and after it
  # in the build of everything.
  if(unshared)
    list(REMOVE_ITEM left ${unshared})
  endif()
  if(QV_TEST_FOLDER_PCH)
    foreach(round "" 2 3)
      list(LENGTH left n)
      if(n LESS 3)
        break()
      endif()
      _qv_test_pch_pick(common readers ${left})
      if(NOT readers)
        break()
      endif()
      set(text "")
      foreach(h ${common})
        if(h MATCHES "^<")
          string(APPEND text "#include ${h}\n")
        endif()
      endforeach()
      foreach(h ${common})
        if(NOT h MATCHES "^<")
          string(APPEND text "#include \"${h}\"\n")
        endif()
      endforeach()
      _qv_test_pch_owner(${prefix}_testpch${round} ${qt} "${text}" ${libs})
      foreach(t ${readers})
        _qv_test_pch_use(${t} ${prefix}_testpch${round})
      endforeach()
      list(REMOVE_ITEM left ${readers})
    endforeach()
  endif()
  foreach(t ${left})
    set(i 0)
    foreach(shared ${_QV_TEST_PCH_SHARED})
      string(REPLACE "," ";" names "${shared}")
      set(all ON)
      set(text "")
      foreach(h ${names})
        string(MAKE_C_IDENTIFIER "<${h}>" id)
        if(NOT reads_${t}_${id} OR (NOT qt AND h MATCHES "^Q"))
          set(all OFF)
        endif()
        string(APPEND text "#include <${h}>\n")
      endforeach()
      if(all)
        if(qt)
          set(owner qv_test_pch${i})
        else()
          set(owner qv_test_pch${i}_noqt)
        endif()
        _qv_test_pch_owner(${owner} ${qt} "${text}")
        _qv_test_pch_use(${t} ${owner})
        break()
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
endfunction()

# qv_add_folder_tests([FOLDER <dir>] LIBS <targets...>)
#   One test program per <folder>/tests/*_test.cpp, linked with LIBS and GoogleTest.
#   Sources in <folder>/tests/support/*.cpp form the library <prefix>_testsupport
#   (fakes and fixtures) that this folder's tests link and later folders' tests may link.
#   <prefix> is the folder path with "/" as "_" (core, engine_api ...). Building the
#   target <prefix>_tests builds all of the folder's test programs.
# Test programs that run as several shares (program=shares): those that alone take minutes
# under the sanitizers. On a slow machine one of them would otherwise be left running long
# after the rest, or hit the time limit.
set(QV_TEST_SHARDS
  engine_fonts_fontembed_test=4
  engine_layout_markupcases_test=4
  engine_layout_svgpdf_test=2
  app_online_onlineevent_test=2
  online_onlinesync_test=2
  online_twoplanners_test=3
  reports_docx_test=2
  reports_reportsendtoend_test=2
  seating_genetic_test=2)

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
    target_compile_options(${prefix}_testsupport PRIVATE ${QV_NOT_FUZZED})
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
    set(common
      "QT_QPA_PLATFORM=offscreen"
      "QV_DATA_DIR=${PROJECT_SOURCE_DIR}/data"
      "QV_TESTDATA_DIR=${PROJECT_SOURCE_DIR}/testdata"
      "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "QV_BINARY_DIR=${CMAKE_BINARY_DIR}"
      ${QV_SANITIZER_ENV})
    set(env "HOME=${testhome}" "XDG_CONFIG_HOME=${testhome}/config" "XDG_DATA_HOME=${testhome}/data"
      "XDG_CACHE_HOME=${testhome}/cache" ${common})
    add_executable(${target} ${t})
    target_compile_options(${target} PRIVATE ${_QV_TEST_COPTS})
    target_link_libraries(${target} PRIVATE ${support_lib} ${A_LIBS} GTest::gtest_main GTest::gmock)
    # One source each: a unity file around it would only turn its anonymous-namespace
    # fixtures into subobject-linkage warnings.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests UNITY_BUILD OFF)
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
      set(shards 1)
      foreach(pair ${QV_TEST_SHARDS})
        if(pair MATCHES "^${target}=([0-9]+)$")
          set(shards ${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(shards GREATER 1)
        # A long program runs as several tests, each a share of its cases (GoogleTest's own
        # sharding), so that no one of them runs on alone at the end or near the time limit.
        # Each share has a home of its own, as the shares run side by side.
        math(EXPR last "${shards} - 1")
        foreach(k RANGE ${last})
          set(shardhome ${testhome}.shard${k})
          file(MAKE_DIRECTORY ${shardhome}/config ${shardhome}/data ${shardhome}/cache)
          set(shardenv "HOME=${shardhome}" "XDG_CONFIG_HOME=${shardhome}/config"
            "XDG_DATA_HOME=${shardhome}/data" "XDG_CACHE_HOME=${shardhome}/cache" ${common})
          add_test(NAME ${prefix}.${n}.shard${k} COMMAND ${target})
          set_tests_properties(${prefix}.${n}.shard${k} PROPERTIES
            ENVIRONMENT "${shardenv};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${k}"
            LABELS "${prefix};${target}")
        endforeach()
      else()
        add_test(NAME ${prefix}.${n} COMMAND ${target})
        set_tests_properties(${prefix}.${n} PROPERTIES ENVIRONMENT "${env}" LABELS "${prefix};${target}")
      endif()
    endif()
    add_dependencies(${prefix}_tests ${target})
    list(APPEND targets ${target})
  endforeach()
  # Deferred to the end of the folder's list file, which may still link a program more.
  if(QV_TEST_PCH AND targets)
    # Arguments of a deferred call are read when it runs: pass the list as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _qv_test_pch [[${A_FOLDER}]] ${prefix} ${targets})")
  endif()
endfunction()

# qv_add_folder_fuzzers([FOLDER <dir>] LIBS <targets...>)
#   With QV_FUZZ, one libFuzzer program per <folder>/fuzz/*_fuzz.cpp, linked with LIBS,
#   named after the top folder and the file (engine/api/fuzz/decimal_fuzz.cpp becomes
#   engine_decimal_fuzz) and written to fuzz/ in the build; scripts/test.d/fuzz.sh runs
#   every program there. QV_FUZZ_DATA_DIR and QV_FUZZ_TESTDATA_DIR name the source's
#   data/ and testdata/ folders.
function(qv_add_folder_fuzzers)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "FOLDER" "LIBS" ${ARGN})
  if(NOT A_FOLDER)
    set(A_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${A_FOLDER})
  string(REGEX REPLACE "/.*" "" prefix "${rel}")
  file(GLOB fuzzers CONFIGURE_DEPENDS ${A_FOLDER}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    set(target ${prefix}_${n})
    add_executable(${target} ${f})
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    target_compile_definitions(${target} PRIVATE QV_FUZZ_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
      QV_FUZZ_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz UNITY_BUILD OFF)
  endforeach()
endfunction()
