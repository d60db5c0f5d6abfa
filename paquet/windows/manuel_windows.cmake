# The manual page's source as the Windows manual: its `windows` register set
# to 1, which shows the Windows parts in place of the Linux ones.
#   cmake -DSOURCE=zelmorin.fr.1 -DSORTIE=zelmorin-windows.1 -P manuel_windows.cmake
file(READ ${SOURCE} page)
string(REGEX MATCHALL "\n\\.nr windows 0\n" reglages "${page}")
list(LENGTH reglages n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "${SOURCE}: no single line `.nr windows 0`")
endif()
string(REPLACE "\n.nr windows 0\n" "\n.nr windows 1\n" page "${page}")
file(WRITE ${SORTIE} "${page}")
