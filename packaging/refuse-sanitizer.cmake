# CPack runs this before it packages: a sanitizer build is never packaged.
if(CPACK_TAVLO_SANITIZE)
    message(FATAL_ERROR "This is a sanitizer build (TAVLO_SANITIZE=ON): it cannot be packaged. "
                        "Configure the tree with -DTAVLO_SANITIZE=OFF (scripts/package does).")
endif()
