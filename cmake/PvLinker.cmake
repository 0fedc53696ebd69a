# Links with a faster linker where the compiler takes one: lld with clang,
# gold with GCC. The test programs each link the project's static libraries,
# GoogleTest and Qt; the default linker takes over twice as long on them,
# which is a large part of a build whose compiles come from the cache.
# (gold also links clang's sanitizer builds, but warns on every link about
# the runtime's local symbols.) PV_FAST_LINKER=OFF keeps the default linker.
option(PV_FAST_LINKER "Link with lld (clang) or gold (GCC) when the compiler takes it" ON)
if(PV_FAST_LINKER)
  include(CheckLinkerFlag)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    string(REGEX MATCH "^[0-9]+" _pv_major "${CMAKE_CXX_COMPILER_VERSION}")
    set(_pv_linkers lld lld-${_pv_major} gold)
  else()
    set(_pv_linkers gold)
  endif()
  foreach(_pv_ld ${_pv_linkers})
    string(MAKE_C_IDENTIFIER "PV_HAVE_LD_${_pv_ld}" _pv_var)
    check_linker_flag(CXX -fuse-ld=${_pv_ld} ${_pv_var})
    if(${_pv_var})
      add_link_options(-fuse-ld=${_pv_ld})
      break()
    endif()
  endforeach()
endif()
