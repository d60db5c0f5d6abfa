# nlohmann_json for a cross-build: the header-only library the host has
# installed, copied alone into the build tree, so that the cross-compiler
# is never shown the host's /usr/include (its package config would add it).
set(nlohmann_json_source /usr/include/nlohmann CACHE PATH "The host's nlohmann_json headers")
if(NOT EXISTS ${nlohmann_json_source}/json.hpp)
  message(FATAL_ERROR "nlohmann_json introuvable dans ${nlohmann_json_source} (paquet nlohmann-json3-dev)")
endif()
# Its version where 3.11 defines it, or in json.hpp before.
set(version_nlohmann)
foreach(h detail/abi_macros.hpp json.hpp)
  if(EXISTS ${nlohmann_json_source}/${h})
    file(STRINGS ${nlohmann_json_source}/${h} lignes REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR) ")
    list(APPEND version_nlohmann ${lignes})
  endif()
endforeach()
string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*" "\\1.\\2" version_nlohmann "${version_nlohmann}")
if(version_nlohmann VERSION_LESS 3.10)
  message(FATAL_ERROR "nlohmann_json ${version_nlohmann} : il faut au moins 3.10")
endif()
set(nlohmann_json_include ${CMAKE_BINARY_DIR}/tiers/include)
file(COPY ${nlohmann_json_source}/ DESTINATION ${nlohmann_json_include}/nlohmann)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${nlohmann_json_include})
