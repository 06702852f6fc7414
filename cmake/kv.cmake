# kv_sources(VAR DIR...): every C++ source directly in the given folders.
# Each folder's files are globbed so that a new unit needs no build edit.
function(kv_sources var)
  set(out)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cc)
    list(APPEND out ${found})
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# kv_platform_library(NAME [LIBS...]): a stand-in under platform/NAME, built as a
# shared library so that process-wide state (clock, UI sink, provider choice)
# exists once, however many libraries call it.
function(kv_platform_library name)
  kv_sources(src ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(kv${name} SHARED ${src})
  target_include_directories(kv${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
  # Other stand-ins (kv...) are part of the interface. System libraries are the
  # shared object's own business: an installed copy does not name them, while
  # the build tree still hands them on to the tests.
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^kv")
      target_link_libraries(kv${name} PUBLIC ${lib})
    else()
      target_link_libraries(kv${name} PRIVATE ${lib} INTERFACE $<BUILD_INTERFACE:${lib}>)
    endif()
  endforeach()
  kv_install_library(kv${name} HEADERS ${CMAKE_CURRENT_SOURCE_DIR}/include)
endfunction()
