# One setting picks the sanitizers for the whole build (VM_SANITIZE).
if(VM_SANITIZE)
  string(REPLACE ";" "," _vm_san "${VM_SANITIZE}")
  add_compile_options(-fsanitize=${_vm_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vm_san})
  message(STATUS "Sanitizers: ${_vm_san}")
endif()
