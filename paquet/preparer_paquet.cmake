# Run by CPack on the staged tree before the package is made, as Debian's
# own tools would: the program stripped of its symbols and of the sections
# nobody reads, the manual pages compressed with gzip -9n (no name, no time
# stamp, so that the same sources give the same package).
file(GLOB programmes "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*.1")
if(NOT programmes OR NOT pages)
  message(FATAL_ERROR "nothing to package under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(programme IN LISTS programmes)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${programme}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
