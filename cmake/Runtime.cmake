# How the program is linked to the C++ runtime.
#
# A conversion of a small image is over in a few milliseconds, and the dynamic loader's
# work for the shared libstdc++ and libgcc_s (mapping them, resolving some 1,700 symbol
# references, their start-up code) takes a fifth of that. QUILLON_STATIC_CXX_RUNTIME
# links both into the program of an optimised build, which then needs the C library
# alone, and starts in four fifths of the time. Under an address-space limit that leaves
# room to load the program but not for the runtime's emergency exception pool, the
# first failed allocation cannot be thrown; the front end's new-handler and terminate
# handler make that a reported failure either way. Debug builds, where the sanitizers
# run, keep the shared runtime. Windows builds link everything in already (see
# Packaging.cmake).
option(QUILLON_STATIC_CXX_RUNTIME "Link the C++ runtime into the quillon program in optimised builds" ON)

if(QUILLON_STATIC_CXX_RUNTIME AND UNIX AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(quillon PRIVATE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-static-libstdc++;-static-libgcc>")
endif()
