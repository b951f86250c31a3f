# SPDX-License-Identifier: MIT
# Install components. The full build (ONEINSTANCE_PLATFORM) has three:
# "library" (the library, its helpers and everything a developer takes with
# them), "platform" and "application". The library-only build has one per
# Debian package (cmake/Debian.cmake): "core" (liboneinstance-core.so.2),
# "dev" (the core's headers and link, the CMake package, pkg-config, the
# reference and the examples), "<helper>" and "<helper>-dev" for each helper
# (gtk3, gtk3-dev, ...), and "python". Either way an install without
# --component installs all of it.
if(ONEINSTANCE_PLATFORM)
  set(ONEINSTANCE_DEV_COMPONENT library)
else()
  set(ONEINSTANCE_DEV_COMPONENT dev)
endif()

# The components of one of the library's parts: Core, or a helper's export
# name (Gtk3, Qt6, ...): its shared object's, and its development files'.
function(oneinstance_components part runtime_var dev_var)
  if(ONEINSTANCE_PLATFORM)
    set(runtime library)
    set(dev library)
  elseif(part STREQUAL "Core")
    set(runtime core)
    set(dev dev)
  else()
    string(TOLOWER ${part} runtime)
    set(dev ${runtime}-dev)
  endif()
  set(${runtime_var} ${runtime} PARENT_SCOPE)
  set(${dev_var} ${dev} PARENT_SCOPE)
endfunction()
