# The libraries of a Windows build cross-compiled on Debian (cmake/mingw-w64-x86_64.cmake): the
# header-only ones come from the build machine's own packages, GoogleTest from Debian's sources.
# Only their folders are put on the include path, never the machine's /usr/include, whose C
# library headers are Linux's.
set(hostHeaders ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${hostHeaders})
foreach(entry boost ibase.h iberror.h CLI spdlog fmt)
    if(NOT EXISTS /usr/include/${entry})
        message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/setup")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${hostHeaders}/${entry} SYMBOLIC)
endforeach()

# Boost: Asio and the rest are headers; Boost.JSON's compiled part is built from its src.hpp.
add_library(zelta_boost_headers INTERFACE)
target_include_directories(zelta_boost_headers SYSTEM INTERFACE ${hostHeaders})
# Windows 10 and later: the keep-alive options and the address listing the server uses.
target_compile_definitions(zelta_boost_headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN
                                                         NOMINMAX)
target_link_libraries(zelta_boost_headers INTERFACE ws2_32 mswsock)
add_library(Boost::headers ALIAS zelta_boost_headers)
# Written only when it changes: a new date would compile it again at every configure.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/boost-json.cpp CONTENT "#include <boost/json/src.hpp>\n")
add_library(zelta_boost_json STATIC ${CMAKE_BINARY_DIR}/boost-json.cpp)
target_link_libraries(zelta_boost_json PUBLIC zelta_boost_headers)
add_library(Boost::json ALIAS zelta_boost_json)

# Firebird's classic API header; its client library (fbclient.dll) is loaded at run time.
set(FIREBIRD_INCLUDE_DIR ${hostHeaders})

add_library(zelta_cli11 INTERFACE)
target_link_libraries(zelta_cli11 INTERFACE zelta_boost_headers)
add_library(CLI11::CLI11 ALIAS zelta_cli11)
# find_package(CLI11 CONFIG) finds the target above.
file(WRITE ${CMAKE_BINARY_DIR}/packages/CLI11Config.cmake "# CLI11::CLI11: cmake/WindowsDependencies.cmake\n")
set(CLI11_DIR ${CMAKE_BINARY_DIR}/packages CACHE PATH "" FORCE)

# The operator's log: spdlog and fmt used as headers only.
add_library(zelta_spdlog INTERFACE)
target_link_libraries(zelta_spdlog INTERFACE zelta_boost_headers)
target_compile_definitions(zelta_spdlog INTERFACE FMT_HEADER_ONLY)
add_library(spdlog::spdlog ALIAS zelta_spdlog)

if(ZELTA_BUILD_TESTS)
    set(googletest /usr/src/googletest/googletest)
    add_library(zelta_gtest STATIC ${googletest}/src/gtest-all.cc)
    target_include_directories(zelta_gtest SYSTEM PUBLIC ${googletest}/include
                               PRIVATE ${googletest})
    target_link_libraries(zelta_gtest PUBLIC Threads::Threads)
    add_library(GTest::gtest ALIAS zelta_gtest)
    add_library(zelta_gtest_main STATIC ${googletest}/src/gtest_main.cc)
    target_link_libraries(zelta_gtest_main PUBLIC zelta_gtest)
    add_library(GTest::gtest_main ALIAS zelta_gtest_main)
endif()
