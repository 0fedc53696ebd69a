# Links with gold where the compiler takes it. The test programs each link
# the project's static libraries, GoogleTest and Qt; gold links them in less
# than half the time of the default linker, which is a large part of a build
# whose compiles come from the cache. PV_GOLD=OFF keeps the default linker.
option(PV_GOLD "Link with gold when the compiler supports it" ON)
if(PV_GOLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=gold PV_HAVE_GOLD)
  if(PV_HAVE_GOLD)
    add_link_options(-fuse-ld=gold)
  endif()
endif()
