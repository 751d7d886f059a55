# Runs after CPack has built the package: CPack counts the size of the files that links point
# to, so the link to the system's Node (some 100 MB) made apt announce a package of 170 KB as
# 99.4 MB. The package is unpacked, its Installed-Size counted with links as links, and packed
# again.
foreach(deb ${CPACK_PACKAGE_FILES})
    set(work ${deb}.unpacked)
    file(REMOVE_RECURSE ${work})
    execute_process(COMMAND dpkg-deb -R ${deb} ${work} COMMAND_ERROR_IS_FATAL ANY)
    # du counts a link as the link, and --exclude leaves the control folder out.
    execute_process(COMMAND du -s -k --apparent-size --exclude=DEBIAN ${work}
                    OUTPUT_VARIABLE counted COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCH "^[0-9]+" kib "${counted}")
    file(READ ${work}/DEBIAN/control control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
    file(WRITE ${work}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b ${work} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${work})
endforeach()
