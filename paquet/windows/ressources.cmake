# zelmorin.exe's icon and version resource, included where the program's
# target is made: the icon drawn from paquet/zelmorin.svg at each size
# Windows shows, then compiled with windres into an object linked in.
set(dossier_ressources ${PROJECT_SOURCE_DIR}/paquet/windows)
set(ICONE ${CMAKE_CURRENT_BINARY_DIR}/zelmorin.ico)
add_custom_command(
  OUTPUT zelmorin.ico
  COMMAND bash ${dossier_ressources}/icone.sh ${PROJECT_SOURCE_DIR}/paquet/zelmorin.svg ${ICONE}
  DEPENDS ${dossier_ressources}/icone.sh ${PROJECT_SOURCE_DIR}/paquet/zelmorin.svg
  VERBATIM)
# The version shown is the title's (2.00), read from where the title has it;
# the numeric fields are the project's.
file(STRINGS ${PROJECT_SOURCE_DIR}/screen/screen.h ligne_version REGEX "version_titre\\[\\] = \"")
string(REGEX REPLACE ".*= \"([^\"]*)\".*" "\\1" VERSION_AFFICHEE "${ligne_version}")
if(NOT VERSION_AFFICHEE MATCHES "^[0-9][0-9.]*$")
  message(FATAL_ERROR "no version_titre in screen/screen.h")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/screen/screen.h)
configure_file(${dossier_ressources}/zelmorin.rc.in zelmorin.rc @ONLY)
# windres takes the texts in UTF-8; no compiler flag of the C++ sources.
add_custom_command(
  OUTPUT ressources.o
  COMMAND ${CMAKE_RC_COMPILER} -c 65001 -O coff -I ${CMAKE_CURRENT_BINARY_DIR}
          -i ${CMAKE_CURRENT_BINARY_DIR}/zelmorin.rc -o ressources.o
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/zelmorin.rc ${ICONE}
  VERBATIM)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/ressources.o PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(zelmorin PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/ressources.o)
