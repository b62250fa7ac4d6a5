# The libraries of a cross build for Windows on Debian, which has no Windows builds
# of them: pugixml compiled from Debian's own source package, fetched into the
# build folder by apt (the version the Linux build links, when it is installed),
# and CLI11, header-only, from the host's headers.
include_guard(GLOBAL)

set(GTS_DEBIAN_SOURCE_DIR ${CMAKE_BINARY_DIR}/debian-source)

# apt with a configuration of its own: deb-src lists made from the machine's own
# Debian 12 sources (the same mirrors its packages come from), and its own lists,
# lock and cache folders, so the system's sources and package lists stay as they
# are (an update that knew only deb-src sources would drop the system's binary
# package lists).
function(gts_debian_source_lists out_file)
  set(stanzas "")
  file(GLOB deb822_files /etc/apt/sources.list.d/*.sources)
  foreach(f IN LISTS deb822_files)
    file(READ ${f} text)
    # Stanzas are separated by blank lines; keep those of Debian 12 (bookworm).
    string(REGEX REPLACE "\n[ \t]*\n" ";" blocks "${text}")
    foreach(block IN LISTS blocks)
      if(block MATCHES "Types:[^\n]*deb" AND block MATCHES "Suites:[^\n]*bookworm")
        string(REGEX REPLACE "Types:[^\n]*" "Types: deb-src" block "${block}")
        string(APPEND stanzas "${block}\n\n")
      endif()
    endforeach()
  endforeach()
  set(one_line "")
  file(GLOB list_files /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  foreach(f IN LISTS list_files)
    file(STRINGS ${f} lines REGEX "^[ \t]*deb[ \t].*bookworm")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*deb[ \t]" "deb-src " line "${line}")
      string(APPEND one_line "${line}\n")
    endforeach()
  endforeach()
  if(stanzas STREQUAL "" AND one_line STREQUAL "")
    message(FATAL_ERROR "No Debian 12 (bookworm) package source in /etc/apt to fetch source packages from")
  endif()
  file(WRITE ${out_file}.sources "${stanzas}")
  file(WRITE ${out_file}.list "${one_line}")
endfunction()

function(gts_fetch_debian_source package version out_dir)
  set(apt_dir ${GTS_DEBIAN_SOURCE_DIR}/apt)
  file(MAKE_DIRECTORY ${apt_dir}/lists/partial ${apt_dir}/cache/archives/partial ${apt_dir}/sources.list.d
       ${out_dir})
  gts_debian_source_lists(${apt_dir}/sources.list.d/debian-sources)
  find_program(APT_GET apt-get REQUIRED)
  set(apt_options
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts=${apt_dir}/sources.list.d
    -o Dir::State::Lists=${apt_dir}/lists
    -o Dir::Cache=${apt_dir}/cache
    # The download folder is ours, not readable by apt's unprivileged user.
    -o APT::Sandbox::User=root)
  set(wanted ${package})
  if(version)
    set(wanted ${package}=${version})
  endif()
  message(STATUS "Fetching Debian's source package ${wanted}")
  execute_process(COMMAND ${APT_GET} ${apt_options} -qq update
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "apt-get update of Debian's source lists failed:\n${errors}")
  endif()
  execute_process(COMMAND ${APT_GET} ${apt_options} -qq source --download-only ${wanted}
                  WORKING_DIRECTORY ${out_dir} RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "apt-get source ${wanted} failed:\n${errors}")
  endif()
endfunction()

# pugixml: Debian's patches touch only its documentation, so the upstream tarball
# of the source package is what Debian compiles.
set(GTS_PUGIXML_SOURCE ${GTS_DEBIAN_SOURCE_DIR}/pugixml)
if(NOT EXISTS ${GTS_PUGIXML_SOURCE}/src/pugixml.cpp)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libpugixml-dev
                  OUTPUT_VARIABLE pugixml_version RESULT_VARIABLE not_installed ERROR_QUIET)
  if(not_installed)
    set(pugixml_version "")
  endif()
  set(download ${GTS_DEBIAN_SOURCE_DIR}/download)
  file(REMOVE_RECURSE ${download})
  gts_fetch_debian_source(pugixml "${pugixml_version}" ${download})
  file(GLOB tarball ${download}/pugixml_*.orig.tar.*)
  if(NOT tarball)
    message(FATAL_ERROR "Debian's pugixml source package holds no upstream tarball: ${download}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${download}/unpacked)
  file(GLOB unpacked ${download}/unpacked/pugixml-*)
  file(REMOVE_RECURSE ${GTS_PUGIXML_SOURCE})
  file(RENAME ${unpacked} ${GTS_PUGIXML_SOURCE})
endif()
add_library(gts_pugixml STATIC ${GTS_PUGIXML_SOURCE}/src/pugixml.cpp)
target_include_directories(gts_pugixml SYSTEM PUBLIC ${GTS_PUGIXML_SOURCE}/src)
add_library(pugixml::pugixml ALIAS gts_pugixml)

# CLI11 is headers only: the host's, through a folder that holds just them.
find_path(GTS_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
set(cli11_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${cli11_headers})
file(CREATE_LINK ${GTS_CLI11_INCLUDE_DIR}/CLI ${cli11_headers}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_headers})
