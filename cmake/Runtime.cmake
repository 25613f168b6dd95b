# How the program is linked to the C++ runtime.
#
# A conversion of a small image is over in a few milliseconds, and the dynamic loader's
# work for the shared libstdc++ and libgcc_s (mapping them, binding some 1,700 of their
# symbols, their start-up code) took a fifth of that: an optimised build links both into
# the program, which then needs the C library alone. Debug builds, where the sanitizers
# run, keep the shared runtime. Windows builds link everything in already (see
# Packaging.cmake).
option(QUILLON_STATIC_CXX_RUNTIME "Link the C++ runtime into the quillon program in optimised builds" ON)

if(QUILLON_STATIC_CXX_RUNTIME AND UNIX AND NOT APPLE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(quillon PRIVATE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-static-libstdc++;-static-libgcc>")
endif()
